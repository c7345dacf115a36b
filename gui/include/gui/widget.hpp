/*
 * Sets the contract between a view, whose widgets are replaced, and the retained Tree, which keeps
 * what lasts from one view to the next. An element owns one widget and its sibling key; the
 * widget's tag decides whether the old tree node is kept, and lay_out then yields the Node that
 * the drawing, event and operation calls read through a Layout. A tree must therefore be
 * reconciled with a widget and laid out before those calls. Overlays are asked of widgets on
 * demand and laid out against the window, without a tree node of their own. The mapping adapters
 * run the inner part against a local shell and convert its messages afterwards.
 */
#pragma once
// The widget and overlay interfaces, elements generic over the message, overlay groups and map.

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/event.hpp"
#include "gui/layout.hpp"
#include "gui/operation.hpp"
#include "gui/pool.hpp"
#include "gui/renderer.hpp"
#include "gui/shell.hpp"
#include "gui/style.hpp"
#include "gui/tree.hpp"

namespace gui {

template <class Message>
class Overlay;

namespace overlay {
// Inside namespace overlay, Element means this bare owning pointer, not the keyed gui::Element.
// Overlay is declared ahead because Widget::overlay returns one before the class is defined.
template <class Message>
using Element = std::unique_ptr<Overlay<Message>>;
}

template <class Message>
class Widget {
 public:
  // Elements delete widgets through this base. The virtual destructor also makes the size given to
  // operator delete that of the derived object, so pool::release gets the same size pool::allocate
  // got.
  virtual ~Widget() = default;
  static void* operator new(std::size_t size) { return pool::allocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept { pool::release(block, size); }
  virtual Sizing size() const = 0;
  // Reached through lay_out, so it is skipped while the kept layout stands. A widget with a
  // nonzero layout key must not count on side effects here happening on every frame.
  virtual Node layout(Tree& tree, Renderer& renderer, const Limits& limits) = 0;
  virtual void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout,
                    Cursor cursor, const Rectangle& viewport) const = 0;
  // Tree::diff compares this with the node's tag: equal keeps the node and its state, different
  // rebuilds both. All stateless widgets share one tag, so one may take over another's node, and
  // diff must then bring the children into line.
  virtual Tag tag() const { return Tag::stateless(); }
  // Called when a node is created, not when one is kept, so a changed initial value does not reach
  // an existing node. The type stored must be the one the widget later downcasts to, or the
  // program stops.
  virtual State state() const { return State::none(); }
  // Reconciles the child nodes with this widget's children; the default has none.
  virtual void diff(Tree& tree) { tree.children.clear(); }
  // What this widget's own layout depends on (see LayoutKey); the default, zero, lays it out
  // on every frame. A widget with a key lays out each child once, through `lay_out`, into one
  // node per child, and reads no state.
  virtual std::uint64_t layout_key() const { return 0; }
  virtual void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) {
    (void)tree, (void)layout, (void)renderer, (void)operation;
  }
  virtual void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                      Shell<Message>& shell, const Rectangle& viewport) {
    (void)tree, (void)event, (void)layout, (void)cursor, (void)renderer, (void)shell, (void)viewport;
  }
  virtual mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                               Renderer& renderer) const {
    (void)tree, (void)layout, (void)cursor, (void)viewport, (void)renderer;
    return mouse::Interaction::None;
  }
  // UserInterface asks again for every event, draw, operation and cursor query, so the returned
  // object is short-lived. Anything that must last longer belongs in the tree node.
  virtual std::optional<overlay::Element<Message>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                                           const Rectangle& viewport, Vector translation) {
    (void)tree, (void)layout, (void)renderer, (void)viewport, (void)translation;
    return std::nullopt;
  }
};

// Content drawn above the widget tree; layout gives bounds in window coordinates.
template <class Message>
class Overlay {
 public:
  virtual ~Overlay() = default;
  virtual Node layout(Renderer& renderer, Size window) = 0;
  virtual void draw(Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor) const = 0;
  virtual void operate(Layout layout, Renderer& renderer, Operation& operation) {
    (void)layout, (void)renderer, (void)operation;
  }
  virtual void update(const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell) {
    (void)event, (void)layout, (void)cursor, (void)renderer, (void)shell;
  }
  virtual mouse::Interaction mouse_interaction(Layout layout, Cursor cursor, Renderer& renderer) const {
    (void)layout, (void)cursor, (void)renderer;
    return mouse::Interaction::None;
  }
  // A returned overlay becomes the next layer above this one, and is then asked for its own in
  // turn, until one returns nothing or UserInterface reaches its layer limit.
  virtual std::optional<overlay::Element<Message>> overlay(Layout layout, Renderer& renderer) {
    (void)layout, (void)renderer;
    return std::nullopt;
  }
  // Read when a Group sorts its members; a higher value is drawn later and so lies on top.
  virtual float index() const { return 1.0f; }
  // Whether the point lies on this overlay, hiding the cursor from what is below.
  virtual bool is_over(Layout layout, Renderer& renderer, Point point) const {
    (void)renderer;
    // Searches the node and all its descendants, since a child may reach outside its parent's
    // bounds. The lambda takes itself as a parameter because it cannot name itself while being
    // defined.
    const auto over = [&](auto&& self, Layout l) -> bool {
      if (l.bounds().contains(point)) return true;
      for (std::size_t i = 0; i < l.child_count(); ++i)
        if (self(self, l.child(i))) return true;
      return false;
    };
    return over(over, layout);
  }
};

