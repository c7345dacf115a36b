/*
 * Two leaf widgets without children or tree state: one takes up room and paints nothing, the other
 * is a line of a given thickness. Both build a layout key from fields set when they are made.
 */
#pragma once
// Empty space, and a rule: a painted line across the space it takes.

#include "gui/widget.hpp"

namespace gui {

class Space {
 public:
  explicit Space(Length width = Length::shrink(), Length height = Length::shrink()) : sizing_{width, height} {}
  static Space with_width(Length w) { return Space(w, Length::shrink()); }
  static Space with_height(Length h) { return Space(Length::shrink(), h); }

  Sizing size() const { return sizing_; }
  // layout reads nothing but sizing_ and the limits, so sizing_ is all the key needs.
  std::uint64_t layout_key() const { return LayoutKey::of<Space>().add(sizing_).value(); }
  Node layout(Tree&, Renderer&, const Limits& limits) const {
    // The empty content size means a shrink side asks for no room of its own.
    return Node(limits.width(sizing_.width).height(sizing_.height).resolve(sizing_.width, sizing_.height, {}));
  }
  void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor, const Rectangle&) const {}

 private:
  Sizing sizing_;
};

class Rule {
 public:
  // A horizontal rule `thickness` high that fills the width.
  static Rule horizontal(float thickness) { return Rule(true, thickness); }
  static Rule vertical(float thickness) { return Rule(false, thickness); }
  Rule& style(rule::StyleFn f) { style_ = std::move(f); return *this; }

  Sizing size() const;
  std::uint64_t layout_key() const {
    // The direction goes in beside the thickness, so a horizontal and a vertical rule of equal
    // thickness feed different values into the key; the style is not part of it.
    return LayoutKey::of<Rule>().add(std::uint64_t(horizontal_)).add(thickness_).value();
  }
  Node layout(Tree&, Renderer&, const Limits& limits) const;
  void draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor,
            const Rectangle&) const;

 private:
  Rule(bool horizontal, float thickness) : horizontal_(horizontal), thickness_(thickness) {}
  bool horizontal_;
  float thickness_;
  rule::StyleFn style_;
};

}  // namespace gui
