/*
 * Lays its children over one another in the same place. The first child is measured under the
 * outer limits and the others are laid out within the size that results. Drawing runs from the
 * first child up, while events and interactions run from the last child down, and covered hides
 * the cursor from a layer when one above it answers with an interaction. diff, operate and overlay
 * come from Parent.
 */
#pragma once
// Layers drawn on top of each other; the first child sets the size.

#include <vector>

#include "gui/widget/parent.hpp"

namespace gui {

template <class Message>
class Stack final : public Parent<Message> {
  using Parent<Message>::children_;

 public:
  explicit Stack(std::vector<Element<Message>> layers = {}) {
    for (auto& l : layers) add(std::move(l));
  }
  void add(Element<Message> layer) {
    const Sizing s = layer->size();
    // Layers shape the size until width or height is called; from then on that axis keeps the set
    // length, whatever is added later.
    if (!width_set_) sizing_.width = sizing_.width.enclose(s.width);
    if (!height_set_) sizing_.height = sizing_.height.enclose(s.height);
    children_.push_back(std::move(layer));
  }
  Stack&& width(Length l) && { sizing_.width = l; width_set_ = true; return std::move(*this); }
  Stack&& height(Length l) && { sizing_.height = l; height_set_ = true; return std::move(*this); }

  Sizing size() const override { return sizing_; }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    const Limits l = limits.width(sizing_.width).height(sizing_.height);
    std::vector<Node> nodes;
    // The base layer is read by index below, so an empty stack has to leave here.
    if (children_.empty()) return Node(l.resolve(sizing_.width, sizing_.height, {}));
    nodes.push_back(lay_out(children_[0].widget(), tree.children[0], renderer, l));
    const Size size = l.enclose(sizing_.width, sizing_.height, nodes[0].size());
    // No minimum, and the stack's own size as maximum: in a stack of 200 by 100 an upper layer may
    // be smaller but not larger.
    const Limits rest{{0, 0}, size};
    for (std::size_t i = 1; i < children_.size(); ++i) nodes.push_back(lay_out(children_[i].widget(), tree.children[i], renderer, rest));
    return Node(size, std::move(nodes));
  }

  // A layer sees no cursor while a layer above it shows an interaction there.
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    for (std::size_t i = 0; i < children_.size(); ++i)
      children_[i]->draw(tree.children[i], renderer, theme, style, layout.child(i),
                       covered(tree, layout, cursor, viewport, renderer, i) ? Cursor{} : cursor, viewport);
  }
  // Topmost layer first; a captured event goes no lower.
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    // The unsigned index is tested before it is lowered, so layer 0 is still visited and an empty
    // stack ends at once.
    for (std::size_t i = children_.size(); i-- > 0;) {
      if (shell.is_event_captured()) return;
      const Cursor c = covered(tree, layout, cursor, viewport, renderer, i) ? Cursor{} : cursor;
      children_[i]->update(tree.children[i], event, layout.child(i), c, renderer, shell, viewport);
    }
  }
  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    for (std::size_t i = children_.size(); i-- > 0;) {
      auto m = children_[i]->mouse_interaction(tree.children[i], layout.child(i), cursor, viewport, renderer);
      if (m != mouse::Interaction::None) return m;
    }
    return mouse::Interaction::None;
  }

 private:
  bool covered(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport, Renderer& renderer,
               std::size_t i) const {
    // Only layers above i are asked, with the real cursor, so for the top layer the answer is
    // false. Idle counts as an interaction, which is how an Opaque layer blocks those below even
    // where its content shows none.
    for (std::size_t j = i + 1; j < children_.size(); ++j)
      if (children_[j]->mouse_interaction(tree.children[j], layout.child(j), cursor, viewport, renderer) !=
          mouse::Interaction::None)
        return true;
    return false;
  }

  Sizing sizing_{};
  bool width_set_ = false, height_set_ = false;
};

}  // namespace gui
