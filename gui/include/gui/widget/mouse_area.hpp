/*
 * Wraps one content element and publishes a message when two left presses land on it close
 * together in time and place. Each event goes to the content first; a press the content captured,
 * or one outside the bounds, is not counted. The last counted press is kept in the tree's state,
 * not in the widget.
 */
#pragma once
// A message for a double click on any content.

#include <optional>

#include "gui/widget/wrapper.hpp"

namespace gui {

namespace mouse_area {
struct State {
  std::optional<Clock::time_point> last_click;
  std::optional<Point> last_click_at;
};
// Two left presses this close in time and space make a double click.
inline constexpr auto double_click_interval = std::chrono::milliseconds(400);
inline constexpr float double_click_distance = 4;
}  // namespace mouse_area

template <class Message>
class MouseArea final : public Wrapper<Message> {
 public:
  explicit MouseArea(Element<Message> content) : Wrapper<Message>(std::move(content)) {}

  MouseArea&& on_double_click(Message m) && { on_double_click_ = std::move(m); return std::move(*this); }

  Tag tag() const override { return Tag::of<mouse_area::State>(); }
  State state() const override { return State::make<mouse_area::State>(); }

  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    Wrapper<Message>::update(tree, event, layout, cursor, renderer, shell, viewport);
    auto& st = tree.state.downcast<mouse_area::State>();
    const Rectangle b = layout.bounds();
    if (shell.is_event_captured() || !cursor.is_over(b)) return;
    const auto* p = event_as<mouse::ButtonPressed>(event);
    if (!p || p->button != mouse::Button::left()) return;
    const auto now = Clock::now();
    const Point at = *cursor.position();
    // Distance is checked per axis: a second press 3 px right and 4 px down after 300 ms still
    // counts, 5 px on either axis does not.
    const bool twice = st.last_click && now - *st.last_click <= mouse_area::double_click_interval &&
                       std::abs(at.x - st.last_click_at->x) <= mouse_area::double_click_distance &&
                       std::abs(at.y - st.last_click_at->y) <= mouse_area::double_click_distance;
    if (twice && on_double_click_) {
      shell.publish(*on_double_click_);
      // Forgetting the press makes a third quick one start a new pair instead of a second double
      // click.
      st.last_click.reset();
    } else {
      st.last_click = now;
      st.last_click_at = at;
    }
    // With a message set, a single press is captured too.
    if (on_double_click_) shell.capture_event();
  }

 private:
  std::optional<Message> on_double_click_;
};

}  // namespace gui
