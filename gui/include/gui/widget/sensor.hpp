#pragma once
// Tells when its content first comes into view (and when it leaves again).

#include <functional>
#include <optional>

#include "gui/widget.hpp"

namespace gui {

namespace sensor {
struct State {
  bool shown = false;
};
}  // namespace sensor

template <class Message>
class Sensor final : public Widget<Message> {
 public:
  explicit Sensor(Element<Message> content) : content_(std::move(content)) {}
  Sensor&& on_show(std::function<Message(Size)> f) && { on_show_ = std::move(f); return std::move(*this); }
  Sensor&& on_hide(Message m) && { on_hide_ = std::move(m); return std::move(*this); }
  // Counts the content as shown this far before it enters the viewport.
  Sensor&& anticipate(float px) && { anticipate_ = px; return std::move(*this); }

  Sizing size() const override { return content_->size(); }
  Tag tag() const override { return Tag::of<sensor::State>(); }
  State state() const override { return State::make<sensor::State>(); }
  void diff(Tree& tree) override { diff_one(tree, content_); }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    Node child = content_->layout(tree.child(0), renderer, limits);
    const Size s = child.size();
    return Node(s, {std::move(child)});
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    content_->draw(tree.child(0), renderer, theme, style, layout.child(0), cursor, viewport);
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    content_->operate(tree.child(0), layout.child(0), renderer, operation);
  }
  // Visibility is checked on every frame event against the viewport.
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    content_->update(tree.child(0), event, layout.child(0), cursor, renderer, shell, viewport);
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
  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    return content_->mouse_interaction(tree.child(0), layout.child(0), cursor, viewport, renderer);
  }
  std::optional<overlay::Element<Message>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation) override {
    return content_->overlay(tree.child(0), layout.child(0), renderer, viewport, translation);
  }

 private:
  Element<Message> content_;
  std::function<Message(Size)> on_show_;
  std::optional<Message> on_hide_;
  float anticipate_ = 0;
};

}  // namespace gui
