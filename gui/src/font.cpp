/*
 * Turns font bytes into faces usable by FreeType, HarfBuzz and cairo, and picks among them by
 * description. load() and load_static() differ only in who owns the bytes; both go through add(),
 * which fills in the metadata and appends to the shared registry under its mutex. find() takes the
 * same mutex.
 */
#include "gui/font.hpp"

#include "font_registry.hpp"

#include <hb-ot.h>
#include FT_TRUETYPE_TABLES_H

namespace gui::font {

std::string_view text(Error error) {
  switch (error) {
    case Error::Unreadable: return "the font data cannot be read";
    case Error::NoFamily: return "the font has no family name";
  }
  return "";
}

Registry& Registry::get() {
  static Registry registry;
  return registry;
}

Registry::Registry() { FT_Init_FreeType(&library); }

Registry::~Registry() {
  // The cairo face draws through the FreeType face, so it is released first; the library goes last
  // because the faces belong to it.
  for (auto& f : faces) {
    cairo_font_face_destroy(f->cairo);
    hb_font_destroy(f->hb);
    FT_Done_Face(f->ft);
  }
  FT_Done_FreeType(library);
}

// Returns null only when no face is loaded; an unknown family falls back to the first face. Faces
// are held by pointer, so the result stays valid when the list grows.
const Face* Registry::find(const Font& font) const {
  std::lock_guard lock(mutex);
  if (faces.empty()) return nullptr;
  const std::string& family = font.family.empty() ? faces.front()->font.family : font.family;
  const Face* best = nullptr;
  int best_distance = 0;
  for (auto& f : faces) {
    if (f->font.family != family) continue;
    // A style or stretch mismatch outweighs any weight difference.
    const int d = (f->font.style != font.style ? 100000 : 0) +
                  1000 * std::abs(int(f->font.stretch) - int(font.stretch)) +
                  std::abs(int(f->font.weight) - int(font.weight));
    // The strict comparison lets the face loaded earlier win a tie. For a normal 700 request, a
    // normal 400 face scores 300 and an italic 700 face 100000, so the first is chosen.
    if (!best || d < best_distance) best = f.get(), best_distance = d;
  }
  return best ? best : faces.front().get();
}

namespace {

Stretch stretch_of(FT_Face ft) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (!os2 || os2->usWidthClass < 1 || os2->usWidthClass > 9) return Stretch::Normal;
  return Stretch(os2->usWidthClass);
}

FontStyle style_of(FT_Face ft) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  // The oblique bit is defined only from table version 4 on, and is tested first because such a
  // face may also carry the italic flag.
  if (os2 && os2->version >= 4 && (os2->fsSelection & (1u << 9))) return FontStyle::Oblique;
  return (ft->style_flags & FT_STYLE_FLAG_ITALIC) ? FontStyle::Italic : FontStyle::Normal;
}

base::expected<Font, Error> add(std::unique_ptr<Face> face) {
  auto& r = Registry::get();
  // Also guards the FreeType library, which must not create faces from two threads at once.
  std::lock_guard lock(r.mutex);
  if (face->bytes.empty() ||
      FT_New_Memory_Face(r.library, face->bytes.data(), FT_Long(face->bytes.size()), 0, &face->ft) != 0)
    return base::unexpected(Error::Unreadable);
  if (!face->ft->family_name) {
    FT_Done_Face(face->ft);
    return base::unexpected(Error::NoFamily);
  }
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes.data()), unsigned(face->bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hface = hb_face_create(blob, 0);
  // HarfBuzz objects hold references to what they are built from, so the local references to the
  // blob and the face can be dropped at once.
  hb_blob_destroy(blob);
  face->upem = float(hb_face_get_upem(hface));
  face->hb = hb_font_create(hface);
  hb_face_destroy(hface);
  hb_ot_font_set_funcs(face->hb);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(face->hb, &extents);
  face->ascender = float(extents.ascender) / face->upem;
  // HarfBuzz gives the descender as negative below the baseline; -200 at 1000 units per em is
  // stored as 0.2.
  face->descender = float(-extents.descender) / face->upem;
  const float weight = hb_style_get_value(face->hb, HB_STYLE_TAG_WEIGHT);
  face->font.family = face->ft->family_name;
  face->font.weight = Weight(int(weight > 0 ? weight : 400));
  face->font.stretch = stretch_of(face->ft);
  face->font.style = style_of(face->ft);
  face->cairo = cairo_ft_font_face_create_for_ft_face(face->ft, 0);
  Font result = face->font;
  r.faces.push_back(std::move(face));
  // Raised after the face is in the list, so a reader that sees the new count can find the face.
  r.generation.fetch_add(1, std::memory_order_release);
  return result;
}

}  // namespace

base::expected<Font, Error> load(std::vector<std::uint8_t> bytes) {
  auto face = std::make_unique<Face>();
  face->owned = std::move(bytes);
  // The span points into the vector owned by the same Face. FreeType and HarfBuzz read these bytes
  // in place, so they must neither move nor change while the face exists.
  face->bytes = face->owned;
  return add(std::move(face));
}

base::expected<Font, Error> load_static(std::span<const std::uint8_t> bytes) {
  auto face = std::make_unique<Face>();
  face->bytes = bytes;
  return add(std::move(face));
}

}  // namespace gui::font