// A widget that publishes nothing: text, space, rule, progress bar, image. Any message type
// can hold one.
template <class W>
concept Leaf = requires(const W& w, Tree& tree, const Tree& ctree, Renderer& r, const Limits& l, const Theme& t,
                        const Style& s, Layout lay, Cursor c, const Rectangle& v) {
  { w.size() } -> std::convertible_to<Sizing>;
  { w.layout(tree, r, l) } -> std::convertible_to<Node>;
  w.draw(ctree, r, t, s, lay, c, v);
};

// Adapts a leaf to the widget interface for one message type. The concept does not demand tag,
// state or layout_key, so these are probed at compile time and fall back to the base defaults;
// events and operations are not forwarded, and the inherited diff leaves the node without
// children.
template <class Message, class W>
class LeafWidget final : public Widget<Message> {
 public:
  explicit LeafWidget(W&& w) : w_(std::move(w)) {}
  explicit LeafWidget(const W& w) : w_(w) {}
  Sizing size() const override { return w_.size(); }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override { return w_.layout(tree, renderer, limits); }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    w_.draw(tree, renderer, theme, style, layout, cursor, viewport);
  }
  Tag tag() const override {
    if constexpr (requires { w_.tag(); }) return w_.tag();
    else return Tag::stateless();
  }
  State state() const override {
    if constexpr (requires { w_.state(); }) return w_.state();
    else return State::none();
  }
  std::uint64_t layout_key() const override {
    // A leaf without a key yields zero, and a zero in any child makes its parent's folded key zero
    // too. One such leaf thus has every ancestor laid out afresh, while keyed siblings can still
    // be reused.
    if constexpr (requires { w_.layout_key(); }) return w_.layout_key();
    else return 0;
  }
 private:
  W w_;
};

template <class Message>
class Element {
 public:
  // The pointer must not be null, because widget() dereferences it unchecked. The key starts
  // empty, which means matching by position.
  Element(std::unique_ptr<Widget<Message>> widget) : widget_(std::move(widget)) {}
  // The widget is moved (or copied) once, straight into its place.
  template <class W, class D = std::remove_cvref_t<W>>
    requires std::derived_from<D, Widget<Message>>
  Element(W&& widget) : widget_(std::make_unique<D>(std::forward<W>(widget))) {}
  // Types derived from Widget are excluded so that this constructor and the one above cannot both
  // accept the same argument.
  template <class W, class D = std::remove_cvref_t<W>>
    requires(Leaf<D> && !std::derived_from<D, Widget<Message>>)
  Element(W&& widget) : widget_(std::make_unique<LeafWidget<Message, D>>(std::forward<W>(widget))) {}

  Widget<Message>& widget() { return *widget_; }
  Widget<Message>* operator->() { return widget_.get(); }
  const Widget<Message>* operator->() const { return widget_.get(); }

  // This element with a key: among its siblings, it keeps the widget state of the element
  // with the same key in the previous view, wherever that stood.
  Element key(std::string k) && {
    // If two siblings share a key, the first takes the old node and the second gets a new one, as
    // diff_children drops a key once it is matched. The result is moved out, leaving this element
    // without a widget.
    key_ = std::move(k);
    return std::move(*this);
  }
  const std::string& key() const { return key_; }

  // This element with every message it publishes turned by `f`.
  template <class F, class B = std::invoke_result_t<F, Message>>
  Element<B> map(F f) &&;

 private:
  std::unique_ptr<Widget<Message>> widget_;
  std::string key_;
};

// Lays `widget` out in its node: the layout kept there when nothing under it changed and the
// limits are the same, else a fresh one, which is kept.
template <class Message>
Node lay_out(Widget<Message>& widget, Tree& tree, Renderer& renderer, const Limits& limits) {
  // Must run before the widget's layout: on a miss it also points each child node at its part of
  // the previous layout, which the nested lay_out calls then use.
  if (auto kept = tree.kept_layout(limits)) return std::move(*kept);
  Node node = widget.layout(tree, renderer, limits);
  // Has to follow the layout, since it checks the keys the children kept during their own lay_out
  // calls. It keeps nothing when the layout key is zero or the node count differs from the child
  // count.
  tree.keep_layout(limits, node);
  return node;
}

