#pragma once
// A column of many like children made from items, built only where they show.

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gui/widget.hpp"

namespace gui {

namespace list {

// The sizes of the children measured so far, by the digest of their item, and what they were
// measured with.
struct State {
  std::unordered_map<std::uint64_t, Size> sizes;
  Limits limits;
  Font font;
  float text_size = 0;
};

// Room for a child's height: a list grows with its items, as a column in a scroll area does.
inline constexpr float unbounded = 1e9f;

}  // namespace list

// Lays out like a column of `make(item)` for every item, with `spacing` between them, but
// measures each child once per distinct item (its `digest`, which covers all the child
// shows) and builds, lays out and draws a child only while it meets the viewport. So a view
// of a long list costs its visible children, not all of them. The children are for showing:
// they keep no widget state and take no events.
template <class Message, class Item>
class List final : public Widget<Message> {
 public:
  using Make = Element<Message> (*)(const Item&);
  using Digest = std::uint64_t (*)(const Item&);

  List(std::vector<Item> items, Make make, Digest digest) : items_(std::move(items)), make_(make), digest_(digest) {}

  List&& spacing(float s) && { spacing_ = s; return std::move(*this); }

  Sizing size() const override { return {}; }
  Tag tag() const override { return Tag::of<list::State>(); }
  State state() const override { return State::make<list::State>(); }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    auto& st = tree.state.downcast<list::State>();
    const Limits child{{0, 0}, {limits.max.width, list::unbounded}};
    const Font font = renderer.default_font();
    const float text_size = renderer.default_size();
    if (child != st.limits || font != st.font || text_size != st.text_size || st.sizes.size() > 2 * items_.size() + 64) {
      st.sizes.clear();
      st.limits = child;
      st.font = font;
      st.text_size = text_size;
    }
    std::vector<Node> nodes;
    nodes.reserve(items_.size());
    float y = 0, width = 0;
    for (const Item& item : items_) {
      auto [at, fresh] = st.sizes.try_emplace(digest_(item));
      if (fresh) at->second = Built(make_(item), renderer, child).node.size();
      nodes.emplace_back(at->second).move_to({0, y});
      y += at->second.height + spacing_;
      width = std::max(width, at->second.width);
    }
    const float height = items_.empty() ? 0 : y - spacing_;
    return Node(limits.enclose(Length::shrink(), Length::shrink(), {width, height}), std::move(nodes));
  }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const auto& st = tree.state.downcast<list::State>();
    const Rectangle b = layout.bounds();
    const auto& nodes = layout.node().children;
    // The first child whose bottom reaches into the viewport, then each one that begins in it.
    auto at = std::partition_point(nodes.begin(), nodes.end(), [&](const Node& n) {
      return b.y + n.bounds.y + n.bounds.height < viewport.y;
    });
    for (; at != nodes.end() && b.y + at->bounds.y <= viewport.y + viewport.height; ++at) {
      const auto i = std::size_t(at - nodes.begin());
      if (i >= items_.size()) break;  // a layout of other items: nothing of it is drawn
      Built built(make_(items_[i]), renderer, st.limits);
      built.node.move_to(at->bounds.position());
      built.element->draw(built.tree, renderer, theme, style, Layout(built.node, Vector{b.x, b.y}), cursor, viewport);
    }
  }

 private:
  // A child made from its item and laid out within `limits`, afresh.
  struct Built {
    Built(Element<Message> e, Renderer& renderer, const Limits& limits)
        : element(std::move(e)), tree(Tree::of(element.widget())), node(element->layout(tree, renderer, limits)) {}
    Element<Message> element;
    Tree tree;
    Node node;
  };

  std::vector<Item> items_;
  Make make_;
  Digest digest_;
  float spacing_ = 0;
};

}  // namespace gui
