#include "gui/raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

#include "font_registry.hpp"
#include "raster/blend.hpp"
#include "raster/cairo.hpp"
#include "raster/glyph_cache.hpp"
#include "raster/shadow.hpp"
#include "raster/text_layout.hpp"

namespace gui::raster {

namespace {

std::size_t utf8_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The registered face for a font; an empty family means the default font's family.
const font::Face* find_face(const Font& font, const Font& default_font) {
  Font f = font;
  if (f.family.empty()) f.family = default_font.family;
  return font::Registry::get().find(f);
}

// The default font and size renderers were last set to, which a `Shaper` measures with.
struct Defaults {
  std::mutex mutex;
  Font font{};
  float size = 16;

  static Defaults& get() {
    static Defaults d;
    return d;
  }
};

// Whether a block in `face` is drawn from the upright face sheared: no slanted face registered.
bool sheared(const TextBlock& block, const font::Face* face) {
  return block.font.style != FontStyle::Normal && face->font.style == FontStyle::Normal;
}

}  // namespace

struct Renderer::Impl {
  Surface surface;
  Context cr;
  Size logical;
  float scale = 1;
  Font default_font{};
  float default_size = 16;
  std::vector<float> layer_opacity;
  TextLayout text;
  std::vector<cairo_glyph_t> glyphs;  // the glyphs of the line being drawn, kept for their room
  // Blurred shadow masks of this frame and of the previous one, keyed by shape and blur.
  std::unordered_map<std::string, Surface> shadows, previous_shadows;
  // Coverage masks of small rounded quads (pills, badges), by size, corners and the quarter
  // pixel they start at: filled once, then each such quad is one masked fill.
  using MaskKey = std::array<float, 8>;
  struct MaskKeyHash {
    std::size_t operator()(const MaskKey& k) const {
      return std::hash<std::string_view>{}({reinterpret_cast<const char*>(k.data()), sizeof k});
    }
  };
  std::unordered_map<MaskKey, Surface, MaskKeyHash> masks;

  // The surface's pixel at user point (x, y): cairo's device space is still in logical units.
  void to_pixels(double& x, double& y) const {
    cairo_user_to_device(cr.get(), &x, &y);
    x *= scale;
    y *= scale;
  }

