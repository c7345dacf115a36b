#pragma once
// A row that continues on the next line when its children do not fit the width.

#include <vector>

#include "gui/widget.hpp"

namespace gui {

// Places children of the given sizes in lines no wider than `max_width`.
std::vector<Point> wrap_positions(const std::vector<Size>& sizes, float max_width, float spacing, float line_spacing,
                                  Alignment align, Size& total);

template <class Message>
class Wrap final : public Widget<Message> {
 public:
  explicit Wrap(std::vector<Element<Message>> children = {}) : children_(std::move(children)) {}
  Wrap&& push(Element<Message> c) && { children_.push_back(std::move(c)); return std::move(*this); }
  void add(Element<Message> c) { children_.push_back(std::move(c)); }
  Wrap&& spacing(float s) && { spacing_ = s; return std::move(*this); }
  Wrap&& line_spacing(float s) && { line_spacing_ = s; return std::move(*this); }
  Wrap&& width(Length l) && { sizing_.width = l; return std::move(*this); }
  Wrap&& align_y(Alignment a) && { align_ = a; return std::move(*this); }

  Sizing size() const override { return sizing_; }
  void diff(Tree& tree) override { tree.diff_children(children_); }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    const Limits l = limits.width(sizing_.width).height(sizing_.height);
    std::vector<Node> nodes;
    std::vector<Size> sizes;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      nodes.push_back(children_[i]->layout(tree.children[i], renderer, l.loose()));
      sizes.push_back(nodes.back().size());
    }
    Size total;
    const auto at = wrap_positions(sizes, l.max.width, spacing_, line_spacing_, align_, total);
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].move_to(at[i]);
    return Node(l.resolve(sizing_.width, sizing_.height, total), std::move(nodes));
  }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    for (std::size_t i = 0; i < children_.size(); ++i)
      children_[i]->draw(tree.children[i], renderer, theme, style, layout.child(i), cursor, viewport);
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    operation.container(nullptr, layout.bounds(), [&](Operation& op) {
      for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->operate(tree.children[i], layout.child(i), renderer, op);
    });
  }
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    for (std::size_t i = 0; i < children_.size(); ++i)
      children_[i]->update(tree.children[i], event, layout.child(i), cursor, renderer, shell, viewport);
  }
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

 private:
  std::vector<Element<Message>> children_;
  Sizing sizing_{};
  float spacing_ = 0, line_spacing_ = 0;
  Alignment align_ = Alignment::Start;
};

}  // namespace gui
