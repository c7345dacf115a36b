/*
 * Exercises overlays drawn above a base widget: which layer gets the cursor, how stacking indices
 * order layers, and how a layer opens another one of its own. The fixture widget forwards its
 * ordinary calls to its base, while its content is laid out, drawn and updated through a separate
 * layer object that the widget hands out on request. Both sides share one state tree, with the
 * base in slot 0 and the content in slot 1. Each test shows nested fixtures in a harness, clicks
 * at chosen points and reads which button's message came out.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/harness.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/space.hpp"

namespace {

using gui::Status;
using M = std::string;

// Fixture: shows `content` in an overlay at a fixed place with a stacking index.
class Popup final : public gui::Widget<M> {
 public:
  Popup(gui::Element<M> base, gui::Element<M> content, gui::Point at, float index)
      : base_(std::move(base)), content_(std::move(content)), at_(at), index_(index) {}

  // Only the base counts towards the size, so the content takes no room in the surrounding layout.
  gui::Sizing size() const override { return base_->size(); }
  void diff(gui::Tree& tree) override {
    // The slots must exist before either is diffed; the other methods rely on this order, 0 for
    // the base and 1 for the content.
    if (tree.children.size() != 2) tree.children.resize(2);
    tree.children[0].diff(base_.widget());
    tree.children[1].diff(content_.widget());
  }
  gui::Node layout(gui::Tree& tree, gui::Renderer& r, const gui::Limits& l) override {
    gui::Node child = base_->layout(tree.child(0), r, l);
    // The size is read before the child is moved into the new node. That node has one child
    // although the tree has two, because the content gets its own layout in the layer.
    const gui::Size s = child.size();
    return gui::Node(s, {std::move(child)});
  }
  void draw(const gui::Tree& tree, gui::Renderer& r, const gui::Theme& t, const gui::Style& s, gui::Layout layout,
            gui::Cursor c, const gui::Rectangle& v) const override {
    base_->draw(tree.child(0), r, t, s, layout.child(0), c, v);
  }
  void update(gui::Tree& tree, const gui::Event& e, gui::Layout layout, gui::Cursor c, gui::Renderer& r,
              gui::Shell<M>& shell, const gui::Rectangle& v) override {
    // Events for the content do not pass through here; they reach it by way of the layer's own
    // update.
    base_->update(tree.child(0), e, layout.child(0), c, r, shell, v);
  }
  gui::mouse::Interaction mouse_interaction(const gui::Tree& tree, gui::Layout layout, gui::Cursor c,
                                            const gui::Rectangle& v, gui::Renderer& r) const override {
    return base_->mouse_interaction(tree.child(0), layout.child(0), c, v, r);
  }
  std::optional<gui::overlay::Element<M>> overlay(gui::Tree& tree, gui::Layout layout, gui::Renderer& r,
                                                  const gui::Rectangle& v, gui::Vector tr) override;

 private:
  class Layer;
  gui::Element<M> base_, content_;
  gui::Point at_;
  float index_;
};

class Popup::Layer final : public gui::Overlay<M> {
 public:
  // Keeps references to the popup and to the content's state slot, so both must outlive the layer
  // and stay in place.
  Layer(Popup& owner, gui::Tree& tree, gui::Point at) : owner_(owner), tree_(tree), at_(at) {}
  gui::Node layout(gui::Renderer& r, gui::Size window) override {
    // The content may grow up to the whole window, whatever the base's size, and is then moved to
    // its place.
    gui::Node n = owner_.content_->layout(tree_, r, gui::Limits{{0, 0}, window});
    n.move_to(at_);
    return n;
  }
  void draw(gui::Renderer& r, const gui::Theme& t, const gui::Style& s, gui::Layout l, gui::Cursor c) const override {
    // The layer's own bounds serve as the viewport, so the base's visible area plays no part.
    owner_.content_->draw(tree_, r, t, s, l, c, l.bounds());
  }
  void update(const gui::Event& e, gui::Layout l, gui::Cursor c, gui::Renderer& r, gui::Shell<M>& shell) override {
    owner_.content_->update(tree_, e, l, c, r, shell, l.bounds());
  }
  gui::mouse::Interaction mouse_interaction(gui::Layout l, gui::Cursor c, gui::Renderer& r) const override {
    return owner_.content_->mouse_interaction(tree_, l, c, l.bounds(), r);
  }
  // The content's own overlays become the layer above this one.
  std::optional<gui::overlay::Element<M>> overlay(gui::Layout l, gui::Renderer& r) override {
    return owner_.content_->overlay(tree_, l, r, l.bounds(), {});
  }
  float index() const override { return owner_.index_; }

 private:
  Popup& owner_;
  gui::Tree& tree_;
  gui::Point at_;
};

std::optional<gui::overlay::Element<M>> Popup::overlay(gui::Tree& tree, gui::Layout layout, gui::Renderer& r,
                                                       const gui::Rectangle& v, gui::Vector tr) {
  std::vector<gui::overlay::Element<M>> found;
  if (auto inner = base_->overlay(tree.child(0), layout.child(0), r, v, tr)) found.push_back(std::move(*inner));
  // The base's overlays go in first and this popup's layer last, which puts it on top when the
  // indices are equal. The translation shifts the fixed place along with the base.
  found.push_back(std::make_unique<Layer>(*this, tree.child(1), at_ + tr));
  return gui::overlay::group(std::move(found));
}

gui::Element<M> button(float w, float h, M message) {
  // Without padding the button is exactly as large as its space, so the tests can work out hits
  // from the given sizes.
  return gui::Button<M>(gui::Space(w, h)).padding(0).on_press(std::move(message));
}

TEST(Overlay, HidesTheCursorFromTheBaseBelowIt) {
  gui::Harness<M> h({300, 200});
  // The popup covers x 50 to 150 and y 50 to 100, so (60, 60) lies over both buttons and (10, 10)
  // over the base alone.
  h.show(Popup(button(300, 200, "base"), button(100, 50, "popup"), {50, 50}, 1));
  h.move_to({60, 60});
  EXPECT_EQ(h.interaction(), gui::mouse::Interaction::Pointer);
  EXPECT_EQ(h.click({60, 60}), Status::Captured);
  EXPECT_EQ(h.take_messages(), std::vector<M>{"popup"});
  // Beside the overlay the base gets the cursor back.
  h.click({10, 10});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"base"});
}

TEST(Overlay, GroupOrdersByIndexAndTheTopOneWins) {
  struct Case {
    const char* name;
    float outer_index, inner_index;
    M expected;
  };
  // The outer popup's overlay comes first in its group; the index decides which is on top.
  const Case cases[] = {
      {"later member on top at equal index", 1, 1, "outer"},
      {"higher index on top", 1, 2, "inner"},
      {"lower index below", 2, 1, "outer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui::Harness<M> h({300, 200});
    h.show(Popup(Popup(button(300, 200, "base"), button(100, 50, "inner"), {50, 50}, c.inner_index),
                 button(100, 50, "outer"), {50, 50}, c.outer_index));
    // Both popups cover the same area, so only the stacking order can decide who gets this click.
    h.click({60, 60});
    // Comparing the whole list also shows that the covered buttons sent nothing.
    EXPECT_EQ(h.take_messages(), std::vector<M>{c.expected});
  }
}

TEST(Overlay, LowerMemberSeesNoCursorWhereAnUpperOneLies) {
  gui::Harness<M> h({300, 200});
  // The lower overlay's button is larger; only its uncovered part reacts.
  h.show(Popup(Popup(button(300, 200, "base"), button(200, 100, "lower"), {0, 0}, 1), button(50, 50, "upper"),
               {0, 0}, 2));
  h.click({10, 10});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"upper"});
  // x 150 is past the upper button's 50 but within the lower one's 200.
  h.click({150, 10});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"lower"});
  h.click({250, 150});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"base"});
}

TEST(Overlay, NestedLayerDrawsAndRoutesAboveItsParent) {
  const auto red = [](const gui::Theme&) {
    gui::container::Style style;
    style.background = gui::Color{1, 0, 0, 1};
    return style;
  };
  gui::Element<M> menu =
      gui::Button<M>(gui::Container<M>(gui::Space(40, 20)).style(red)).padding(0).on_press(M("menu"));
  // A dialog overlay at (50, 50) whose content opens a menu overlay of its own at (60, 60).
  auto dialog = Popup(button(200, 150, "dialog"), std::move(menu), {60, 60}, 1);
  gui::Harness<M> h({300, 200});
  h.show(Popup(button(300, 200, "base"), std::move(dialog), {50, 50}, 1));
  h.move_to({5, 5});
  h.draw();
  // The menu covers x 60 to 100 and y 60 to 80. Its place counts from the window's corner, not
  // from the dialog's at (50, 50).
  EXPECT_EQ(h.renderer().pixel(70, 65), (gui::Color{1, 0, 0, 1}));
  EXPECT_EQ(h.click({70, 65}), Status::Captured);
  EXPECT_EQ(h.take_messages(), std::vector<M>{"menu"});
  // Inside the dialog, which reaches to (250, 200), but outside the menu.
  EXPECT_EQ(h.click({200, 150}), Status::Captured);
  EXPECT_EQ(h.take_messages(), std::vector<M>{"dialog"});
  EXPECT_EQ(h.click({10, 10}), Status::Captured);
  EXPECT_EQ(h.take_messages(), std::vector<M>{"base"});
}

}  // namespace
