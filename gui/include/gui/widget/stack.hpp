#pragma once
// Layers drawn on top of each other; the first child sets the size.

#include <vector>

#include "gui/widget.hpp"

namespace gui {

template <class Message>
class Stack final : public Widget<Message> {
 public:
  explicit Stack(std::vector<Element<Message>> layers = {}) {
    for (auto& l : layers) add(std::move(l));
  }
  void add(Element<Message> layer) {
    const Sizing s = layer->size();
    if (!width_set_) sizing_.width = sizing_.width.enclose(s.width);
    if (!height_set_) sizing_.height = sizing_.height.enclose(s.height);
    layers_.push_back(std::move(layer));
  }
  Stack&& push(Element<Message> layer) && { add(std::move(layer)); return std::move(*this); }
  Stack&& width(Length l) && { sizing_.width = l; width_set_ = true; return std::move(*this); }
  Stack&& height(Length l) && { sizing_.height = l; height_set_ = true; return std::move(*this); }

  Sizing size() const override { return sizing_; }
  void diff(Tree& tree) override { tree.diff_children(layers_); }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    const Limits l = limits.width(sizing_.width).height(sizing_.height);
    std::vector<Node> nodes;
    if (layers_.empty()) return Node(l.resolve(sizing_.width, sizing_.height, {}));
    nodes.push_back(layers_[0]->layout(tree.children[0], renderer, l));
    const Size size = l.resolve(sizing_.width, sizing_.height, nodes[0].size());
    const Limits rest{{0, 0}, size};
    for (std::size_t i = 1; i < layers_.size(); ++i) nodes.push_back(layers_[i]->layout(tree.children[i], renderer, rest));
    return Node(size, std::move(nodes));
  }

  // A layer sees no cursor while a layer above it shows an interaction there.
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    for (std::size_t i = 0; i < layers_.size(); ++i)
      layers_[i]->draw(tree.children[i], renderer, theme, style, layout.child(i),
                       covered(tree, layout, cursor, viewport, renderer, i) ? Cursor{} : cursor, viewport);
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    operation.container(nullptr, layout.bounds(), [&](Operation& op) {
      for (std::size_t i = 0; i < layers_.size(); ++i) layers_[i]->operate(tree.children[i], layout.child(i), renderer, op);
    });
  }
  // Topmost layer first; a captured event goes no lower.
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    for (std::size_t i = layers_.size(); i-- > 0;) {
      if (shell.is_event_captured()) return;
      const Cursor c = covered(tree, layout, cursor, viewport, renderer, i) ? Cursor{} : cursor;
      layers_[i]->update(tree.children[i], event, layout.child(i), c, renderer, shell, viewport);
    }
  }
  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    for (std::size_t i = layers_.size(); i-- > 0;) {
      auto m = layers_[i]->mouse_interaction(tree.children[i], layout.child(i), cursor, viewport, renderer);
      if (m != mouse::Interaction::None) return m;
    }
    return mouse::Interaction::None;
  }
  std::optional<overlay::Element<Message>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation) override {
    std::vector<overlay::Element<Message>> found;
    for (std::size_t i = 0; i < layers_.size(); ++i)
      if (auto o = layers_[i]->overlay(tree.children[i], layout.child(i), renderer, viewport, translation))
        found.push_back(std::move(*o));
    return overlay::group(std::move(found));
  }

 private:
  bool covered(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport, Renderer& renderer,
               std::size_t i) const {
    for (std::size_t j = i + 1; j < layers_.size(); ++j)
      if (layers_[j]->mouse_interaction(tree.children[j], layout.child(j), cursor, viewport, renderer) !=
          mouse::Interaction::None)
        return true;
    return false;
  }

  std::vector<Element<Message>> layers_;
  Sizing sizing_{};
  bool width_set_ = false, height_set_ = false;
};

}  // namespace gui
