#pragma once
// The loaded faces behind gui::font, shared with the renderer.

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "gui/renderer.hpp"

namespace gui::font {

struct Face {
  std::vector<std::uint8_t> owned;  // empty for bytes that live for the whole process
  std::span<const std::uint8_t> bytes;
  Font font;
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  cairo_font_face_t* cairo = nullptr;
  float upem = 1000;
  float ascender = 0.8f, descender = 0.2f;  // per unit of size
};

struct Registry {
  static Registry& get();
  Registry();
  ~Registry();
  // The face for `font`: same family, then the same style and stretch, then the nearest
  // weight; the default family when empty.
  const Face* find(const Font& font) const;

  mutable std::mutex mutex;
  FT_Library library = nullptr;
  std::vector<std::unique_ptr<Face>> faces;
  // Counts the faces added, so that a renderer knows when the faces it found may change.
  std::atomic<std::size_t> generation = 0;
};

}  // namespace gui::font
