/*
 * Turns the program's geometry and paint values into cairo calls on a context the caller owns. The
 * path helpers build the current path and the colour helpers set the source; neither fills nor
 * strokes, so the caller does that last. Tracing a path discards the one before it, while a
 * rounded rectangle is added to what is there.
 */
#include "raster/cairo.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

namespace gui::raster {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

}  // namespace

void rounded_rectangle(cairo_t* cr, Rectangle r, Radius rad) {
  const float limit = std::min(r.width, r.height) / 2;
  const float tl = std::clamp(rad.top_left, 0.0f, limit), tr = std::clamp(rad.top_right, 0.0f, limit);
  const float br = std::clamp(rad.bottom_right, 0.0f, limit), bl = std::clamp(rad.bottom_left, 0.0f, limit);
  // Without a new sub-path, cairo would draw a line from the current point to the first arc.
  cairo_new_sub_path(cr);
  // cairo joins each arc to the one before with a straight line, which makes the edges, clockwise
  // from the top right.
  cairo_arc(cr, r.x + r.width - tr, r.y + tr, tr, -pi / 2, 0);
  cairo_arc(cr, r.x + r.width - br, r.y + r.height - br, br, 0, pi / 2);
  cairo_arc(cr, r.x + bl, r.y + r.height - bl, bl, pi / 2, pi);
  cairo_arc(cr, r.x + tl, r.y + tl, tl, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void set_color(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void set_background(cairo_t* cr, const Background& background, Rectangle bounds) {
  if (auto* c = std::get_if<Color>(&background)) {
    set_color(cr, *c);
    return;
  }
  const auto& g = std::get<Gradient>(background);
  const float dx = std::cos(g.angle), dy = std::sin(g.angle);
  // Half the box's extent along the gradient's direction: 200 by 100 gives 100 at angle 0 and 50
  // at a quarter turn.
  const float half = std::abs(bounds.width / 2 * dx) + std::abs(bounds.height / 2 * dy);
  const Point c = bounds.center();
  const Pattern p(cairo_pattern_create_linear(c.x - dx * half, c.y - dy * half, c.x + dx * half, c.y + dy * half));
  for (const auto& s : g.stops)
    cairo_pattern_add_color_stop_rgba(p.get(), s.offset, s.color.r, s.color.g, s.color.b, s.color.a);
  // The context takes its own reference, so the handle may release the pattern on return.
  cairo_set_source(cr, p.get());
}

Rectangle path_extents(cairo_t* cr) {
  double x1, y1, x2, y2;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  return {float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
}

void trace(cairo_t* cr, const Path& path) {
  cairo_new_path(cr);
  for (const auto& s : path.segments()) {
    std::visit(
        [cr](const auto& seg) {
          using T = std::decay_t<decltype(seg)>;
          if constexpr (std::is_same_v<T, Path::MoveTo>) cairo_move_to(cr, seg.p.x, seg.p.y);
          else if constexpr (std::is_same_v<T, Path::LineTo>) cairo_line_to(cr, seg.p.x, seg.p.y);
          else if constexpr (std::is_same_v<T, Path::Arc>) {
            // cairo_arc raises an end below its start by full turns, so a falling angle needs the
            // negative form.
            if (seg.end >= seg.start) cairo_arc(cr, seg.center.x, seg.center.y, seg.radius, seg.start, seg.end);
            else cairo_arc_negative(cr, seg.center.x, seg.center.y, seg.radius, seg.start, seg.end);
          } else cairo_close_path(cr);
        },
        s);
  }
}


}  // namespace gui::raster