  // The clip as whole device pixels within the surface, into `clip_boxes`. False when the
  // drawing goes to a group, uses another operator than over, or is clipped by other than
  // whole-pixel rectangles: then only cairo draws it as it should. The boxes are found again
  // only after the clip changed (`clip_epoch`), as they do not move with translations.
  std::vector<Box> clip_boxes;
  std::uint64_t clip_epoch = 0, boxes_epoch = ~std::uint64_t(0);
  bool boxes_whole = false;
  bool whole_pixel_clip() {
    if (cairo_get_group_target(cr.get()) != surface.get() || cairo_get_operator(cr.get()) != CAIRO_OPERATOR_OVER) return false;
    if (boxes_epoch == clip_epoch) return boxes_whole;
    boxes_epoch = clip_epoch;
    const RectangleList clip(cairo_copy_clip_rectangle_list(cr.get()));
    boxes_whole = clip->status == CAIRO_STATUS_SUCCESS;
    clip_boxes.clear();
    const Box all{0, 0, cairo_image_surface_get_width(surface.get()), cairo_image_surface_get_height(surface.get())};
    for (int i = 0; boxes_whole && i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
      to_pixels(x0, y0);
      to_pixels(x1, y1);
      const Box b = Box{int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1))} & all;
      if (!b.empty()) clip_boxes.push_back(b);
    }
    return boxes_whole;
  }

  // Blends `src` through the A8 `mask` of `width` x `height` placed at device pixel (px, py)
  // into the surface within the clip boxes and `limit`.
  void blend_within(const std::uint8_t* mask, int stride, int px, int py, int width, int height, std::uint32_t src,
                    Box limit) {
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    const int pixel_stride = cairo_image_surface_get_stride(surface.get());
    const Box placed = Box{px, py, px + width, py + height} & limit;
    for (const Box& c : clip_boxes)
      if (const Box b = placed & c; !b.empty()) blend(mask, stride, px, py, src, pixels, pixel_stride, b);
  }

  // Blends `color` through the A8 `mask` placed at device pixel (px, py) straight into the
  // surface's pixels, within the clip, as pixman's solid-over-mask fill does; this spares
  // pixman's set-up per small quad. False, drawing nothing, when only cairo can draw it.
  bool blend_mask(cairo_surface_t* mask, int px, int py, Color color) {
    if (!whole_pixel_clip()) return false;
    const int mw = cairo_image_surface_get_width(mask), mh = cairo_image_surface_get_height(mask);
    cairo_surface_flush(surface.get());
    blend_within(cairo_image_surface_get_data(mask), cairo_image_surface_get_stride(mask), px, py, mw, mh,
                 source_pixel(color), {px, py, px + mw, py + mh});
    cairo_surface_mark_dirty_rectangle(surface.get(), px, py, mw, mh);
    return true;
  }

  GlyphCache& glyph_cache = GlyphCache::shared();
  struct Placed {
    GlyphImage image;  // a copy: drawing a new glyph may move the others
    int x, y;  // device pixel of the image's first pixel
  };
  std::vector<Placed> placed;  // the line being blended, kept for its room
  std::vector<std::uint8_t> coverage;  // a line's overlapping glyphs added up, as pixman's glyph mask

  // Whether text in `face` at `size` (a number above 0) may be blended from cached coverage here: glyphs of one
  // colour, a size whose glyphs the cache may hold, a translation only and a whole-pixel clip.
  bool blends_text(const font::Face* face, float size) {
    if (!GlyphCache::holds(face, size, scale)) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr.get(), &m);
    return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && whole_pixel_clip();
  }

  // Blends one line of glyphs (user coordinates) through their cached coverage, within the
  // text's own clip: `inner` the device pixels it covers whole, `outer` those it touches.
  // False, drawing nothing, when ink falls near a pixel the clip covers in part: cairo draws
  // those through a clip mask of its own.
  bool blend_glyphs(GlyphSet& set, std::span<const cairo_glyph_t> line, std::uint32_t src, Box inner, Box outer) {
    cairo_matrix_t m;
    cairo_get_matrix(cr.get(), &m);
    const double x0 = m.x0 * scale, y0 = m.y0 * scale;
    placed.clear();
    Box ink{};
    bool overlap = false;
    for (const cairo_glyph_t& g : line) {
      const GlyphImage* image = glyph_cache.image(set, unsigned(g.index));
      if (!image) return false;
      if (image->width == 0) continue;
      // Cairo puts glyphs on whole device pixels, halves rounded up.
      const double gx = std::floor(g.x * scale + x0 + 0.5), gy = std::floor(g.y * scale + y0 + 0.5);
      if (!(std::abs(gx) < 1e8 && std::abs(gy) < 1e8)) return false;
      const int x = int(gx) + image->left, y = int(gy) + image->top;
      const Box b{x, y, x + image->width, y + image->height};
      for (std::size_t i = 0; i < placed.size() && !overlap && !(b & ink).empty(); ++i) {
        const Placed& p = placed[i];
        overlap = !(b & Box{p.x, p.y, p.x + p.image.width, p.y + p.image.height}).empty();
      }
      ink = ink | b;
      placed.push_back({*image, x, y});
    }
    if ((ink & outer).empty()) return true;
    if (inner != outer) {
      constexpr int margin = 2;
      const Box safe{inner.left + margin, inner.top + margin, inner.right - margin, inner.bottom - margin};
      if ((ink & safe) != ink) return false;
    }
    const std::uint8_t* pixels = glyph_cache.pixels.data();
    if (!overlap) {
      for (const Placed& p : placed)
        blend_within(pixels + p.image.at, p.image.stride, p.x, p.y, p.image.width, p.image.height, src, inner);
    } else {
      // Rows have room for the last glyph's padding past the ink.
      const int w = ink.right - ink.left, h = ink.bottom - ink.top, stride = w + 16;
      coverage.assign(std::size_t(stride) * std::size_t(h), 0);
      for (const Placed& p : placed) {
        for (int y = 0; y < p.image.height; ++y) {
          const std::uint8_t* from = pixels + p.image.at + std::size_t(y * p.image.stride);
          std::uint8_t* to = coverage.data() + std::size_t((p.y - ink.top + y) * stride + (p.x - ink.left));
          add_saturated(to, from, p.image.stride);
        }
      }
      blend_within(coverage.data(), stride, ink.left, ink.top, w, h, src, inner);
    }
    cairo_surface_mark_dirty_rectangle(surface.get(), ink.left, ink.top, ink.right - ink.left, ink.bottom - ink.top);
    return true;
  }

  // Whether the clip leaves out every rounded corner of the quad at `b`, on whole device
  // pixels: then within the clip it is its plain rectangle, which cairo fills much faster
  // than the curved outline, with the same pixels.
  bool corners_clipped_away(Rectangle b, const Radius& radius) {
    if (!whole_pixel_clip()) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr.get(), &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0) return false;
    double x0 = b.x, y0 = b.y, x1 = b.x + b.width, y1 = b.y + b.height;
    to_pixels(x0, y0);
    to_pixels(x1, y1);
    if (x0 != std::floor(x0) || y0 != std::floor(y0) || x1 != std::floor(x1) || y1 != std::floor(y1)) return false;
    const float limit = std::min(b.width, b.height) / 2;
    const auto reach = [&](float r) { return int(std::ceil(std::clamp(r, 0.0f, limit) * scale)); };
    const int l = int(x0), t = int(y0), r = int(x1), bo = int(y1);
    const int tl = reach(radius.top_left), tr = reach(radius.top_right), br = reach(radius.bottom_right),
              bl = reach(radius.bottom_left);
    const Box corners[] = {{l, t, l + tl, t + tl}, {r - tr, t, r, t + tr}, {r - br, bo - br, r, bo}, {l, bo - bl, l + bl, bo}};
    for (const Box& c : clip_boxes)
      for (const Box& corner : corners)
        if (!(corner & c).empty()) return false;
    return true;
  }

  // Fills a small rounded quad of one colour through its cached mask; false when it is not such a quad.
  bool fill_small_rounded(Rectangle b, const Radius& radius, Color color) {
    constexpr float max_side = 64;
    if (b.width * scale > max_side || b.height * scale > max_side) return false;
    double x = b.x, y = b.y;
    to_pixels(x, y);
    cairo_matrix_t m;
    cairo_get_matrix(cr.get(), &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0) return false;
    const double ix = std::floor(x), iy = std::floor(y);
    const int fx = int((x - ix) * 4), fy = int((y - iy) * 4);
    const MaskKey k{b.width, b.height, radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left, float(fx), float(fy)};
    Surface& owned = masks[k];
    if (!owned) {
      if (masks.size() > 512) {
        masks.clear();
        return fill_small_rounded(b, radius, color);
      }
      const int w = int(std::ceil(b.width * scale)) + 2, h = int(std::ceil(b.height * scale)) + 2;
      owned.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
      cairo_surface_set_device_scale(owned.get(), scale, scale);
      const Context mc(cairo_create(owned.get()));
      rounded_rectangle(mc.get(), {(1 + fx / 4.0f) / scale, (1 + fy / 4.0f) / scale, b.width, b.height}, radius);
      cairo_fill(mc.get());
      cairo_surface_flush(owned.get());
    }
    cairo_surface_t* mask = owned.get();
    if (blend_mask(mask, int(ix) - 1, int(iy) - 1, color)) return true;
    cairo_save(cr.get());
    cairo_identity_matrix(cr.get());
    set_color(cr.get(), color);
    cairo_mask_surface(cr.get(), mask, (ix - 1) / scale, (iy - 1) / scale);
    cairo_restore(cr.get());
    return true;
  }

  // A new surface and context; the quad masks go with the old scale.
  void create(Size size, float s) {
    masks.clear();
    logical = size;
    scale = s;
    const int w = std::max(1, int(std::ceil(size.width * s))), h = std::max(1, int(std::ceil(size.height * s)));
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_surface_set_device_scale(surface.get(), s, s);
    cr.reset(cairo_create(surface.get()));
    ++clip_epoch;
    std::lock_guard lock(glyph_cache.mutex);
    if (std::find(glyph_cache.scales.begin(), glyph_cache.scales.end(), s) == glyph_cache.scales.end())
      glyph_cache.scales.push_back(s);
  }

  // Fills `shape` with the shadow's colour through a Gaussian blur of half its blur radius.
  void draw_shadow(Rectangle shape, Radius radius, const Shadow& shadow) {
    const float sigma = shadow.blur_radius / 2 * scale;
    const int margin = int(std::ceil(3 * sigma)) + 1;
    const float w = shape.width * scale + 2.0f * float(margin), h = shape.height * scale + 2.0f * float(margin);
    set_color(cr.get(), shadow.color);
    // No blur, or a mask too large to be worth it: the sharp shape.
    if (sigma < 0.5f || w * h > 4096.0f * 4096.0f) {
      rounded_rectangle(cr.get(), shape, radius);
      cairo_fill(cr.get());
      return;
    }
    const float parts[] = {shape.width, shape.height, radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left, sigma, scale};
    const std::string key(reinterpret_cast<const char*>(parts), sizeof parts);
    cairo_surface_t* mask = nullptr;
    if (auto it = shadows.find(key); it != shadows.end()) {
      mask = it->second.get();
    } else if (auto old = previous_shadows.find(key); old != previous_shadows.end()) {
      mask = old->second.get();
      shadows.emplace(key, std::move(old->second));
      previous_shadows.erase(old);
    } else {
      mask = shadows.emplace(key, shadow_mask(shape.size(), radius, sigma, scale, margin)).first->second.get();
    }
    cairo_mask_surface(cr.get(), mask, shape.x - float(margin) / scale, shape.y - float(margin) / scale);
  }

  // Draws the glyphs of the printable ASCII characters in every registered face at the default
  // size, once the renderer knows that size: the first screen full of new text (a table of
  // times and names) then blends them from the cache instead of having cairo draw each glyph
  // within that frame.
  void prepare_glyphs() {
    if (!(default_size > 0 && default_size * scale <= 256)) return;
    static const std::u32string printable = [] {
      std::u32string s;
      for (char32_t c = 0x20; c < 0x7f; ++c) s += c;
      return s;
    }();
    std::vector<const font::Face*> faces;
    {
      auto& registry = font::Registry::get();
      std::lock_guard lock(registry.mutex);
      for (const auto& f : registry.faces) faces.push_back(f.get());
    }
    std::lock_guard lock(glyph_cache.mutex);
    glyph_cache.bound();
    for (const font::Face* f : faces)
      if (!FT_HAS_COLOR(f->ft)) glyph_cache.prepare(glyph_cache.set(f, default_size, scale, false), printable);
  }

  // The faces found for the fonts asked for, while the registry gains no face.
  std::vector<std::pair<Font, const font::Face*>> found_faces;
  std::size_t faces_generation = 0;

  // The registered face for a font; an empty family means the default font's family.
  const font::Face* face(const Font& font) {
    const auto& registry = font::Registry::get();
    const std::size_t generation = registry.generation.load(std::memory_order_acquire);
    if (generation != faces_generation || found_faces.size() > 64) {
      found_faces.clear();
      faces_generation = generation;
    }
    for (const auto& [f, found] : found_faces)
      if (f == font) return found;
    const font::Face* found = find_face(font, default_font);
    found_faces.emplace_back(font, found);
    return found;
  }

};

