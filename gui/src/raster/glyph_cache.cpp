/*
 * Draws a glyph onto a scratch A8 surface, finds the box of its ink and appends that box's rows to
 * the pixel store the cached glyphs share. Nothing here takes the cache's mutex, so the caller
 * must hold it.
 */
#include "raster/glyph_cache.hpp"

#include <algorithm>
#include <cmath>

#include "raster/blend.hpp"

namespace gui::raster {

void set_font(cairo_t* cr, const font::Face* face, float size, bool slanted) {
  cairo_set_font_face(cr, face->cairo);
  cairo_set_font_size(cr, size);
  if (slanted) {
    cairo_matrix_t slant;
    // With y growing downwards, the negative shear moves a point one em above the baseline right
    // by a fifth of the size.
    cairo_matrix_init(&slant, size, 0, -0.2 * size, size, 0, 0);
    cairo_set_font_matrix(cr, &slant);
  }
}

GlyphCache& GlyphCache::shared() {
  static GlyphCache cache;
  return cache;
}

GlyphImage GlyphCache::rasterise(const GlyphSet& set, unsigned id) {
  // Size 16 at scale 2 starts with a room of 104 pixels a side.
  for (int side = int(std::ceil(3 * set.size * set.scale)) + 8;; side *= 2) {
    const Surface room(cairo_image_surface_create(CAIRO_FORMAT_A8, side, side));
    cairo_surface_set_device_scale(room.get(), set.scale, set.scale);
    const int ox = side / 3, oy = side * 2 / 3;
    {
      const Context cr(cairo_create(room.get()));
      set_font(cr.get(), set.face, set.size, set.slanted);
      // The device scale multiplies these positions again, so dividing first puts the origin
      // exactly on pixel (ox, oy).
      const cairo_glyph_t glyph{id, ox / double(set.scale), oy / double(set.scale)};
      cairo_show_glyphs(cr.get(), &glyph, 1);
    }
    cairo_surface_flush(room.get());
    const unsigned char* data = cairo_image_surface_get_data(room.get());
    const int stride = cairo_image_surface_get_stride(room.get());
    Box ink{side, side, 0, 0};
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if (data[y * stride + x]) ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
    const bool cut = !ink.empty() && (ink.left == 0 || ink.top == 0 || ink.right == side || ink.bottom == side);
    // From 4096 pixels a side on, cut ink is kept as it is, which ends the doubling.
    if (cut && side < 4096) continue;
    GlyphImage out;
    if (!ink.empty()) {
      const int width = ink.right - ink.left, padded = (width + 15) / 16 * 16;
      // The start is an offset taken before the rows are appended, since growing the vector may
      // move its storage.
      out = {ink.left - ox, ink.top - oy, width, ink.bottom - ink.top, padded, pixels.size()};
      for (int y = ink.top; y < ink.bottom; ++y) {
        pixels.insert(pixels.end(), data + y * stride + ink.left, data + y * stride + ink.right);
        pixels.insert(pixels.end(), std::size_t(padded - width), 0);
      }
    }
    return out;
  }
}

}  // namespace gui::raster
