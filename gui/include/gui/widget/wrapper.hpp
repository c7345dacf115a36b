/*
 * Keeps one child at index 0 in both the state tree and the layout: diff() matches tree child 0 to
 * the content, layout() produces a node with the content's node inside, and the other steps pass
 * child 0 of each on. A subclass that overrides diff() or layout() has to keep that shape, or the
 * inherited steps address the wrong child.
 */
#pragma once
// A widget around one content element that forwards every step to it; wrappers override the
// steps they change.

#include "gui/widget.hpp"

namespace gui {

template <class Message>
class Wrapper : public Widget<Message> {
 public:
  explicit Wrapper(Element<Message> content) : content_(std::move(content)) {}

  Sizing size() const override { return content_->size(); }
  void diff(Tree& tree) override { diff_one(tree, content_); }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    Node child = lay_out(content_.widget(), tree.child(0), renderer, limits);
    // Read before the move: the arguments of one call are evaluated in no fixed order, so
    // child.size() beside std::move(child) could see an emptied node.
    const Size s = child.size();
    return Node::around(s, std::move(child));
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
  }
  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    return content_->mouse_interaction(tree.child(0), layout.child(0), cursor, viewport, renderer);
  }
  std::optional<overlay::Element<Message>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation) override {
    return content_->overlay(tree.child(0), layout.child(0), renderer, viewport, translation);
  }

 protected:
  // A subclass may replace this between steps, but must then run diff_one() on the tree before
  // anything is forwarded, since tree child 0 still describes the old content.
  Element<Message> content_;
};

}  // namespace gui
