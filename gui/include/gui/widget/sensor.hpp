#pragma once
// Tells when its content first comes into view (and when it leaves again).

#include <functional>
#include <optional>

#include "gui/widget/wrapper.hpp"

namespace gui {

namespace sensor {
struct State {
  bool shown = false;
};
}  // namespace sensor

template <class Message>
class Sensor final : public Wrapper<Message> {
 public:
  explicit Sensor(Element<Message> content) : Wrapper<Message>(std::move(content)) {}
  Sensor&& on_show(std::function<Message(Size)> f) && { on_show_ = std::move(f); return std::move(*this); }
  Sensor&& on_hide(Message m) && { on_hide_ = std::move(m); return std::move(*this); }
  // Counts the content as shown this far before it enters the viewport.
  Sensor&& anticipate(float px) && { anticipate_ = px; return std::move(*this); }

  Tag tag() const override { return Tag::of<sensor::State>(); }
  State state() const override { return State::make<sensor::State>(); }
  // Visibility is checked on every frame event against the viewport.
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    Wrapper<Message>::update(tree, event, layout, cursor, renderer, shell, viewport);
    if (!event_as<window::RedrawRequested>(event)) return;
    auto& st = tree.state.downcast<sensor::State>();
    const Rectangle b = layout.bounds();
    const Rectangle near{viewport.x - anticipate_, viewport.y - anticipate_, viewport.width + 2 * anticipate_,
                         viewport.height + 2 * anticipate_};
    const bool visible = b.x < near.x + near.width && near.x <= b.x + b.width && b.y < near.y + near.height &&
                         near.y <= b.y + b.height;
    if (visible && !st.shown) {
      st.shown = true;
      if (on_show_) shell.publish(on_show_(b.size()));
    } else if (!visible && st.shown) {
      st.shown = false;
      if (on_hide_) shell.publish(*on_hide_);
    }
  }

 private:
  std::function<Message(Size)> on_show_;
  std::optional<Message> on_hide_;
  float anticipate_ = 0;
};

}  // namespace gui