// Reconciles `tree`'s single child node with `element`.
template <class Message>
void diff_one(Tree& tree, Element<Message>& element) {
  // A changed key replaces the child: going from "a" to "b" finds no match, so the node is built
  // anew and its old state is lost.
  tree.diff_children(std::span<Element<Message>>(&element, 1));
}

namespace overlay {

// Overlays drawn together, ordered by index (equal indices keep their order). The cursor is
// hidden from each member while it lies over a member above it.
template <class Message>
class Group final : public Overlay<Message> {
 public:
  explicit Group(std::vector<Element<Message>> members) : members_(std::move(members)) {
    // Sorted once, before any layout, because member i is paired with layout child i from then on.
    // Indices 2, 1, 1 become 1, 1, 2, with the two equal ones in their given order and the 2 on
    // top.
    std::stable_sort(members_.begin(), members_.end(), [](const auto& a, const auto& b) { return a->index() < b->index(); });
  }
  Node layout(Renderer& renderer, Size window) override {
    std::vector<Node> nodes;
    for (auto& m : members_) nodes.push_back(m->layout(renderer, window));
    // The group's own bounds are the whole window, with one child node per member in sorted order.
    return Node(window, std::move(nodes));
  }
  void draw(Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor) const override {
    for (std::size_t i = 0; i < members_.size(); ++i)
      members_[i]->draw(renderer, theme, style, layout.child(i), cursor_for(i, layout, renderer, cursor));
  }
  void operate(Layout layout, Renderer& renderer, Operation& operation) override {
    for (std::size_t i = 0; i < members_.size(); ++i) members_[i]->operate(layout.child(i), renderer, operation);
  }
  // Topmost first, so a member above sees the event before those below.
  void update(const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell) override {
    for (std::size_t i = members_.size(); i-- > 0;)
      members_[i]->update(event, layout.child(i), cursor_for(i, layout, renderer, cursor), renderer, shell);
  }
  mouse::Interaction mouse_interaction(Layout layout, Cursor cursor, Renderer& renderer) const override {
    for (std::size_t i = members_.size(); i-- > 0;) {
      // A member that answers None lets the search go on downwards, though those below see no
      // cursor where this one covers it.
      auto m = members_[i]->mouse_interaction(layout.child(i), cursor_for(i, layout, renderer, cursor), renderer);
      if (m != mouse::Interaction::None) return m;
    }
    return mouse::Interaction::None;
  }
  std::optional<Element<Message>> overlay(Layout layout, Renderer& renderer) override {
    // Members without an overlay are skipped, so positions here do not match members_. The new
    // group is laid out separately as the next layer.
    std::vector<Element<Message>> nested;
    for (std::size_t i = 0; i < members_.size(); ++i)
      if (auto o = members_[i]->overlay(layout.child(i), renderer)) nested.push_back(std::move(*o));
    if (nested.empty()) return std::nullopt;
    return std::make_unique<Group>(std::move(nested));
  }
  // Asks the members instead of using the default test, which would count the group's window-sized
  // bounds and hide the cursor everywhere.
  bool is_over(Layout layout, Renderer& renderer, Point point) const override {
    for (std::size_t i = 0; i < members_.size(); ++i)
      if (members_[i]->is_over(layout.child(i), renderer, point)) return true;
    return false;
  }
  // A nested group stacks by its highest member.
  float index() const override {
    float top = 1.0f;
    // The first member replaces the starting value, so indices 0.2 and 0.5 give 0.5 rather than 1;
    // the 1 remains only for an empty group.
    for (std::size_t i = 0; i < members_.size(); ++i) top = i == 0 ? members_[i]->index() : std::max(top, members_[i]->index());
    return top;
  }

