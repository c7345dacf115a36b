#pragma once
// A canvas: a program with its own state per canvas that draws recorded geometry; geometry
// caches keep one drawing per canvas size, as pixels, until cleared.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/widget.hpp"

namespace gui::canvas {

// Text drawn as filled glyph outlines at a point, which the alignments place at the start,
// centre or end of the text's laid-out box (lines of `line_height` times `size`, no width limit).
struct Text {
  std::string content;
  Point position;
  Color color = white;
  float size = 16;
  Font font{};
  Alignment horizontal = Alignment::Start;
  Alignment vertical = Alignment::Start;
  float line_height = 1.3f;  // relative to size
};

struct FillPath { Path path; Background background; };
struct StrokePath { Path path; Stroke stroke; };
struct FillText { Text text; };
struct DrawLayer { std::shared_ptr<const Layer> layer; };
using Command = std::variant<FillPath, StrokePath, FillText, DrawLayer>;

// A recorded drawing, cheap to copy.
using Geometry = std::shared_ptr<const std::vector<Command>>;

// Records drawing commands in canvas coordinates.
class Frame {
 public:
  void fill(Path path, Background background) {
    commands_.emplace_back(std::in_place_type<FillPath>, std::move(path), std::move(background));
  }
  void stroke(Path path, Stroke stroke) { commands_.emplace_back(std::in_place_type<StrokePath>, std::move(path), stroke); }
  void fill_text(Text text) { commands_.emplace_back(std::in_place_type<FillText>, std::move(text)); }
  Geometry into_geometry() && { return std::make_shared<const std::vector<Command>>(std::move(commands_)); }

 private:
  std::vector<Command> commands_;
};

// Keeps the last drawing made for one size as a layer that the renderer rasterises once (at
// the window's scale) and blits after that; clear() makes the next draw rebuild it.
class Cache {
 public:
  Geometry draw(Size size, const std::function<void(Frame&)>& draw_fn) const;
  void clear() const { geometry_.reset(); }

 private:
  mutable Geometry geometry_;
  mutable Size size_;
};

// Plays a geometry back with its origin at `origin`.
void replay(Renderer& renderer, const Geometry& geometry, Point origin);

// What a program's update asks for.
template <class Message>
struct Action {
  std::optional<Message> message;
  bool capture = false;
  bool redraw = false;                           // another frame as soon as possible
  std::optional<Clock::time_point> redraw_at;    // or at this time
};

template <class P, class Message>
concept Program = requires(const P& p, typename P::State& s, const typename P::State& cs, const Event& e,
                           const Rectangle& b, Cursor c, Renderer& r, const Theme& t) {
  typename P::State;
  { p.update(s, e, b, c) } -> std::convertible_to<Action<Message>>;
  { p.draw(cs, r, t, b, c) } -> std::convertible_to<std::vector<Geometry>>;
};

}  // namespace gui::canvas

namespace gui {

template <class Message, class P>
  requires canvas::Program<P, Message>
class Canvas final : public Widget<Message> {
 public:
  explicit Canvas(P program) : program_(std::move(program)) {}

  Sizing size() const override { return {Length::fill(), Length::fill()}; }
  Tag tag() const override { return Tag::of<typename P::State>(); }
  State state() const override { return State::make<typename P::State>(); }
  Node layout(Tree&, Renderer&, const Limits& limits) override {
    return Node(limits.resolve(Length::fill(), Length::fill(), {}));
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const Rectangle b = layout.bounds();
    const Rectangle clip = b.intersection(viewport);
    if (clip.width <= 0 || clip.height <= 0) return;
    const auto& st = tree.state.downcast<typename P::State>();
    renderer.start_layer(clip, 1);
    for (const auto& g : program_.draw(st, renderer, theme, b, cursor)) canvas::replay(renderer, g, b.position());
    renderer.end_layer();
  }
  void operate(Tree& tree, Layout layout, Renderer&, Operation& operation) override {
    operation.custom(CustomState(tree.state.downcast<typename P::State>()), nullptr, layout.bounds());
  }
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer&, Shell<Message>& shell,
              const Rectangle&) override {
    auto& st = tree.state.downcast<typename P::State>();
    canvas::Action<Message> action = program_.update(st, event, layout.bounds(), cursor);
    if (action.message) shell.publish(std::move(*action.message));
    if (action.capture) shell.capture_event();
    if (action.redraw) shell.request_redraw();
    if (action.redraw_at) shell.request_redraw_at(*action.redraw_at);
  }
  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle&,
                                       Renderer&) const override {
    if constexpr (requires { program_.mouse_interaction(tree.state.downcast<typename P::State>(), layout.bounds(), cursor); }) {
      return program_.mouse_interaction(tree.state.downcast<typename P::State>(), layout.bounds(), cursor);
    } else {
      return mouse::Interaction::None;
    }
  }

 private:
  P program_;
};

}  // namespace gui
