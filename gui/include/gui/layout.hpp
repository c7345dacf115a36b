#pragma once
// Lengths, limits and the laid-out node tree; the flex algorithm behind rows and columns.

#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/geometry.hpp"

namespace gui {

// How much of the available space a widget takes along one axis.
struct Length {
  // Fit is shrink laid out last: it takes its own size from the room its siblings leave, so
  // that what it does not fit is cut rather than pushing them.
  enum class Kind { Fill, Shrink, Fixed, Fit };
  Kind kind = Kind::Shrink;
  float value = 0;  // pixels for Fixed

  static constexpr Length fill() { return {Kind::Fill, 0}; }
  static constexpr Length shrink() { return {Kind::Shrink, 0}; }
  static constexpr Length fit() { return {Kind::Fit, 0}; }
  static constexpr Length fixed(float px) { return {Kind::Fixed, px}; }
  constexpr Length() = default;
  constexpr Length(float px) : kind(Kind::Fixed), value(px) {}
  constexpr Length(Kind k, float v) : kind(k), value(v) {}
  bool operator==(const Length&) const = default;

  // Filling children share the remaining space equally; shrink and fixed take none of it.
  bool is_fill() const { return kind == Kind::Fill; }
  bool is_fit() const { return kind == Kind::Fit; }
  // Takes its size from its content, as shrink and fit do.
  bool is_content() const { return kind == Kind::Shrink || kind == Kind::Fit; }
  // Fill wins over fit and fit over shrink: a container that holds a filling child fills
  // too, and one that holds a fitting child yields to its siblings as that child does.
  Length enclose(Length child) const {
    if (kind == Kind::Shrink && (child.is_fill() || child.is_fit())) return child;
    return kind == Kind::Fit && child.is_fill() ? child : *this;
  }
};

struct Sizing {
  Length width, height;
  bool operator==(const Sizing&) const = default;
};

enum class Alignment { Start, Center, End };

// Minimum and maximum size a widget may take.
struct Limits {
  Size min{}, max{};
  bool operator==(const Limits&) const = default;

  Limits width(Length w) const;
  Limits height(Length h) const;
  Limits shrink(Size s) const;  // both bounds lowered by s (padding)
  Limits loose() const { return {{0, 0}, max}; }
  // The final size: fill takes max, fixed its value, shrink the intrinsic size; all at least
  // min, and all but fixed at most max. A fixed length is never cut below its value: what does
  // not fit is clipped where it is drawn, not squeezed.
  Size resolve(Length w, Length h, Size intrinsic) const;
  // The size of a parent around laid-out children: as `resolve`, but on an axis that takes
  // its size from the content, never smaller than the content, so that a child of fixed size
  // is not cut by the parent around it.
  Size enclose(Length w, Length h, Size content) const;
};

// A laid-out widget: bounds relative to its parent node and child nodes.
struct Node {
  Rectangle bounds;
  std::vector<Node> children;

  Node() = default;
  explicit Node(Size s) : bounds{0, 0, s.width, s.height} {}
  Node(Size s, std::vector<Node> c) : bounds{0, 0, s.width, s.height}, children(std::move(c)) {}
  // A node of one child, moved in (a braced list would copy it, and with it its whole subtree).
  static Node around(Size s, Node child) {
    Node n(s);
    n.children.push_back(std::move(child));
    return n;
  }
  Size size() const { return bounds.size(); }
  Node& move_to(Point p) { bounds.x = p.x; bounds.y = p.y; return *this; }
  Node& translate(Vector v) { bounds.x += v.x; bounds.y += v.y; return *this; }
  // Places this node inside `space` by the given alignments.
  Node& align(Alignment horizontal, Alignment vertical, Size space);
};

// A node seen at its absolute position in the window.
class Layout {
 public:
  Layout(const Node& node, Vector offset = {}) : node_(&node), offset_(offset) {}
  Rectangle bounds() const { return node_->bounds + offset_; }
  Point position() const { return bounds().position(); }
  std::size_t child_count() const { return node_->children.size(); }
  Layout child(std::size_t i) const { return Layout(node_->children[i], offset_ + Vector{node_->bounds.x, node_->bounds.y}); }
  const Node& node() const { return *node_; }

 private:
  const Node* node_;
  Vector offset_;
};

enum class Axis { Horizontal, Vertical };

// What a widget's layout depends on, folded into 64 bits: widgets with equal keys (and equal
// keys below them) lay out alike within equal limits. Zero is no key: laid out every time.
class LayoutKey {
 public:
  // A key begun with the widget's type, so that different widgets with the same fields differ.
  template <class W>
  static LayoutKey of() {
    static const char marker = 0;
    return LayoutKey(std::uint64_t(reinterpret_cast<std::uintptr_t>(&marker)));
  }
  explicit LayoutKey(std::uint64_t seed) { add(seed); }

  LayoutKey& add(std::uint64_t v) {
    h_ = (h_ ^ v) * 0x100000001b3ull;
    h_ ^= h_ >> 29;
    return *this;
  }
  LayoutKey& add(float f) { return add(std::uint64_t(std::bit_cast<std::uint32_t>(f))); }
  LayoutKey& add(float a, float b) {
    return add(std::uint64_t(std::bit_cast<std::uint32_t>(a)) << 32 | std::bit_cast<std::uint32_t>(b));
  }
  LayoutKey& add(std::string_view s);
  LayoutKey& add(Length l) { return add(std::uint64_t(l.kind) << 32 | std::bit_cast<std::uint32_t>(l.value)); }
  LayoutKey& add(Sizing s) { return add(s.width).add(s.height); }
  LayoutKey& add(Padding p) { return add(p.top, p.right).add(p.bottom, p.left); }
  LayoutKey& add(Alignment a) { return add(std::uint64_t(a)); }
  std::uint64_t value() const { return h_ == 0 ? 1 : h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// Lays out child `i` within the given limits.
using LayoutChild = std::function<Node(std::size_t i, const Limits&)>;

// Rows and columns: fixed and shrinking children first, then fitting ones in what is left,
// then filling ones share what is left equally; children are aligned on the cross axis.
Node flex(Axis axis, const Limits& limits, Sizing sizing, Padding padding, float spacing,
          Alignment cross, std::span<const Sizing> children, const LayoutChild& layout_child);

}  // namespace gui
