/*
 * Resolves sizes from limits and arranges children along one axis. Limits carry a minimum and
 * maximum down, and resolve() or enclose() turns them into a final size. flex() lays children out
 * in passes, those with a size of their own before those that share the remainder, then positions
 * them in their original order.
 */
#include "gui/layout.hpp"

#include <algorithm>
#include <cstring>

namespace gui {

namespace {

// Both ends of one axis set to a fixed length (never below the minimum); other lengths leave
// the limits as they are.
Limits fixed(Limits l, float Size::*axis, Length length) {
  // A fixed length replaces the maximum too, even a smaller one: with limits 0 to 300, Fixed 400
  // makes both ends 400.
  if (length.kind == Length::Kind::Fixed) l.min.*axis = l.max.*axis = std::max(l.min.*axis, length.value);
  return l;
}

}  // namespace

LayoutKey& LayoutKey::add(std::string_view s) {
  // The length goes first because the last word is padded with zeros: without it "a" and "a"
  // followed by a zero byte would give the same key. Ten bytes add 10, one full word and one word
  // holding two bytes.
  add(std::uint64_t(s.size()));
  for (std::size_t i = 0; i < s.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + i, std::min<std::size_t>(8, s.size() - i));
    add(word);
  }
  return *this;
}

Limits Limits::width(Length w) const { return fixed(*this, &Size::width, w); }
Limits Limits::height(Length h) const { return fixed(*this, &Size::height, h); }

Limits Limits::shrink(Size s) const {
  return {{std::max(0.0f, min.width - s.width), std::max(0.0f, min.height - s.height)},
          {std::max(0.0f, max.width - s.width), std::max(0.0f, max.height - s.height)}};
}

namespace {
float resolve_axis(Length l, float lo, float hi, float intrinsic) {
  switch (l.kind) {
    case Length::Kind::Fill: return std::max(lo, hi);
    case Length::Kind::Fixed: return std::max(lo, l.value);
    case Length::Kind::Shrink:
    case Length::Kind::Fit: break;
  }
  // The minimum is applied last and wins over the maximum. With limits 0 to 200, an intrinsic 250
  // becomes 200.
  return std::max(lo, std::min(intrinsic, hi));
}

float aligned(Alignment a, float space, float size) {
  switch (a) {
    case Alignment::Start: return 0;
    case Alignment::Center: return (space - size) / 2;
    case Alignment::End: return space - size;
  }
  return 0;
}
}  // namespace

Size Limits::resolve(Length w, Length h, Size intrinsic) const {
  return {resolve_axis(w, min.width, max.width, intrinsic.width),
          resolve_axis(h, min.height, max.height, intrinsic.height)};
}

Size Limits::enclose(Length w, Length h, Size content) const {
  const Size s = resolve(w, h, content);
  // Unlike resolve(), lets an axis sized by its content exceed the maximum rather than cut the
  // content: 250 of content under a maximum of 200 stays 250.
  return {w.is_content() ? std::max(s.width, content.width) : s.width,
          h.is_content() ? std::max(s.height, content.height) : s.height};
}

Node& Node::align(Alignment horizontal, Alignment vertical, Size space) {
  // Adds to the current position, so a second call shifts the node again. A node larger than the
  // space gets a negative offset when centred: (100 - 140) / 2 = -20.
  bounds.x += aligned(horizontal, space.width, bounds.width);
  bounds.y += aligned(vertical, space.height, bounds.height);
  return *this;
}

