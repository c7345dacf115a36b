#pragma once
// Glyph coverage drawn once by cairo and kept, so that text is blended without cairo's set-up
// for each call.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "font_registry.hpp"
#include "raster/cairo.hpp"

namespace gui::raster {

// Sets `face` at `size` on `cr`, the upright face sheared when a slanted style has no face of its own.
void set_font(cairo_t* cr, const font::Face* face, float size, bool slanted);

// One glyph's coverage as cairo draws it, its first pixel `left`, `top` device pixels from
// the whole pixel the glyph's origin rounds to; empty for a glyph without ink.
struct GlyphImage {
  int left = 0, top = 0, width = 0, height = 0;
  int stride = 0;      // bytes a row: the width rounded up to 16, so that rows are added 16 at a time
  std::size_t at = 0;  // where its rows start in the cache's pixels
};

// The glyphs of one face at one size, slant and device scale, as they are first drawn.
struct GlyphSet {
  const font::Face* face = nullptr;
  float size = 0, scale = 0;
  bool slanted = false;
  std::vector<std::uint32_t> slot;  // by glyph id: 1 + index into images, 0 while not drawn
  std::vector<GlyphImage> images;
};

// Glyph coverage for drawing text without cairo's per-call set-up, bounded in size.
struct GlyphCache {
  static constexpr std::size_t max_pixels = std::size_t(4) << 20, max_sets = 48, max_glyph_id = 1 << 16;
  std::vector<GlyphSet> sets;
  std::vector<std::uint8_t> pixels;
  std::size_t drawn = 0;      // glyphs drawn since the process started
  std::vector<float> scales;  // the device scales renderers were made for, each once
  // Held while a renderer draws from the cache or adds to it.
  std::mutex mutex;

  // The cache of the process: coverage depends only on the face, size, slant and scale, so
  // every window's renderer blends what any of them has drawn.
  static GlyphCache& shared();

  // Forgets everything once the cache has grown past its bounds.
  void bound() {
    if (pixels.size() <= max_pixels && sets.size() <= max_sets) return;
    sets.clear();
    pixels.clear();
  }

  GlyphSet& set(const font::Face* face, float size, float scale, bool slanted) {
    for (GlyphSet& s : sets)
      if (s.face == face && s.size == size && s.scale == scale && s.slanted == slanted) return s;
    GlyphSet& s = sets.emplace_back();
    s.face = face, s.size = size, s.scale = scale, s.slanted = slanted;
    return s;
  }

  // The coverage of glyph `id`, drawn by cairo alone onto an A8 surface the first time.
  const GlyphImage* image(GlyphSet& set, unsigned id) {
    if (id >= max_glyph_id) return nullptr;
    if (id >= set.slot.size()) set.slot.resize(id + 1);
    if (set.slot[id] == 0) {
      ++drawn;
      set.images.push_back(rasterise(set, id));
      set.slot[id] = std::uint32_t(set.images.size());
    }
    return &set.images[set.slot[id] - 1];
  }

  // Draws the glyphs of `characters` that the set's face has, ahead of the texts that show them.
  void prepare(GlyphSet& set, std::u32string_view characters) {
    for (const char32_t c : characters) {
      hb_codepoint_t id = 0;
      if (hb_font_get_nominal_glyph(set.face->hb, c, &id)) image(set, id);
    }
  }

  // Whether text in `face` at `size` times `scale` device pixels may be drawn from the cache.
  static bool holds(const font::Face* face, float size, float scale) {
    return !FT_HAS_COLOR(face->ft) && size * scale <= 256;
  }

  // Draws the glyph into a square room of several times its size around its origin; when the
  // ink reaches the room's edge, again in a larger one. Keeps the pixels inside the ink's box.
  GlyphImage rasterise(const GlyphSet& set, unsigned id);
};

}  // namespace gui::raster
