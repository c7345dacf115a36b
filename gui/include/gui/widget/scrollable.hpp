/*
 * Shows content taller than its box through a clipped window that scrolls vertically. The central
 * value is the offset in the tree's state: wheel, rail press and drag change it in update, and
 * content_layout turns it into an upward shift that draw, operate, update, mouse_interaction and
 * overlay all use, so what is painted and what is hit stay in step. The rail and scroller are
 * derived from the same offset. While the scroller is dragged or the cursor is on the rail, the
 * content gets no events.
 */
#pragma once
// A vertical scrolling area with a rail and a draggable scroller.

#include <algorithm>
#include <optional>
#include <string>

#include "gui/widget.hpp"

namespace gui {

namespace scrollable {

// With End, offset 0 is the bottom, so content that grows stays scrolled to its end.
enum class Anchor { Start, End };

// The rail's look along the side: its width, margin, the scroller's width and the anchor.
struct Scrollbar {
  float width = 10;
  float margin = 0;
  float scroller_width = 10;
  Anchor anchor = Anchor::Start;
};

struct State {
  float offset = 0;                   // pixels scrolled from the anchored edge
  std::optional<float> grab;          // cursor offset within the scroller while dragging
};

// Pixels per wheel line.
inline constexpr float line_height = 60;

// Where the rail and the scroller are, if the content overflows.
struct Geometry {
  Rectangle rail, scroller;
  float max_offset = 0;
};
std::optional<Geometry> geometry(const Rectangle& bounds, float content_height, float offset, const Scrollbar& bar);

}  // namespace scrollable

template <class Message>
class Scrollable final : public Widget<Message> {
 public:
  explicit Scrollable(Element<Message> content) : content_(std::move(content)) {}

  Scrollable&& width(Length l) && { sizing_.width = l; return std::move(*this); }
  Scrollable&& height(Length l) && { sizing_.height = l; return std::move(*this); }
  Scrollable&& scrollbar(scrollable::Scrollbar b) && { bar_ = b; return std::move(*this); }
  Scrollable&& style(scrollable::StyleFn f) && { style_ = std::move(f); return std::move(*this); }

