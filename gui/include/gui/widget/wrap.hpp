/*
 * Measures first and places afterwards: layout() lays out each child under the same limits, passes
 * the sizes to wrap_positions() and moves the nodes to the points it returns. Children, tree
 * children, nodes and points share one index, which draw() relies on to pair each child with its
 * state and its layout.
 */
#pragma once
// A row that continues on the next line when its children do not fit the width.

#include <vector>

#include "gui/widget/parent.hpp"

namespace gui {

// Places children of the given sizes in lines no wider than `max_width`.
// Children sit at the top of their line.
std::vector<Point> wrap_positions(const std::vector<Size>& sizes, float max_width, float spacing, float line_spacing,
                                  Size& total);

template <class Message>
class Wrap final : public Parent<Message> {
  using Parent<Message>::children_;

 public:
  explicit Wrap(std::vector<Element<Message>> children = {}) : Parent<Message>(std::move(children)) {}
  void add(Element<Message> c) { children_.push_back(std::move(c)); }
  // The setters work on temporaries and can be chained; a named Wrap needs std::move for them,
  // while add() takes it as it is.
  Wrap&& spacing(float s) && { spacing_ = s; return std::move(*this); }
  Wrap&& line_spacing(float s) && { line_spacing_ = s; return std::move(*this); }
  Wrap&& width(Length l) && { sizing_.width = l; return std::move(*this); }

  Sizing size() const override { return sizing_; }
  std::uint64_t layout_key() const override {
    // Mixes in the settings that layout() reads, but only the number of children, not what they
    // contain. A new field that affects layout() belongs here too.
    return LayoutKey::of<Wrap>()
        .add(sizing_)
        .add(spacing_)
        .add(line_spacing_)
        .add(std::uint64_t(children_.size()))
        .value();
  }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    const Limits l = limits.width(sizing_.width).height(sizing_.height);
    std::vector<Node> nodes;
    std::vector<Size> sizes;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      nodes.push_back(lay_out(children_[i].widget(), tree.children[i], renderer, l.loose()));
      sizes.push_back(nodes.back().size());
    }
    Size total;
    // Wraps at the width left after this widget's own sizing: with a maximum of 100, two children
    // 60 wide land on separate lines.
    const auto at = wrap_positions(sizes, l.max.width, spacing_, line_spacing_, total);
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].move_to(at[i]);
    return Node(l.enclose(sizing_.width, sizing_.height, total), std::move(nodes));
  }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    for (std::size_t i = 0; i < children_.size(); ++i)
      children_[i]->draw(tree.children[i], renderer, theme, style, layout.child(i), cursor, viewport);
  }

 private:
  Sizing sizing_{};
  float spacing_ = 0, line_spacing_ = 0;
};

}  // namespace gui