Node flex(Axis axis, const Limits& limits, Sizing sizing, Padding padding, float spacing,
          Alignment cross, std::span<const Sizing> children, const LayoutChild& layout_child) {
  const bool row = axis == Axis::Horizontal;
  auto main_of = [row](Size s) { return row ? s.width : s.height; };
  auto cross_of = [row](Size s) { return row ? s.height : s.width; };
  auto make = [row](float m, float c) { return row ? Size{m, c} : Size{c, m}; };
  auto main_len = [row](const Sizing& s) { return row ? s.width : s.height; };
  auto cross_len = [row](const Sizing& s) { return row ? s.height : s.width; };

  const Limits outer = limits.width(sizing.width).height(sizing.height).shrink({padding.horizontal(), padding.vertical()});
  const float max_main = main_of(outer.max);
  const float max_cross = cross_of(outer.max);
  // The gaps are reserved before any child is measured, so the room offered to children already
  // excludes them.
  const float total_spacing = children.empty() ? 0 : spacing * float(children.size() - 1);

  // Sized up front so that each pass can store its nodes by child index, whatever order the
  // children are laid out in.
  std::vector<Node> nodes(children.size());
  float used = total_spacing;
  float cross_size = 0;
  std::size_t fills = 0;
  // Children that fill the cross axis are laid out after the others when the
  // container itself shrinks on that axis, so they match the widest sibling.
  const bool shrink_cross = cross_len(sizing).is_content();
  bool any_cross_fill = false;
  std::size_t fits = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (main_len(children[i]).is_fill()) {
      ++fills;
      continue;
    }
    if (main_len(children[i]).is_fit()) {
      ++fits;
      continue;
    }
    // Put off until the siblings have set the cross size; laid out now, this child could stretch a
    // shrinking container to the full cross limit.
    if (shrink_cross && cross_len(children[i]).is_fill()) {
      any_cross_fill = true;
      continue;
    }
    const float left = std::max(0.0f, max_main - used);
    const Limits child_limits{{0, 0}, make(left, max_cross)};
    nodes[i] = layout_child(i, child_limits);
    used += main_of(nodes[i].size());
    cross_size = std::max(cross_size, cross_of(nodes[i].size()));
  }
  // Fitting children, in order, each in the room the others before it leave.
  if (fits > 0) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (!main_len(children[i]).is_fit()) continue;
      const float left = std::max(0.0f, max_main - used);
      nodes[i] = layout_child(i, Limits{{0, 0}, make(left, max_cross)});
      used += main_of(nodes[i].size());
      cross_size = std::max(cross_size, cross_of(nodes[i].size()));
    }
  }
  // With no measured sibling the cross size is still 0, and using it would collapse the children;
  // the full cross limit serves instead.
  const float cross_for_fill = shrink_cross && cross_size > 0 ? cross_size : max_cross;
  if (any_cross_fill) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      const Length main = main_len(children[i]);
      if (main.is_fill() || main.is_fit() || !cross_len(children[i]).is_fill()) continue;
      const float left = std::max(0.0f, max_main - used);
      nodes[i] = layout_child(i, Limits{{0, 0}, make(left, cross_for_fill)});
      used += main_of(nodes[i].size());
      cross_size = std::max(cross_size, cross_of(nodes[i].size()));
    }
  }
  if (fills > 0) {
    const float remaining = std::max(0.0f, max_main - used);
    // Computed again because the pass above may have raised the cross size.
    const float cross_limit = shrink_cross && cross_size > 0 ? cross_size : max_cross;
    const float share = remaining / static_cast<float>(fills);
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (!main_len(children[i]).is_fill()) continue;
      // Equal minimum and maximum on the main axis give each filling child exactly its share. With
      // 400 of room, two gaps of 10 and a 100 wide child, two filling children get (400 - 120) / 2
      // = 140 each.
      nodes[i] = layout_child(i, Limits{make(share, 0), make(share, cross_limit)});
      used += main_of(nodes[i].size());
      cross_size = std::max(cross_size, cross_of(nodes[i].size()));
    }
  }

  const Size content = make(used, cross_size);
  const Size size = limits.enclose(sizing.width, sizing.height,
                                   {content.width + padding.horizontal(), content.height + padding.vertical()});
  // Taken from the final size, so alignment uses the space the container really has, including any
  // growth from its minimum or from its content.
  const float inner_cross = cross_of(size) - (row ? padding.vertical() : padding.horizontal());
  float at = row ? padding.left : padding.top;
  for (auto& node : nodes) {
    const float c = aligned(cross, inner_cross, cross_of(node.size())) + (row ? padding.top : padding.left);
    node.move_to(row ? Point{at, c} : Point{c, at});
    at += main_of(node.size()) + spacing;
  }
  return Node(size, std::move(nodes));
}

}  // namespace gui
