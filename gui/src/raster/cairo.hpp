#pragma once
// Owning handles of cairo objects, and the drawing steps the renderer shares: rounded
// rectangles, colours and gradients, and paths.

#include <cairo.h>

#include <memory>

#include "gui/renderer.hpp"

namespace gui::raster {

template <auto destroy>
struct Destroy {
  template <class T>
  void operator()(T* p) const {
    destroy(p);
  }
};
using Surface = std::unique_ptr<cairo_surface_t, Destroy<cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Destroy<cairo_destroy>>;
using Pattern = std::unique_ptr<cairo_pattern_t, Destroy<cairo_pattern_destroy>>;
using RectangleList = std::unique_ptr<cairo_rectangle_list_t, Destroy<cairo_rectangle_list_destroy>>;

// Adds the outline of `r` with its corners rounded, each radius at most half the shorter side.
void rounded_rectangle(cairo_t* cr, Rectangle r, Radius rad);
void set_color(cairo_t* cr, Color c);
// A colour, or a linear gradient across `bounds`, as the source.
void set_background(cairo_t* cr, const Background& background, Rectangle bounds);
// The box of the current path.
Rectangle path_extents(cairo_t* cr);
// Makes `path` the current path.
void trace(cairo_t* cr, const Path& path);

}  // namespace gui::raster