void forget_text() {
  TextLayout::forget_handed_over();
  GlyphCache& cache = GlyphCache::shared();
  std::lock_guard lock(cache.mutex);
  cache.sets.clear();
  cache.pixels.clear();
}

std::size_t glyphs_drawn() {
  GlyphCache& cache = GlyphCache::shared();
  std::lock_guard lock(cache.mutex);
  return cache.drawn;
}

Renderer::Renderer(Size logical, float scale) : impl_(std::make_unique<Impl>()) { impl_->create(logical, scale); }

Renderer::~Renderer() = default;

void Renderer::resize(Size logical, float scale) {
  if (logical == impl_->logical && scale == impl_->scale) return;
  impl_->create(logical, scale);
}

float Renderer::scale() const { return impl_->scale; }

void Renderer::start_region(std::span<const Rectangle> areas) {
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  cairo_new_path(cr);
  for (const Rectangle& r : areas) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  ++impl_->clip_epoch;
}

void Renderer::end_region() {
  cairo_restore(impl_->cr.get());
  ++impl_->clip_epoch;
}

void Renderer::clear(Color color) {
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  set_color(cr, color);
  cairo_paint(cr);
  cairo_restore(cr);
}

std::size_t Renderer::kept_glyphs() const { return impl_->text.kept_glyphs(); }
std::size_t Renderer::texts_shaped() const { return impl_->text.texts_shaped(); }

