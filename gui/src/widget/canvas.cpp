/*
 * Records canvas drawings as command lists and plays them back on a renderer. The cache wraps a
 * finished drawing in a single layer command, whose paint function replays the recorded commands
 * when the layer is painted.
 */
#include "gui/widget/canvas.hpp"

namespace gui::canvas {

Geometry Cache::draw(Size size, const std::function<void(Frame&)>& draw_fn) const {
  // Size is the only key compared here: a different draw_fn at the same size still gets the stored
  // geometry.
  if (geometry_ && size_ == size) return geometry_;
  Frame frame;
  draw_fn(frame);
  auto layer = std::make_shared<Layer>();
  layer->size = size;
  layer->paint = [drawing = std::move(frame).into_geometry()](Renderer& renderer) { replay(renderer, drawing, {}); };
  geometry_ = std::make_shared<const std::vector<Command>>(std::vector<Command>{DrawLayer{std::move(layer)}});
  size_ = size;
  return geometry_;
}

void replay(Renderer& renderer, const Geometry& geometry, Point origin) {
  if (!geometry) return;
  // Commands keep their own coordinates; the translation moves them to the origin and must be
  // ended after the loop.
  renderer.start_translation({origin.x, origin.y});
  for (const auto& command : *geometry) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, FillPath>) {
            renderer.fill_path(c.path, c.background);
          } else if constexpr (std::is_same_v<T, StrokePath>) {
            renderer.stroke_path(c.path, c.stroke);
          } else if constexpr (std::is_same_v<T, FillText>) {
            TextBlock block;
            block.content = c.text.content;
            block.size = c.text.size;
            block.line_height = c.text.line_height;
            block.font = c.text.font;
            block.wrapping = Wrapping::None;
            const Size m = renderer.measure(block);
            Point at = c.text.position;
            // The position is an anchor: text 40 wide centred on x = 100 starts at 80, and
            // end-aligned at 60.
            if (c.text.horizontal == Alignment::Center) at.x -= m.width / 2;
            if (c.text.horizontal == Alignment::End) at.x -= m.width;
            if (c.text.vertical == Alignment::Center) at.y -= m.height / 2;
            if (c.text.vertical == Alignment::End) at.y -= m.height;
            block.bounds = m;
            // The huge clip rectangle leaves text effectively unclipped here.
            renderer.fill_text(block, at, c.text.color, {-1e9f, -1e9f, 2e9f, 2e9f});
          } else {
            renderer.draw_layer(c.layer, {});
          }
        },
        command);
  }
  renderer.end_translation();
}

}  // namespace gui::canvas
