#pragma once
// A widget over a list of children laid side by side: it reconciles, operates, updates and
// asks every child in order; rows, columns and wrapping rows build on it.

#include <vector>

#include "gui/widget.hpp"

namespace gui {

template <class Message>
class Parent : public Widget<Message> {
 public:
  explicit Parent(std::vector<Element<Message>> children = {}) : children_(std::move(children)) {}

  void diff(Tree& tree) override { tree.diff_children(children_); }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    operation.container(nullptr, layout.bounds(), [&](Operation& op) {
      for (std::size_t i = 0; i < children_.size(); ++i) {
        const auto child = [&](Operation& o) { children_[i]->operate(tree.children[i], layout.child(i), renderer, o); };
        // A keyed child is a container of its own, named by its key.
        if (children_[i].key().empty()) child(op);
        else op.container(&children_[i].key(), layout.child(i).bounds(), child);
      }
    });
  }
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    for (std::size_t i = 0; i < children_.size(); ++i)
      children_[i]->update(tree.children[i], event, layout.child(i), cursor, renderer, shell, viewport);
  }
  // The first child's interaction that is not the default one.
  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    for (std::size_t i = 0; i < children_.size(); ++i) {
      auto m = children_[i]->mouse_interaction(tree.children[i], layout.child(i), cursor, viewport, renderer);
      if (m != mouse::Interaction::None) return m;
    }
    return mouse::Interaction::None;
  }
  std::optional<overlay::Element<Message>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation) override {
    std::vector<overlay::Element<Message>> found;
    for (std::size_t i = 0; i < children_.size(); ++i)
      if (auto o = children_[i]->overlay(tree.children[i], layout.child(i), renderer, viewport, translation))
        found.push_back(std::move(*o));
    return overlay::group(std::move(found));
  }

 protected:
  std::vector<Element<Message>> children_;
};

}  // namespace gui
