#pragma once
// The retained tree: one node per widget with a type tag, an optional state value, the key of
// its element, children, and the layout kept from the last frame.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/layout.hpp"

namespace gui {

// Identifies the type of a widget's state; the stateless tag is shared by widgets without state.
class Tag {
 public:
  template <class T>
  static Tag of() {
    static const char marker = 0;
    return Tag(&marker);
  }
  static Tag stateless() { return Tag(nullptr); }
  bool operator==(const Tag&) const = default;

 private:
  explicit Tag(const void* id) : id_(id) {}
  const void* id_;
};

[[noreturn]] inline void fatal(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// A type-erased, owned state value, or none.
class State {
 public:
  State() = default;
  template <class T, class... A>
  static State make(A&&... args) {
    State s;
    s.box_ = std::make_unique<Holder<T>>(std::forward<A>(args)...);
    return s;
  }
  static State none() { return {}; }

  template <class T>
  bool holds() const { return box_ && box_->tag == Tag::of<T>(); }
  // The value as T; a missing or foreign value is a programming fault that stops the program.
  template <class T>
  T& downcast() {
    if (!box_) fatal("Downcast on stateless state");
    if (!holds<T>()) fatal("Downcast widget state");
    return static_cast<Holder<T>*>(box_.get())->value;
  }
  template <class T>
  const T& downcast() const { return const_cast<State*>(this)->downcast<T>(); }

 private:
  struct Box {
    explicit Box(Tag t) : tag(t) {}
    virtual ~Box() = default;
    Tag tag;
  };
  template <class T>
  struct Holder final : Box {
    template <class... A>
    explicit Holder(A&&... args) : Box(Tag::of<T>()), value(std::forward<A>(args)...) {}
    T value;
  };
  std::unique_ptr<Box> box_;
};

struct Tree {
  Tag tag = Tag::stateless();
  State state;
  std::string key;  // empty: matched by position
  std::vector<Tree> children;
  // The widget's layout key folded with its children's; zero when any of them has none.
  std::uint64_t layout_key = 0;

  // A fresh node for `widget` (anything with tag(), state(), diff() and layout_key()).
  template <class W>
  static Tree of(W& widget) {
    Tree t;
    t.tag = widget.tag();
    t.state = widget.state();
    widget.diff(t);
    t.fold_layout_key(widget.layout_key());
    return t;
  }
  // Keeps this node when its tag matches the widget's, else rebuilds it.
  template <class W>
  void diff(W& widget) {
    if (tag == widget.tag()) {
      widget.diff(*this);
      fold_layout_key(widget.layout_key());
    } else {
      *this = of(widget);
    }
  }

  // Begins a layout of this tree that may take what still holds from `last`, the layout
  // before, which must outlive it; end_reuse() ends it.
  void reuse(Node& last) {
    ++pass();
    last_ = &last;
    last_pass_ = pass();
  }
  // After this, no node takes from the layout given to reuse().
  static void end_reuse() { ++pass(); }
  // The layout last kept here when the layout key and the limits are the ones it was made
  // with and so is every kept layout below: this node's layout before when it still holds
  // that, else one rebuilt from what was kept.
  std::optional<Node> kept_layout(const Limits& limits) {
    Node* last = last_pass_ == pass() ? last_ : nullptr;
    last_ = nullptr;
    bool same = last != nullptr;
    if (stands(limits, last, same)) {
      if (!same) return rebuilt();
      Node node = std::move(*last);
      node.bounds = kept_.bounds;
      return node;
    }
    // Laid out afresh: each child may still take from its own node of the layout before.
    const bool paired = last && last->children.size() == children.size();
    for (std::size_t i = 0; i < children.size(); ++i) {
      children[i].last_ = paired ? &last->children[i] : nullptr;
      children[i].last_pass_ = pass();
    }
    return std::nullopt;
  }
  // Keeps `node`, laid out within `limits`, when it can be rebuilt from the layouts kept in
  // the children: one node per child, each laid out through its tree node.
  void keep_layout(const Limits& limits, const Node& node) {
    kept_.key = 0;
    if (layout_key == 0 || node.children.size() != children.size()) return;
    kept_.children.clear();
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i].kept_.key != children[i].layout_key) return;
      kept_.children.push_back({node.children[i].bounds, children[i].kept_.limits});
    }
    kept_.key = layout_key;
    kept_.limits = limits;
    kept_.bounds = node.bounds;
  }
  // Surplus nodes removed, missing ones created, kept ones reconciled. A keyed element takes
  // the node of its key wherever it was; the others take the unkeyed nodes in order.
  template <class Elements>
  void diff_children(Elements&& elements) {
    bool keyed = false;
    for (const Tree& c : children) keyed = keyed || !c.key.empty();
    for (const auto& e : elements) keyed = keyed || !e.key().empty();
    if (!keyed) {
      if (children.size() > elements.size()) children.resize(elements.size());
      for (std::size_t i = 0; i < children.size(); ++i) children[i].diff(elements[i].widget());
      for (std::size_t i = children.size(); i < elements.size(); ++i) children.push_back(of(elements[i].widget()));
      return;
    }
    std::vector<Tree> old = std::move(children);
    children.clear();
    children.reserve(elements.size());
    std::map<std::string, std::size_t> by_key;
    std::vector<std::size_t> unkeyed;
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (old[i].key.empty()) unkeyed.push_back(i);
      else by_key.emplace(old[i].key, i);
    }
    std::size_t next_unkeyed = 0;
    for (auto& e : elements) {
      Tree* match = nullptr;
      if (e.key().empty()) {
        if (next_unkeyed < unkeyed.size()) match = &old[unkeyed[next_unkeyed++]];
      } else if (auto it = by_key.find(e.key()); it != by_key.end()) {
        match = &old[it->second];
        by_key.erase(it);
      }
      Tree node = match ? std::move(*match) : of(e.widget());
      if (match) node.diff(e.widget());
      node.key = e.key();
      children.push_back(std::move(node));
    }
  }
  Tree& child(std::size_t i) {
    if (i >= children.size()) fatal("missing child node");
    return children[i];
  }
  const Tree& child(std::size_t i) const {
    if (i >= children.size()) fatal("missing child node");
    return children[i];
  }

 private:
  void fold_layout_key(std::uint64_t own) {
    layout_key = 0;
    if (own == 0) return;
    LayoutKey k(own);
    for (const Tree& c : children) {
      if (c.layout_key == 0) return;
      k.add(c.layout_key);
    }
    layout_key = k.value();
  }

  // Whether the kept layout stands within `limits`; `same` is cleared unless `node` holds it
  // already, as the frame before's node of this tree.
  bool stands(const Limits& limits, const Node* node, bool& same) const {
    if (layout_key == 0 || kept_.key != layout_key || kept_.limits != limits || kept_.children.size() != children.size())
      return false;
    if (node && node->children.size() != children.size()) node = nullptr, same = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
      const Node* child = node ? &node->children[i] : nullptr;
      if (child && child->bounds != kept_.children[i].bounds) child = nullptr, same = false;
      if (!children[i].stands(kept_.children[i].limits, child, same)) return false;
    }
    return true;
  }
  // The kept layout built anew; only once it stands.
  Node rebuilt() const {
    Node node;
    node.bounds = kept_.bounds;
    node.children.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
      node.children.push_back(children[i].rebuilt());
      node.children.back().bounds = kept_.children[i].bounds;
    }
    return node;
  }
  // A child's place in the kept layout and the limits it was laid out within.
  struct KeptChild {
    Rectangle bounds;
    Limits limits;
  };
  struct Kept {
    std::uint64_t key = 0;  // the layout key it was made with; zero: nothing kept
    Limits limits;
    Rectangle bounds;
    std::vector<KeptChild> children;
  };
  Kept kept_;
  // This node's layout before, for the layout pass numbered `last_pass_` only.
  Node* last_ = nullptr;
  std::uint64_t last_pass_ = 0;
  static std::uint64_t& pass() {
    static thread_local std::uint64_t n = 0;
    return n;
  }
};

}  // namespace gui
