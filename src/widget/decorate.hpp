/*
 * Passes widget steps through to one wrapped element unless a hook was set for the step, in which
 * case the hook runs instead. The builder methods store the hooks; later calls arrive at the
 * overrides, which look up the state value in the wrapper's node, take the wrapped element's node
 * as child 0 and hand both on. A hook that still wants the normal behaviour calls the inner
 * element itself with the node it is given.
 */
#pragma once
// Wraps one element and lets its builder replace single widget steps by hooks, with a state
// value of the builder's type kept in the wrapper's own tree node.

#include <functional>
#include <optional>

#include "gui/widget.hpp"

namespace corvane::widget {

namespace decorate {
// The tree node's state value; its type tags the node as a decorate widget's.
template <class S>
struct State {
  // Value-initialised, so S needs a default constructor, and an S of int starts at 0.
  S value{};
};
// The state of a decorate widget that needs none.
struct Empty {};
}  // namespace decorate

// Hooks take the parameters of the method they replace, with the inner element and the state put
// in front and the child's node in place of the wrapper's. Draw and interaction hooks get element,
// state and node as const, so state is meant to change in the other four.
template <class Message, class S = decorate::Empty>
class Decorate final : public gui::Widget<Message> {
 public:
  using Inner = gui::Element<Message>;
  using LayoutHook = std::function<gui::Node(Inner&, S&, gui::Tree&, gui::Renderer&, const gui::Limits&)>;
  using UpdateHook = std::function<void(Inner&, S&, gui::Tree&, const gui::Event&, gui::Layout, gui::Cursor,
                                        gui::Renderer&, gui::Shell<Message>&, const gui::Rectangle&)>;
  using DrawHook = std::function<void(const Inner&, const S&, const gui::Tree&, gui::Renderer&, const gui::Theme&,
                                      const gui::Style&, gui::Layout, gui::Cursor, const gui::Rectangle&)>;
  using InteractionHook = std::function<gui::mouse::Interaction(const Inner&, const S&, const gui::Tree&, gui::Layout,
                                                                gui::Cursor, const gui::Rectangle&, gui::Renderer&)>;
  using OperateHook = std::function<void(Inner&, S&, gui::Tree&, gui::Layout, gui::Renderer&, gui::Operation&)>;
  using OverlayHook = std::function<std::optional<gui::overlay::Element<Message>>(
      Inner&, S&, gui::Tree&, gui::Layout, gui::Renderer&, const gui::Rectangle&, gui::Vector)>;

  explicit Decorate(Inner inner) : inner_(std::move(inner)) {}

  // The setters work on an rvalue and return a reference to that same object, so a chain must be
  // moved into its owner within the one expression. Setting a hook twice keeps the last one, and
  // an empty function brings back forwarding.
  Decorate&& layout(LayoutHook h) && { layout_ = std::move(h); return std::move(*this); }
  Decorate&& update(UpdateHook h) && { update_ = std::move(h); return std::move(*this); }
  Decorate&& draw(DrawHook h) && { draw_ = std::move(h); return std::move(*this); }
  Decorate&& mouse_interaction(InteractionHook h) && { interaction_ = std::move(h); return std::move(*this); }
  Decorate&& operate(OperateHook h) && { operate_ = std::move(h); return std::move(*this); }
  Decorate&& overlay(OverlayHook h) && { overlay_ = std::move(h); return std::move(*this); }

  // No hook covers this: a layout hook that changes the node's size leaves the sizing reported
  // here as the inner element's.
  gui::Sizing size() const override { return inner_->size(); }
  // The tag, the state made below and the downcast in `value` must name the same type. Two
  // wrappers with the same S share a tag even if their hooks differ.
  gui::Tag tag() const override { return gui::Tag::of<decorate::State<S>>(); }
  gui::State state() const override { return gui::State::make<decorate::State<S>>(); }
  // The steps below read child 0, so it must exist before they run.
  void diff(gui::Tree& tree) override { gui::diff_one(tree, inner_); }

  gui::Node layout(gui::Tree& tree, gui::Renderer& renderer, const gui::Limits& limits) override {
    S& s = value(tree);
    gui::Tree& child = tree.child(0);
    if (layout_) return layout_(inner_, s, child, renderer, limits);
    return inner_->layout(child, renderer, limits);
  }
  void draw(const gui::Tree& tree, gui::Renderer& renderer, const gui::Theme& theme, const gui::Style& style,
            gui::Layout layout, gui::Cursor cursor, const gui::Rectangle& viewport) const override {
    const S& s = value(tree);
    const gui::Tree& child = tree.child(0);
    // Returning here keeps the inner element from being drawn a second time after a hook that
    // draws it itself.
    if (draw_) return draw_(inner_, s, child, renderer, theme, style, layout, cursor, viewport);
    inner_->draw(child, renderer, theme, style, layout, cursor, viewport);
  }
  void operate(gui::Tree& tree, gui::Layout layout, gui::Renderer& renderer, gui::Operation& operation) override {
    S& s = value(tree);
    gui::Tree& child = tree.child(0);
    if (operate_) return operate_(inner_, s, child, layout, renderer, operation);
    inner_->operate(child, layout, renderer, operation);
  }
  void update(gui::Tree& tree, const gui::Event& event, gui::Layout layout, gui::Cursor cursor,
              gui::Renderer& renderer, gui::Shell<Message>& shell, const gui::Rectangle& viewport) override {
    S& s = value(tree);
    gui::Tree& child = tree.child(0);
    // A hook that does not forward the event hides it from the inner element.
    if (update_) return update_(inner_, s, child, event, layout, cursor, renderer, shell, viewport);
    inner_->update(child, event, layout, cursor, renderer, shell, viewport);
  }
  gui::mouse::Interaction mouse_interaction(const gui::Tree& tree, gui::Layout layout, gui::Cursor cursor,
                                            const gui::Rectangle& viewport, gui::Renderer& renderer) const override {
    const S& s = value(tree);
    const gui::Tree& child = tree.child(0);
    if (interaction_) return interaction_(inner_, s, child, layout, cursor, viewport, renderer);
    return inner_->mouse_interaction(child, layout, cursor, viewport, renderer);
  }
  std::optional<gui::overlay::Element<Message>> overlay(gui::Tree& tree, gui::Layout layout, gui::Renderer& renderer,
                                                        const gui::Rectangle& viewport,
                                                        gui::Vector translation) override {
    S& s = value(tree);
    gui::Tree& child = tree.child(0);
    if (overlay_) return overlay_(inner_, s, child, layout, renderer, viewport, translation);
    return inner_->overlay(child, layout, renderer, viewport, translation);
  }

 private:
  static S& value(gui::Tree& tree) { return tree.state.downcast<decorate::State<S>>().value; }
  static const S& value(const gui::Tree& tree) { return tree.state.downcast<decorate::State<S>>().value; }

  Inner inner_;
  LayoutHook layout_;
  UpdateHook update_;
  DrawHook draw_;
  InteractionHook interaction_;
  OperateHook operate_;
  OverlayHook overlay_;
};

}  // namespace corvane::widget