void Renderer::end_frame() {
  impl_->text.end_frame();
  // Shadows not drawn in this frame go.
  impl_->previous_shadows = std::move(impl_->shadows);
  impl_->shadows.clear();
}

std::vector<std::uint8_t> Renderer::png() const {
  std::vector<std::uint8_t> out;
  cairo_surface_flush(impl_->surface.get());
  cairo_surface_write_to_png_stream(
      impl_->surface.get(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
        v->insert(v->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

const std::uint8_t* Renderer::pixels() const {
  cairo_surface_flush(impl_->surface.get());
  return cairo_image_surface_get_data(impl_->surface.get());
}
int Renderer::pixel_width() const { return cairo_image_surface_get_width(impl_->surface.get()); }
int Renderer::pixel_height() const { return cairo_image_surface_get_height(impl_->surface.get()); }
int Renderer::stride() const { return cairo_image_surface_get_stride(impl_->surface.get()); }

Color Renderer::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixel_width() || y >= pixel_height()) return transparent;
  const std::uint8_t* p = pixels() + y * stride() + x * 4;
  const float a = p[3] / 255.0f;
  if (a == 0) return transparent;
  return {p[2] / 255.0f / a, p[1] / 255.0f / a, p[0] / 255.0f / a, a};
}

void Renderer::set_default(Font font, float size) {
  impl_->found_faces.clear();
  impl_->default_font = std::move(font);
  impl_->default_size = size;
  impl_->prepare_glyphs();
  Defaults& last = Defaults::get();
  std::lock_guard lock(last.mutex);
  last.font = impl_->default_font;
  last.size = size;
}
Font Renderer::default_font() const { return impl_->default_font; }
float Renderer::default_size() const { return impl_->default_size; }

void Renderer::fill_quad(const Quad& quad, const Background& background) {
  cairo_t* cr = impl_->cr.get();
  Rectangle b = quad.bounds;
  if (quad.snap) {
    b = {std::round(b.x), std::round(b.y), std::round(b.width), std::round(b.height)};
  }
  if (b.width <= 0 || b.height <= 0) return;
  if (quad.shadow.color.a > 0) impl_->draw_shadow(b + quad.shadow.offset, quad.border.radius, quad.shadow);
  const Radius& r = quad.border.radius;
  const auto* solid = std::get_if<Color>(&background);
  const bool rounded = r.top_left > 0 || r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0;
  // A clear fill leaves every pixel as it is.
  if (!(solid && (solid->a <= 0 || (rounded && impl_->fill_small_rounded(b, r, *solid))))) {
    if (rounded && impl_->corners_clipped_away(b, r)) cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    else rounded_rectangle(cr, b, quad.border.radius);
    set_background(cr, background, b);
    cairo_fill(cr);
  }
  const float w = quad.border.width;
  if (w > 0 && quad.border.color.a > 0) {
    const Radius r = quad.border.radius;
    rounded_rectangle(cr, b.shrink(w / 2, w / 2, w / 2, w / 2),
                      {std::max(0.0f, r.top_left - w / 2), std::max(0.0f, r.top_right - w / 2),
                       std::max(0.0f, r.bottom_right - w / 2), std::max(0.0f, r.bottom_left - w / 2)});
    set_color(cr, quad.border.color);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
  }
}

Size Renderer::measure(const TextBlock& block) {
  const float line = block.size * block.line_height;
  const font::Face* face = impl_->face(block.font);
  if (!face) {
    // No font registered: an estimate keeps layout going.
    return {float(utf8_count(block.content)) * block.size * 0.55f, line};
  }
  return TextLayout::size(impl_->text.lines(face, block), block);
}

void Renderer::fill_text(const TextBlock& block, Point position, Color color, const Rectangle& shown) {
  const font::Face* face = impl_->face(block.font);
  if (!face || color.a <= 0) return;
  // A size or place that is no number would leave cairo in an error that spoils every later drawing.
  if (!(block.size > 0 && std::isfinite(block.size) && std::isfinite(position.x) && std::isfinite(position.y))) return;
  cairo_t* cr = impl_->cr.get();
  const auto& lines = impl_->text.lines(face, block);
  const float line = block.size * block.line_height;
  const float total = line * float(lines.size());
  // A line that runs past the text's width is cut one em beyond it: a tight box (a table's
  // cell) keeps its text whole, and a long text never draws over the neighbours past its gap.
  Rectangle clip = shown;
  if (std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.width > block.bounds.width + 0.5f; })) {
    const float left = std::max(clip.x, position.x - block.size);
    const float right = std::min(clip.x + clip.width, position.x + block.bounds.width + block.size);
    clip.x = left;
    clip.width = std::max(0.0f, right - left);
  }
  float y = position.y;
  if (block.vertical == Alignment::Center) y += (block.bounds.height - total) / 2;
  if (block.vertical == Alignment::End) y += block.bounds.height - total;
  const bool slanted = sheared(block, face);
  // Lines are blended from cached glyph coverage where that gives cairo's own picture; the
  // others cairo draws, set up on the first of them.
  GlyphSet* set = nullptr;
  std::uint32_t src = 0;
  Box inner, outer;
  std::unique_lock<std::mutex> cache_lock;
  if (impl_->blends_text(face, block.size)) {
    cache_lock = std::unique_lock(impl_->glyph_cache.mutex);
    impl_->glyph_cache.bound();
    set = &impl_->glyph_cache.set(face, block.size, impl_->scale, slanted);
    src = source_pixel(color);
    double x0 = clip.x, y0 = clip.y, x1 = double(clip.x) + clip.width, y1 = double(clip.y) + clip.height;
    impl_->to_pixels(x0, y0);
    impl_->to_pixels(x1, y1);
    const auto pixel = [](double v) { return int(std::clamp(v, -1e8, 1e8)); };
    inner = {pixel(std::ceil(x0)), pixel(std::ceil(y0)), pixel(std::floor(x1)), pixel(std::floor(y1))};
    outer = {pixel(std::floor(x0)), pixel(std::floor(y0)), pixel(std::ceil(x1)), pixel(std::ceil(y1))};
    cairo_surface_flush(impl_->surface.get());
  }
  bool cairo_ready = false;
  std::vector<cairo_glyph_t>& glyphs = impl_->glyphs;
  const float ascent = face->ascender * block.size, descent = face->descender * block.size;
  for (const auto& l : lines) {
    float x = position.x;
    if (block.horizontal == Alignment::Center) x += (block.bounds.width - l.width) / 2;
    if (block.horizontal == Alignment::End) x += block.bounds.width - l.width;
    const float baseline = y + (line - (ascent + descent)) / 2 + ascent;
    y += line;
    glyphs.clear();
    float pen = x;
    const auto place = [&](const Shaped& shaped, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        glyphs.push_back({shaped.glyphs[i], pen + shaped.x_offset[i] * block.size, baseline - shaped.y_offset[i] * block.size});
        pen += shaped.advance[i] * block.size;
      }
    };
    place(*l.shaped, l.begin, l.end);
    if (l.tail) place(*l.tail, 0, l.tail->glyphs.size());
    if (set && impl_->blend_glyphs(*set, glyphs, src, inner, outer)) continue;
    if (!cairo_ready) {
      cairo_save(cr);
      cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
      cairo_clip(cr);
      set_font(cr, face, block.size, slanted);
      set_color(cr, color);
      cairo_ready = true;
    }
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  }
  if (cairo_ready) cairo_restore(cr);
}

