#pragma once
// Mouse messages for any content: press, release, right press, double click, enter and exit.

#include <optional>

#include "gui/widget/wrapper.hpp"

namespace gui {

namespace mouse_area {
struct State {
  bool hovered = false;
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

  MouseArea&& on_press(Message m) && { on_press_ = std::move(m); return std::move(*this); }
  MouseArea&& on_release(Message m) && { on_release_ = std::move(m); return std::move(*this); }
  MouseArea&& on_right_press(Message m) && { on_right_press_ = std::move(m); return std::move(*this); }
  MouseArea&& on_double_click(Message m) && { on_double_click_ = std::move(m); return std::move(*this); }
  MouseArea&& on_enter(Message m) && { on_enter_ = std::move(m); return std::move(*this); }
  MouseArea&& on_exit(Message m) && { on_exit_ = std::move(m); return std::move(*this); }
  MouseArea&& interaction(mouse::Interaction i) && { interaction_ = i; return std::move(*this); }

  Tag tag() const override { return Tag::of<mouse_area::State>(); }
  State state() const override { return State::make<mouse_area::State>(); }

  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    Wrapper<Message>::update(tree, event, layout, cursor, renderer, shell, viewport);
    auto& st = tree.state.downcast<mouse_area::State>();
    const Rectangle b = layout.bounds();
    const bool over = cursor.is_over(b);
    if (event_as<mouse::CursorMoved>(event) || event_as<mouse::CursorLeft>(event)) {
      if (over != st.hovered) {
        st.hovered = over;
        if (over && on_enter_) shell.publish(*on_enter_);
        if (!over && on_exit_) shell.publish(*on_exit_);
      }
      return;
    }
    if (shell.is_event_captured() || !over) return;
    if (auto* p = event_as<mouse::ButtonPressed>(event)) {
      if (p->button == mouse::Button::left()) {
        const auto now = Clock::now();
        const Point at = *cursor.position();
        const bool twice = st.last_click && now - *st.last_click <= mouse_area::double_click_interval &&
                           std::abs(at.x - st.last_click_at->x) <= mouse_area::double_click_distance &&
                           std::abs(at.y - st.last_click_at->y) <= mouse_area::double_click_distance;
        if (on_press_) shell.publish(*on_press_);
        if (twice && on_double_click_) {
          shell.publish(*on_double_click_);
          st.last_click.reset();
        } else {
          st.last_click = now;
          st.last_click_at = at;
        }
        if (on_press_ || on_double_click_) shell.capture_event();
      } else if (p->button == mouse::Button::right() && on_right_press_) {
        shell.publish(*on_right_press_);
        shell.capture_event();
      }
    } else if (auto* r = event_as<mouse::ButtonReleased>(event); r && r->button == mouse::Button::left() && on_release_) {
      shell.publish(*on_release_);
      shell.capture_event();
    }
  }

  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    auto inner = Wrapper<Message>::mouse_interaction(tree, layout, cursor, viewport, renderer);
    if (inner != mouse::Interaction::None) return inner;
    return interaction_ && cursor.is_over(layout.bounds()) ? *interaction_ : mouse::Interaction::None;
  }

 private:
  std::optional<Message> on_press_, on_release_, on_right_press_, on_double_click_, on_enter_, on_exit_;
  std::optional<mouse::Interaction> interaction_;
};

}  // namespace gui
