#pragma once
// The retained tree: one node per widget with a type tag, an optional state value, the key of
// its element and children.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
  bool has_value() const { return box_ != nullptr; }

  template <class T>
  bool holds() const { return box_ && box_->tag == Tag::of<T>(); }
  template <class T>
  T* get_if() { return holds<T>() ? &static_cast<Holder<T>*>(box_.get())->value : nullptr; }
  template <class T>
  const T* get_if() const { return holds<T>() ? &static_cast<const Holder<T>*>(box_.get())->value : nullptr; }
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

  // A fresh node for `widget` (anything with tag(), state() and diff()).
  template <class W>
  static Tree of(W& widget) {
    Tree t;
    t.tag = widget.tag();
    t.state = widget.state();
    widget.diff(t);
    return t;
  }
  // Keeps this node when its tag matches the widget's, else rebuilds it.
  template <class W>
  void diff(W& widget) {
    if (tag == widget.tag()) {
      widget.diff(*this);
    } else {
      *this = of(widget);
    }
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
};

}  // namespace gui