std::vector<std::pair<std::size_t, float>> Renderer::caret_stops(const TextBlock& block) {
  std::vector<std::pair<std::size_t, float>> stops;
  const font::Face* face = impl_->face(block.font);
  float x = 0;
  if (!face) {
    for (std::size_t i = 0; i < block.content.size(); ++i) {
      if ((static_cast<unsigned char>(block.content[i]) & 0xC0) == 0x80) continue;
      stops.emplace_back(i, x);
      x += block.size * 0.55f;
    }
  } else {
    const Shaped& s = impl_->text.shape(face, block.content);
    for (std::size_t i = 0; i < s.glyphs.size(); ++i) {
      if (stops.empty() || stops.back().first != s.cluster[i]) stops.emplace_back(s.cluster[i], x);
      x += s.advance[i] * block.size;
    }
  }
  stops.emplace_back(block.content.size(), x);
  return stops;
}

void Renderer::draw_image(const Image& image, const Rectangle& bounds, const Rectangle& visible, Radius radius,
                          float opacity) {
  const Rectangle shown = bounds.intersection(visible);
  if (shown.width <= 0 || shown.height <= 0 || opacity <= 0 || image.pixels().empty()) return;
  // Cairo only reads a source surface, so it may wrap the shared pixels without a copy.
  auto* data = const_cast<std::uint8_t*>(image.pixels().data());
  const Surface s(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, int(image.width()),
                                                      int(image.height()), int(image.width()) * 4));
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  rounded_rectangle(cr, shown, radius);
  cairo_clip(cr);
  cairo_translate(cr, bounds.x, bounds.y);
  cairo_scale(cr, bounds.width / float(image.width()), bounds.height / float(image.height()));
  cairo_set_source_surface(cr, s.get(), 0, 0);
  // Edge pixels stretch outwards instead of fading into transparency when scaled.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

