#pragma once
// Content that keeps the mouse from reaching what lies below it.

#include "gui/widget.hpp"

namespace gui {

template <class Message>
class Opaque final : public Widget<Message> {
 public:
  explicit Opaque(Element<Message> content) : content_(std::move(content)) {}

  Sizing size() const override { return content_->size(); }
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
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    content_->update(tree.child(0), event, layout.child(0), cursor, renderer, shell, viewport);
    const bool mouse_event = event_as<mouse::ButtonPressed>(event) || event_as<mouse::ButtonReleased>(event) ||
                             event_as<mouse::WheelScrolled>(event);
    if (mouse_event && cursor.is_over(layout.bounds())) shell.capture_event();
  }
  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    auto inner = content_->mouse_interaction(tree.child(0), layout.child(0), cursor, viewport, renderer);
    if (inner != mouse::Interaction::None) return inner;
    return cursor.is_over(layout.bounds()) ? mouse::Interaction::Idle : mouse::Interaction::None;
  }
  std::optional<overlay::Element<Message>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation) override {
    return content_->overlay(tree.child(0), layout.child(0), renderer, viewport, translation);
  }

 private:
  Element<Message> content_;
};

}  // namespace gui
