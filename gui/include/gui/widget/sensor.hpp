#pragma once
// Tells when its content comes into view, and again each time it comes back after leaving.

#include <functional>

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

  Tag tag() const override { return Tag::of<sensor::State>(); }
  State state() const override { return State::make<sensor::State>(); }
  // Visibility is checked on every frame event against the viewport.
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    Wrapper<Message>::update(tree, event, layout, cursor, renderer, shell, viewport);
    if (!event_as<window::RedrawRequested>(event)) return;
    auto& st = tree.state.downcast<sensor::State>();
    const Rectangle b = layout.bounds();
    const bool visible = b.x < viewport.x + viewport.width && viewport.x <= b.x + b.width &&
                         b.y < viewport.y + viewport.height && viewport.y <= b.y + b.height;
    if (visible && !st.shown) {
      st.shown = true;
      if (on_show_) shell.publish(on_show_(b.size()));
    } else if (!visible) {
      st.shown = false;
    }
  }

 private:
  std::function<Message(Size)> on_show_;
};

}  // namespace gui