void Renderer::fill_path(const Path& path, const Background& background) {
  cairo_t* cr = impl_->cr.get();
  trace(cr, path);
  set_background(cr, background, path_extents(cr));
  cairo_fill(cr);
}

void Renderer::stroke_path(const Path& path, const Stroke& stroke) {
  cairo_t* cr = impl_->cr.get();
  trace(cr, path);
  set_color(cr, stroke.color);
  cairo_set_line_width(cr, stroke.width);
  cairo_set_line_cap(cr, stroke.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : stroke.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, stroke.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : stroke.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr);
}

void Renderer::draw_layer(const std::shared_ptr<const Layer>& layer, Point origin) {
  if (!layer || layer->size.width <= 0 || layer->size.height <= 0) return;
  const float s = impl_->scale;
  if (!layer->pixels || layer->scale != s) {
    Renderer raster(layer->size, s);
    raster.set_default(impl_->default_font, impl_->default_size);
    if (layer->paint) layer->paint(raster);
    cairo_surface_flush(raster.impl_->surface.get());
    layer->pixels = std::shared_ptr<void>(cairo_surface_reference(raster.impl_->surface.get()),
                                          [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); });
    layer->scale = s;
  }
  cairo_t* cr = impl_->cr.get();
  // Whole device pixels, so that the blit copies pixels one to one.
  double x = origin.x, y = origin.y;
  cairo_user_to_device(cr, &x, &y);
  x = std::round(x), y = std::round(y);
  cairo_device_to_user(cr, &x, &y);
  cairo_save(cr);
  cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(layer->pixels.get()), x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, x, y, layer->size.width, layer->size.height);
  cairo_fill(cr);
  cairo_restore(cr);
}