  Sizing size() const override { return sizing_; }
  Tag tag() const override { return Tag::of<scrollable::State>(); }
  State state() const override { return State::make<scrollable::State>(); }
  void diff(Tree& tree) override { diff_one(tree, content_); }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    const Limits l = limits.width(sizing_.width).height(sizing_.height);
    // The gutter is taken off whether or not the content overflows, so the content does not rewrap
    // when the rail appears. With width 10, margin 2 and 300 px available, the content gets 286.
    const float gutter = bar_.width + 2 * bar_.margin;
    // The practically unbounded height lets the content take its full height, which scrolling is
    // then measured against.
    Limits inner{{0, 0}, {std::max(0.0f, l.max.width - gutter), 1e9f}};
    Node child = lay_out(content_.widget(), tree.child(0), renderer, inner);
    const Size c = child.size();
    // As wide as content of fixed width needs; as high as the limits allow, the rest scrolls.
    const Size wide = l.enclose(sizing_.width, sizing_.height, {c.width + gutter, c.height});
    return Node::around({wide.width, l.resolve(sizing_.width, sizing_.height, c).height}, std::move(child));
  }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const auto& st = tree.state.downcast<scrollable::State>();
    const Rectangle b = layout.bounds();
    const float content_h = layout.node().children[0].bounds.height;
    const auto geo = scrollable::geometry(b, content_h, st.offset, bar_);
    const auto status = st.grab ? scrollable::Status::Dragged
                        : cursor.is_over(b) ? scrollable::Status::Hovered : scrollable::Status::Active;
    const auto& fn = style_ ? style_ : theme.defaults.scrollable;
    const scrollable::Style s = fn ? fn(theme, status) : scrollable::Style{};
    if (s.container.background || s.container.border.width > 0)
      renderer.fill_quad(Quad{b, s.container.border, s.container.shadow, s.container.snap},
                         s.container.background.value_or(Background{transparent}));
    Style inner = style;
    if (s.container.text_color) inner.text_color = *s.container.text_color;
    const Rectangle clip = b.intersection(viewport);
    if (clip.width > 0 && clip.height > 0) {
      renderer.start_layer(clip, 1);
      // Content scrolled out of the box can lie under a cursor outside it; an empty cursor keeps
      // it from looking hovered.
      const Cursor inner_cursor = cursor.is_over(b) ? cursor : Cursor{};
      content_->draw(tree.child(0), renderer, theme, inner, content_layout(tree, layout), inner_cursor, clip);
      renderer.end_layer();
    }
    if (geo) {
      const auto& rail = s.vertical_rail;
      if (rail.background || rail.border.width > 0)
        renderer.fill_quad(Quad{geo->rail, rail.border, {}, true}, rail.background.value_or(Background{transparent}));
      renderer.fill_quad(Quad{geo->scroller, rail.scroller.border, {}, true}, rail.scroller.background);
    }
  }

  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    auto& st = tree.state.downcast<scrollable::State>();
    operation.scrollable(nullptr, layout.bounds(), st.offset);
    operation.container(nullptr, layout.bounds(), [&](Operation& op) {
      content_->operate(tree.child(0), content_layout(tree, layout), renderer, op);
    });
  }

  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    auto& st = tree.state.downcast<scrollable::State>();
    const Rectangle b = layout.bounds();
    const float content_h = layout.node().children[0].bounds.height;
    const auto geo = scrollable::geometry(b, content_h, st.offset, bar_);
    const float max_offset = geo ? geo->max_offset : 0;
    // Content or box may have changed size since the last event: an offset of 600 with 400 left to
    // scroll comes down to 400, and without overflow it becomes 0.
    st.offset = std::clamp(st.offset, 0.0f, max_offset);
    const bool over_rail = geo && cursor.is_over(geo->rail);

    // The content goes first, so a nested scrollable that captures the event keeps it from moving
    // this one. During a drag the content gets nothing, even when the cursor strays over it.
    if (!st.grab && !over_rail) {
      const Cursor inner = cursor.is_over(b) ? cursor : Cursor{};
      content_->update(tree.child(0), event, content_layout(tree, layout), inner, renderer, shell,
                       b.intersection(viewport));
      if (shell.is_event_captured()) return;
    }

    if (auto* w = event_as<mouse::WheelScrolled>(event)) {
      if (!cursor.is_over(b) || !geo) return;
      const float dy = w->unit == mouse::WheelScrolled::Unit::Lines ? w->y * scrollable::line_height : w->y;
      // A positive wheel y moves towards the top. Anchored at the start, a wheel step of -1 line
      // adds 60 to the offset; anchored at the end the same step takes 60 off, since the offset
      // counts from the bottom.
      const float sign = bar_.anchor == scrollable::Anchor::Start ? 1.0f : -1.0f;
      st.offset = std::clamp(st.offset - sign * dy, 0.0f, max_offset);
      shell.request_redraw();
      shell.capture_event();
    } else if (auto* p = event_as<mouse::ButtonPressed>(event); p && p->button == mouse::Button::left()) {
      if (!over_rail) return;
      const float y = cursor.position()->y;
      if (!geo->scroller.contains(*cursor.position())) {
        // A press on the rail centres the scroller under the cursor.
        set_scroller_top(st, *geo, y - geo->scroller.height / 2);
      }
      // Worked out again because the press may just have moved the scroller; the old geometry
      // would make it jump on the first move. For a 40 px scroller centred at y 100, the top is 80
      // and the grab is 20.
      const auto moved = scrollable::geometry(b, content_h, st.offset, bar_);
      st.grab = y - moved->scroller.y;
      shell.request_redraw();
      shell.capture_event();
    } else if (auto* m = event_as<mouse::CursorMoved>(event); m && st.grab && geo) {
      set_scroller_top(st, *geo, m->position.y - *st.grab);
      shell.request_redraw();
      shell.capture_event();
    } else if (auto* r = event_as<mouse::ButtonReleased>(event); r && st.grab && r->button == mouse::Button::left()) {
      // A left release ends the drag wherever the cursor is, even if the content has meanwhile
      // shrunk and no scroller is left.
      st.grab.reset();
      shell.capture_event();
    }
  }

  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    const auto& st = tree.state.downcast<scrollable::State>();
    const Rectangle b = layout.bounds();
    const float content_h = layout.node().children[0].bounds.height;
    const auto geo = scrollable::geometry(b, content_h, st.offset, bar_);
    if (st.grab) return mouse::Interaction::Grabbing;
    // Idle rather than None, so a Stack treats the rail as covering the layers below.
    if (geo && cursor.is_over(geo->rail)) return mouse::Interaction::Idle;
    const Cursor inner = cursor.is_over(b) ? cursor : Cursor{};
    return content_->mouse_interaction(tree.child(0), content_layout(tree, layout), inner, b.intersection(viewport),
                                       renderer);
  }

  std::optional<overlay::Element<Message>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation) override {
    return content_->overlay(tree.child(0), content_layout(tree, layout), renderer, viewport, translation);
  }

 private:
  // How far the content is moved up: the offset from the top, or from the bottom when anchored at the end.
  float shown_shift(float offset, const Rectangle& b, float content_h) const {
    const float max_offset = std::max(0.0f, content_h - b.height);
    // Anchored at the end with content 1000 high in a box of 400, offset 0 shifts by 600 and shows
    // the bottom; offset 600 shows the top.
    return bar_.anchor == scrollable::Anchor::Start ? offset : max_offset - offset;
  }
  float shift(const Tree& tree, Layout layout) const {
    const auto& st = tree.state.downcast<scrollable::State>();
    const Rectangle b = layout.bounds();
    const float content_h = layout.node().children[0].bounds.height;
    const float max_offset = std::max(0.0f, content_h - b.height);
    // Clamped here too, because a new layout can shrink the content before the next update
    // corrects the stored offset.
    return shown_shift(std::clamp(st.offset, 0.0f, max_offset), b, content_h);
  }
  Layout content_layout(const Tree& tree, Layout layout) const {
    const Rectangle b = layout.bounds();
    return Layout(layout.node().children[0], Vector{b.x, b.y - shift(tree, layout)});
  }
  void set_scroller_top(scrollable::State& st, const scrollable::Geometry& geo, float top) const {
    const float travel = geo.rail.height - geo.scroller.height;
    // A scroller as tall as the rail has no travel; fraction 0 avoids dividing by zero. Rail 200,
    // scroller 50 and max_offset 600 leave 150 px of travel, so a top 30 px down the rail gives
    // 0.2, or 120 px from the top: offset 120 from the start, 480 from the end.
    const float fraction = travel > 0 ? std::clamp((top - geo.rail.y) / travel, 0.0f, 1.0f) : 0;
    const float from_top = fraction * geo.max_offset;
    st.offset = bar_.anchor == scrollable::Anchor::Start ? from_top : geo.max_offset - from_top;
  }

  Element<Message> content_;
  Sizing sizing_{};
  scrollable::Scrollbar bar_{};
  scrollable::StyleFn style_;
};

}  // namespace gui
