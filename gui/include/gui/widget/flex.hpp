#pragma once
// Rows and columns: children side by side along one axis.

#include <array>
#include <span>
#include <vector>

#include "gui/widget/parent.hpp"

namespace gui {

template <class Message>
class Flex : public Parent<Message> {
  using Parent<Message>::children_;

 public:
  explicit Flex(Axis axis, std::vector<Element<Message>> children = {}) : Parent<Message>(std::move(children)), axis_(axis) {
    for (const auto& c : children_) enclose(c->size());
  }

  // Adds a child; the flex fills an axis once any child does.
  void add(Element<Message> child) {
    enclose(child->size());
    // Rows and columns built child by child mostly hold a few: room for them at once.
    if (children_.capacity() == 0) children_.reserve(8);
    children_.push_back(std::move(child));
  }

  Sizing size() const override { return sizing_; }
  std::uint64_t layout_key() const override {
    return LayoutKey::of<Flex>()
        .add(std::uint64_t(axis_))
        .add(sizing_)
        .add(padding_)
        .add(spacing_)
        .add(align_)
        .add(std::uint64_t(children_.size()))
        .value();
  }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    // The children's sizings, on the stack unless there are many.
    std::array<Sizing, 16> few;
    std::vector<Sizing> many;
    if (children_.size() > few.size()) many.resize(children_.size());
    const std::span<Sizing> sizes = many.empty() ? std::span<Sizing>(few).first(children_.size()) : std::span<Sizing>(many);
    for (std::size_t i = 0; i < children_.size(); ++i) sizes[i] = children_[i]->size();
    // The callback holds one reference, small enough to need no allocation.
    struct Context {
      Flex& flex;
      Tree& tree;
      Renderer& renderer;
    } context{*this, tree, renderer};
    return flex(axis_, limits, sizing_, padding_, spacing_, align_, sizes, [&context](std::size_t i, const Limits& l) {
      return lay_out(context.flex.children_[i].widget(), context.tree.children[i], context.renderer, l);
    });
  }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    for (std::size_t i = 0; i < children_.size(); ++i) {
      const Layout child = layout.child(i);
      if (!child.bounds().intersects(viewport) && child.bounds().width > 0) continue;
      children_[i]->draw(tree.children[i], renderer, theme, style, child, cursor, viewport);
    }
  }

 protected:
  Axis axis_;
  Sizing sizing_{};
  bool width_set_ = false, height_set_ = false;
  Padding padding_{};
  float spacing_ = 0;
  Alignment align_ = Alignment::Start;

 private:
  void enclose(Sizing s) {
    if (!width_set_) sizing_.width = sizing_.width.enclose(s.width);
    if (!height_set_) sizing_.height = sizing_.height.enclose(s.height);
  }
};

// Children left to right; `align_y` aligns them vertically.
template <class Message>
class Row final : public Flex<Message> {
 public:
  explicit Row(std::vector<Element<Message>> children = {}) : Flex<Message>(Axis::Horizontal, std::move(children)) {}
  Row&& spacing(float s) && { this->spacing_ = s; return std::move(*this); }
  Row&& padding(Padding p) && { this->padding_ = p; return std::move(*this); }
  Row&& width(Length l) && { this->sizing_.width = l; this->width_set_ = true; return std::move(*this); }
  Row&& height(Length l) && { this->sizing_.height = l; this->height_set_ = true; return std::move(*this); }
  Row&& align_y(Alignment a) && { this->align_ = a; return std::move(*this); }
};

// Children top to bottom; `align_x` aligns them horizontally.
template <class Message>
class Column final : public Flex<Message> {
 public:
  explicit Column(std::vector<Element<Message>> children = {}) : Flex<Message>(Axis::Vertical, std::move(children)) {}
  Column&& spacing(float s) && { this->spacing_ = s; return std::move(*this); }
  Column&& padding(Padding p) && { this->padding_ = p; return std::move(*this); }
  Column&& width(Length l) && { this->sizing_.width = l; this->width_set_ = true; return std::move(*this); }
  Column&& height(Length l) && { this->sizing_.height = l; this->height_set_ = true; return std::move(*this); }
  Column&& align_x(Alignment a) && { this->align_ = a; return std::move(*this); }
};

// A list of elements built in place: elements<M>(a, b, c).
template <class Message, class... E>
std::vector<Element<Message>> elements(E&&... e) {
  std::vector<Element<Message>> v;
  v.reserve(sizeof...(E));
  (v.push_back(Element<Message>(std::forward<E>(e))), ...);
  return v;
}

}  // namespace gui