void Renderer::start_layer(const Rectangle& clip, float opacity) {
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
  cairo_clip(cr);
  if (opacity < 1) cairo_push_group(cr);
  ++impl_->clip_epoch;
  impl_->layer_opacity.push_back(opacity);
}

void Renderer::end_layer() {
  cairo_t* cr = impl_->cr.get();
  if (impl_->layer_opacity.empty()) return;
  const float opacity = impl_->layer_opacity.back();
  impl_->layer_opacity.pop_back();
  if (opacity < 1) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, opacity);
  }
  cairo_restore(cr);
  ++impl_->clip_epoch;
}

void Renderer::start_translation(Vector by) {
  cairo_save(impl_->cr.get());
  cairo_translate(impl_->cr.get(), by.x, by.y);
}

void Renderer::end_translation() { cairo_restore(impl_->cr.get()); }

struct Shaper::Impl {
  Font default_font;
  float default_size = 16;
  TextLayout text;
  std::vector<float> scales;  // the device scales the process's renderers draw at
};

Shaper::Shaper() : impl_(std::make_unique<Impl>()) {
  {
    Defaults& last = Defaults::get();
    std::lock_guard lock(last.mutex);
    impl_->default_font = last.font;
    impl_->default_size = last.size;
  }
  GlyphCache& cache = GlyphCache::shared();
  std::lock_guard lock(cache.mutex);
  impl_->scales = cache.scales;
}