 private:
  Cursor cursor_for(std::size_t i, Layout layout, Renderer& renderer, Cursor cursor) const {
    auto p = cursor.position();
    if (!p) return cursor;
    // Starts above member i, so a member does not hide the cursor from itself. With three members
    // and the point over member 1 alone, member 0 gets no cursor while 1 and 2 keep it.
    for (std::size_t j = i + 1; j < members_.size(); ++j)
      if (members_[j]->is_over(layout.child(j), renderer, *p)) return Cursor::unavailable();
    return cursor;
  }
  std::vector<Element<Message>> members_;
};

// Joins optional overlays into nothing, the one that exists, or a group.
template <class Message>
std::optional<Element<Message>> group(std::vector<Element<Message>> members) {
  if (members.empty()) return std::nullopt;
  // A lone overlay is passed on as it is, without the extra window-sized node a group would add.
  if (members.size() == 1) return std::move(members.front());
  return std::make_unique<Group<Message>>(std::move(members));
}

template <class A, class B>
class Map final : public Overlay<B> {
 public:
  Map(Element<A> inner, std::shared_ptr<std::function<B(A)>> f) : inner_(std::move(inner)), f_(std::move(f)) {}
  Node layout(Renderer& r, Size w) override { return inner_->layout(r, w); }
  void draw(Renderer& r, const Theme& t, const Style& s, Layout l, Cursor c) const override { inner_->draw(r, t, s, l, c); }
  void operate(Layout l, Renderer& r, Operation& o) override { inner_->operate(l, r, o); }
  void update(const Event& e, Layout l, Cursor c, Renderer& r, Shell<B>& shell) override {
    std::vector<A> out;
    // The inner overlay publishes messages of type A, which the outer shell cannot take, so it
    // gets a local shell on the same clipboard. Its messages are converted in order, and absorb
    // then receives the local shell, where the inner overlay's other requests were made.
    Shell<A> local(out, shell.clipboard());
    inner_->update(e, l, c, r, local);
    for (auto& m : out) shell.publish((*f_)(std::move(m)));
    shell.absorb(local);
  }
  mouse::Interaction mouse_interaction(Layout l, Cursor c, Renderer& r) const override { return inner_->mouse_interaction(l, c, r); }
  std::optional<Element<B>> overlay(Layout l, Renderer& r) override {
    auto o = inner_->overlay(l, r);
    if (!o) return std::nullopt;
    // A nested overlay still publishes A, so it needs the same wrapping. Sharing the function
    // keeps it alive for as long as any wrapper uses it.
    return std::make_unique<Map>(std::move(*o), f_);
  }
  float index() const override { return inner_->index(); }
  // Forwarded like index, since the base versions would ignore an inner overlay that overrides
  // them, such as a Group.
  bool is_over(Layout l, Renderer& r, Point p) const override { return inner_->is_over(l, r, p); }

 private:
  Element<A> inner_;
  std::shared_ptr<std::function<B(A)>> f_;
};

}  // namespace overlay

// Adds no tree node: tag, state, diff and layout key all come from the inner widget, so wrapping a
// widget in a map or removing the map keeps its state.
template <class A, class B>
class MapWidget final : public Widget<B> {
 public:
  MapWidget(Element<A> inner, std::function<B(A)> f)
      : inner_(std::move(inner)), f_(std::make_shared<std::function<B(A)>>(std::move(f))) {}
  Sizing size() const override { return inner_->size(); }
  // Calls the inner layout directly, not lay_out, because both share this node. A second
  // kept_layout on it would find the previous layout already taken and clear the links just given
  // to the children.
  Node layout(Tree& t, Renderer& r, const Limits& l) override { return inner_->layout(t, r, l); }
  void draw(const Tree& t, Renderer& r, const Theme& th, const Style& s, Layout l, Cursor c, const Rectangle& v) const override {
    inner_->draw(t, r, th, s, l, c, v);
  }
  Tag tag() const override { return inner_->tag(); }
  State state() const override { return inner_->state(); }
  void diff(Tree& t) override { inner_->diff(t); }
  std::uint64_t layout_key() const override { return inner_->layout_key(); }
  void operate(Tree& t, Layout l, Renderer& r, Operation& o) override { inner_->operate(t, l, r, o); }
  void update(Tree& t, const Event& e, Layout l, Cursor c, Renderer& r, Shell<B>& shell, const Rectangle& v) override {
    std::vector<A> out;
    Shell<A> local(out, shell.clipboard());
    inner_->update(t, e, l, c, r, local, v);
    for (auto& m : out) shell.publish((*f_)(std::move(m)));
    shell.absorb(local);
  }
  mouse::Interaction mouse_interaction(const Tree& t, Layout l, Cursor c, const Rectangle& v, Renderer& r) const override {
    return inner_->mouse_interaction(t, l, c, v, r);
  }
  std::optional<overlay::Element<B>> overlay(Tree& t, Layout l, Renderer& r, const Rectangle& v, Vector tr) override {
    auto o = inner_->overlay(t, l, r, v, tr);
    if (!o) return std::nullopt;
    return std::make_unique<overlay::Map<A, B>>(std::move(*o), f_);
  }

 private:
  Element<A> inner_;
  std::shared_ptr<std::function<B(A)>> f_;
};

template <class Message>
template <class F, class B>
Element<B> Element<Message>::map(F f) && {
  // Taken out before this element is moved into the wrapper, then set on the outer one, since
  // diff_children reads the key of the element it is given and not of one inside it.
  std::string k = std::move(key_);
  return Element<B>(std::make_unique<MapWidget<Message, B>>(std::move(*this), std::function<B(Message)>(std::move(f))))
      .key(std::move(k));
}

}  // namespace gui