Shaper::~Shaper() = default;

void Shaper::hand_over() && { std::move(impl_->text).hand_over(); }

Font Shaper::default_font() const { return impl_->default_font; }
float Shaper::default_size() const { return impl_->default_size; }

Size Shaper::measure(const TextBlock& block) {
  const font::Face* face = find_face(block.font, impl_->default_font);
  if (!face) return {};
  const auto& lines = impl_->text.lines(face, block);
  const Size size = TextLayout::size(lines, block);
  if (!(block.size > 0 && std::isfinite(block.size))) return size;
  GlyphCache& cache = GlyphCache::shared();
  std::lock_guard lock(cache.mutex);
  cache.bound();
  for (const float scale : impl_->scales) {
    if (!GlyphCache::holds(face, block.size, scale)) continue;
    GlyphSet& set = cache.set(face, block.size, scale, sheared(block, face));
    for (const Line& l : lines) {
      for (std::size_t i = l.begin; i < l.end; ++i) cache.image(set, l.shaped->glyphs[i]);
      if (l.tail)
        for (const hb_codepoint_t g : l.tail->glyphs) cache.image(set, g);
    }
  }
  return size;
}

void Shaper::fill_text(const TextBlock& block, Point, Color, const Rectangle&) { measure(block); }

std::vector<std::pair<std::size_t, float>> Shaper::caret_stops(const TextBlock&) { return {}; }

}  // namespace gui::raster

