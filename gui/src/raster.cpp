#include "gui/raster.hpp"

#include <cairo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>
#include <string>
#include <unordered_map>

#include "font_registry.hpp"

namespace gui::raster {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// One shaped paragraph in units of the font size (multiply by size for pixels).
struct Shaped {
  std::vector<hb_codepoint_t> glyphs;
  std::vector<float> advance, x_offset, y_offset;
  std::vector<std::uint32_t> cluster;  // byte index of each glyph's first character
};

struct Line {
  const Shaped* shaped = nullptr;
  std::size_t begin = 0, end = 0;
  float width = 0;  // in pixels
};

bool is_space_at(std::string_view text, std::uint32_t byte) { return byte < text.size() && text[byte] == ' '; }

std::size_t utf8_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void rounded_rectangle(cairo_t* cr, Rectangle r, Radius rad) {
  const float limit = std::min(r.width, r.height) / 2;
  const float tl = std::clamp(rad.top_left, 0.0f, limit), tr = std::clamp(rad.top_right, 0.0f, limit);
  const float br = std::clamp(rad.bottom_right, 0.0f, limit), bl = std::clamp(rad.bottom_left, 0.0f, limit);
  cairo_new_sub_path(cr);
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
  const float half = std::abs(bounds.width / 2 * dx) + std::abs(bounds.height / 2 * dy);
  const Point c = bounds.center();
  cairo_pattern_t* p = cairo_pattern_create_linear(c.x - dx * half, c.y - dy * half, c.x + dx * half, c.y + dy * half);
  for (const auto& s : g.stops) cairo_pattern_add_color_stop_rgba(p, s.offset, s.color.r, s.color.g, s.color.b, s.color.a);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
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
          else if constexpr (std::is_same_v<T, Path::CurveTo>)
            cairo_curve_to(cr, seg.c1.x, seg.c1.y, seg.c2.x, seg.c2.y, seg.p.x, seg.p.y);
          else if constexpr (std::is_same_v<T, Path::Arc>) {
            if (seg.end >= seg.start) cairo_arc(cr, seg.center.x, seg.center.y, seg.radius, seg.start, seg.end);
            else cairo_arc_negative(cr, seg.center.x, seg.center.y, seg.radius, seg.start, seg.end);
          } else cairo_close_path(cr);
        },
        s);
  }
}

// Box-blurs one row or column of `n` alpha values `step` bytes apart with radius `r`; pixels
// outside count as clear.
void blur_line(std::uint8_t* p, int n, int step, int r, std::vector<std::uint8_t>& line) {
  line.resize(std::size_t(n));
  for (int i = 0; i < n; ++i) line[std::size_t(i)] = p[i * step];
  const int d = 2 * r + 1;
  int sum = 0;
  for (int i = 0; i <= r && i < n; ++i) sum += line[std::size_t(i)];
  for (int i = 0; i < n; ++i) {
    p[i * step] = std::uint8_t((sum + d / 2) / d);
    if (i + r + 1 < n) sum += line[std::size_t(i + r + 1)];
    if (i - r >= 0) sum -= line[std::size_t(i - r)];
  }
}

// Three box blurs each way, close to a Gaussian blur with deviation `sigma` pixels.
void blur(std::uint8_t* data, int width, int height, int stride, float sigma) {
  const float ideal = std::sqrt(4 * sigma * sigma + 1);
  int lower = std::max(1, int(ideal));
  if (lower % 2 == 0) --lower;
  const int lower_passes =
      int(std::round((12 * sigma * sigma - 3.0f * float(lower * lower) - 12.0f * float(lower) - 9) / (-4.0f * float(lower) - 4)));
  std::vector<std::uint8_t> line;
  for (int pass = 0; pass < 3; ++pass) {
    const int r = ((pass < lower_passes ? lower : lower + 2) - 1) / 2;
    if (r <= 0) continue;
    for (int y = 0; y < height; ++y) blur_line(data + y * stride, width, 1, r, line);
    for (int x = 0; x < width; ++x) blur_line(data + x, height, stride, r, line);
  }
}

// A drop shadow's alpha: a rounded rectangle of `size`, blurred, with `margin` device pixels
// of room on every side; device-scaled by `scale`.
cairo_surface_t* shadow_mask(Size size, Radius radius, float sigma, float scale, int margin) {
  const int w = int(std::ceil(size.width * scale)) + 2 * margin, h = int(std::ceil(size.height * scale)) + 2 * margin;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(mask);
  cairo_translate(cr, margin, margin);
  cairo_scale(cr, scale, scale);
  rounded_rectangle(cr, {0, 0, size.width, size.height}, radius);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mask);
  blur(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask), sigma);
  cairo_surface_mark_dirty(mask);
  cairo_surface_set_device_scale(mask, scale, scale);
  return mask;
}

// A rectangle of whole device pixels, right and bottom excluded.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
  bool operator==(const Box&) const = default;
  Box operator&(const Box& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  Box operator|(const Box& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
};

// The source colour as cairo hands it to pixman: premultiplied 16 bits, then the top 8.
std::uint32_t source_pixel(Color color) {
  const auto channel = [](double v) { return std::uint32_t(std::uint16_t(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5) >> 8); };
  const double a = std::clamp(double(color.a), 0.0, 1.0);
  return channel(a) << 24 | channel(color.r * a) << 16 | channel(color.g * a) << 8 | channel(color.b * a);
}

// Each channel of `x` times `y` / 255, rounded, two channels at a time.
[[gnu::always_inline]] inline std::uint32_t scaled(std::uint32_t x, std::uint32_t y) {
  std::uint32_t rb = (x & 0xff00ff) * y + 0x800080;
  rb = ((rb >> 8 & 0xff00ff) + rb) >> 8 & 0xff00ff;
  std::uint32_t ag = (x >> 8 & 0xff00ff) * y + 0x800080;
  ag = ((ag >> 8 & 0xff00ff) + ag) & 0xff00ff00;
  return rb | ag;
}

// Channel-wise sum of two pairs of channels, saturated at 255.
[[gnu::always_inline]] inline std::uint32_t add(std::uint32_t x, std::uint32_t y) {
  std::uint32_t t = x + y;
  t |= 0x1000100 - (t >> 8 & 0xff00ff);
  return t & 0xff00ff;
}

[[gnu::always_inline]] inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
  const std::uint32_t k = scaled(d, 255 - (s >> 24));
  return add(s & 0xff00ff, k & 0xff00ff) | add(s >> 8 & 0xff00ff, k >> 8 & 0xff00ff) << 8;
}

#if defined(__SSE2__)
// Each 16-bit channel of `x` times `y` / 255, rounded, as `scaled` does.
[[gnu::always_inline]] inline __m128i scaled(__m128i x, __m128i y) {
  return _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(x, y), _mm_set1_epi16(0x80)), _mm_set1_epi16(0x101));
}

// Two pixels of `src` (16 bits a channel) through their mask values `m` over two of `d`.
[[gnu::always_inline]] inline __m128i over_masked(__m128i src, __m128i m, __m128i d) {
  const __m128i s = scaled(src, m);
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  return _mm_adds_epu8(s, scaled(d, _mm_xor_si128(a, _mm_set1_epi16(0xff))));
}

// Four pixels at `d` under the four mask values of `four`.
[[gnu::always_inline]] inline void blend_four(std::uint32_t* d, std::uint32_t four, __m128i src) {
  const __m128i zero = _mm_setzero_si128();
  __m128i m = _mm_cvtsi32_si128(int(four));
  m = _mm_unpacklo_epi8(m, m);
  m = _mm_unpacklo_epi16(m, m);
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i low = over_masked(src, _mm_unpacklo_epi8(m, zero), _mm_unpacklo_epi8(pixels, zero));
  const __m128i high = over_masked(src, _mm_unpackhi_epi8(m, zero), _mm_unpackhi_epi8(pixels, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(low, high));
}
#endif

// Adds `n` coverage values of `from` to those of `to`, saturated at 255.
void add_saturated(std::uint8_t* to, const std::uint8_t* from, int n) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_adds_epu8(a, b));
  }
#endif
  for (; x < n; ++x) to[x] = std::uint8_t(std::min(255, to[x] + from[x]));
}

// Blends premultiplied `src` through the A8 `mask`, whose first pixel lies on device pixel
// (px, py), into the ARGB32 `pixels` within `box`, as pixman's solid-over-mask fill does:
// four pixels at a time, skipped or stored at once where the mask is clear or whole.
void blend(const std::uint8_t* mask, int mask_stride, int px, int py, std::uint32_t src, unsigned char* pixels,
           int pixel_stride, Box box) {
  const bool opaque = (src >> 24) == 0xff;
#if defined(__SSE2__)
  const __m128i src16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(src)), _mm_setzero_si128());
#endif
  for (int y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* m = mask + (y - py) * mask_stride + (box.left - px);
    auto* d = reinterpret_cast<std::uint32_t*>(pixels + y * pixel_stride) + box.left;
    int n = box.right - box.left;
    for (; n >= 4; m += 4, d += 4, n -= 4) {
      std::uint32_t four;
      std::memcpy(&four, m, 4);
      if (four == 0) continue;
      if (opaque && four == 0xffffffff) {
        d[0] = d[1] = d[2] = d[3] = src;
        continue;
      }
#if defined(__SSE2__)
      blend_four(d, four, src16);
#else
      for (int k = 0; k < 4; ++k)
        if (m[k]) d[k] = over(scaled(src, m[k]), d[k]);
#endif
    }
    for (; n > 0; ++m, ++d, --n)
      if (*m) d[0] = over(scaled(src, *m), *d);
  }
}

// Sets `face` at `size` on `cr`, the upright face sheared when a slanted style has no face of its own.
void set_font(cairo_t* cr, const font::Face* face, float size, bool slanted) {
  cairo_set_font_face(cr, face->cairo);
  cairo_set_font_size(cr, size);
  if (slanted) {
    cairo_matrix_t slant;
    cairo_matrix_init(&slant, size, 0, -0.2 * size, size, 0, 0);
    cairo_set_font_matrix(cr, &slant);
  }
}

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
      set.images.push_back(rasterise(set, id));
      set.slot[id] = std::uint32_t(set.images.size());
    }
    return &set.images[set.slot[id] - 1];
  }

  // Draws the glyph into a square room of several times its size around its origin; when the
  // ink reaches the room's edge, again in a larger one. Keeps the pixels inside the ink's box.
  GlyphImage rasterise(const GlyphSet& set, unsigned id) {
    for (int side = int(std::ceil(3 * set.size * set.scale)) + 8;; side *= 2) {
      cairo_surface_t* room = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
      cairo_surface_set_device_scale(room, set.scale, set.scale);
      cairo_t* cr = cairo_create(room);
      set_font(cr, set.face, set.size, set.slanted);
      const int ox = side / 3, oy = side * 2 / 3;
      const cairo_glyph_t glyph{id, ox / double(set.scale), oy / double(set.scale)};
      cairo_show_glyphs(cr, &glyph, 1);
      cairo_destroy(cr);
      cairo_surface_flush(room);
      const unsigned char* data = cairo_image_surface_get_data(room);
      const int stride = cairo_image_surface_get_stride(room);
      Box ink{side, side, 0, 0};
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          if (data[y * stride + x]) ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
      const bool cut = !ink.empty() && (ink.left == 0 || ink.top == 0 || ink.right == side || ink.bottom == side);
      if (cut && side < 4096) {
        cairo_surface_destroy(room);
        continue;
      }
      GlyphImage out;
      if (!ink.empty()) {
        const int width = ink.right - ink.left, padded = (width + 15) / 16 * 16;
        out = {ink.left - ox, ink.top - oy, width, ink.bottom - ink.top, padded, pixels.size()};
        for (int y = ink.top; y < ink.bottom; ++y) {
          pixels.insert(pixels.end(), data + y * stride + ink.left, data + y * stride + ink.right);
          pixels.insert(pixels.end(), std::size_t(padded - width), 0);
        }
      }
      cairo_surface_destroy(room);
      return out;
    }
  }
};

}  // namespace

struct Renderer::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  Size logical;
  float scale = 1;
  Font default_font{};
  float default_size = 16;
  std::vector<float> layer_opacity;
  // Shaping results used in the last frames, keyed by face and text, with the last frame
  // that used each.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Kept {
    Shaped shaped;
    std::uint64_t frame = 0;
  };
  std::unordered_map<std::string, Kept, KeyHash, std::equal_to<>> shaped;
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer{nullptr, &hb_buffer_destroy};
  std::uint64_t frame = 0;
  std::string key;  // the lookup key, kept to spare an allocation per lookup
  std::vector<cairo_glyph_t> glyphs;  // the glyphs of the line being drawn, kept for their room
  // Blurred shadow masks of this frame and of the previous one, keyed by shape and blur.
  std::unordered_map<std::string, cairo_surface_t*> shadows, previous_shadows;
  // Coverage masks of small rounded quads (pills, badges), by size, corners and the quarter
  // pixel they start at: filled once, then each such quad is one masked fill.
  using MaskKey = std::array<float, 8>;
  struct MaskKeyHash {
    std::size_t operator()(const MaskKey& k) const {
      return std::hash<std::string_view>{}({reinterpret_cast<const char*>(k.data()), sizeof k});
    }
  };
  std::unordered_map<MaskKey, cairo_surface_t*, MaskKeyHash> masks;

  void drop_masks() {
    for (auto& [k, m] : masks) cairo_surface_destroy(m);
    masks.clear();
  }

  // The surface's pixel at user point (x, y): cairo's device space is still in logical units.
  void to_pixels(double& x, double& y) const {
    cairo_user_to_device(cr, &x, &y);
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
    if (cairo_get_group_target(cr) != surface || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
    if (boxes_epoch == clip_epoch) return boxes_whole;
    boxes_epoch = clip_epoch;
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    boxes_whole = clip->status == CAIRO_STATUS_SUCCESS;
    clip_boxes.clear();
    const Box all{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    for (int i = 0; boxes_whole && i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
      to_pixels(x0, y0);
      to_pixels(x1, y1);
      const Box b = Box{int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1))} & all;
      if (!b.empty()) clip_boxes.push_back(b);
    }
    cairo_rectangle_list_destroy(clip);
    return boxes_whole;
  }

  // Blends `src` through the A8 `mask` of `width` x `height` placed at device pixel (px, py)
  // into the surface within the clip boxes and `limit`.
  void blend_within(const std::uint8_t* mask, int stride, int px, int py, int width, int height, std::uint32_t src,
                    Box limit) {
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int pixel_stride = cairo_image_surface_get_stride(surface);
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
    cairo_surface_flush(surface);
    blend_within(cairo_image_surface_get_data(mask), cairo_image_surface_get_stride(mask), px, py, mw, mh,
                 source_pixel(color), {px, py, px + mw, py + mh});
    cairo_surface_mark_dirty_rectangle(surface, px, py, mw, mh);
    return true;
  }

  // Coverage of the glyphs drawn, shared with the renderers of layers drawn into this one.
  std::shared_ptr<GlyphCache> glyph_cache = std::make_shared<GlyphCache>();
  struct Placed {
    GlyphImage image;  // a copy: drawing a new glyph may move the others
    int x, y;  // device pixel of the image's first pixel
  };
  std::vector<Placed> placed;  // the line being blended, kept for its room
  std::vector<std::uint8_t> coverage;  // a line's overlapping glyphs added up, as pixman's glyph mask

  // Whether text in `face` at `size` (a number above 0) may be blended from cached coverage here: glyphs of one
  // colour, a size whose glyphs the cache may hold, a translation only and a whole-pixel clip.
  bool blends_text(const font::Face* face, float size) {
    if (FT_HAS_COLOR(face->ft) || size * scale > 256) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && whole_pixel_clip();
  }

  // Blends one line of glyphs (user coordinates) through their cached coverage, within the
  // text's own clip: `inner` the device pixels it covers whole, `outer` those it touches.
  // False, drawing nothing, when ink falls near a pixel the clip covers in part: cairo draws
  // those through a clip mask of its own.
  bool blend_glyphs(GlyphSet& set, std::span<const cairo_glyph_t> line, std::uint32_t src, Box inner, Box outer) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double x0 = m.x0 * scale, y0 = m.y0 * scale;
    placed.clear();
    Box ink{};
    bool overlap = false;
    for (const cairo_glyph_t& g : line) {
      const GlyphImage* image = glyph_cache->image(set, unsigned(g.index));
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
    const std::uint8_t* pixels = glyph_cache->pixels.data();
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
    cairo_surface_mark_dirty_rectangle(surface, ink.left, ink.top, ink.right - ink.left, ink.bottom - ink.top);
    return true;
  }

  // Whether the clip leaves out every rounded corner of the quad at `b`, on whole device
  // pixels: then within the clip it is its plain rectangle, which cairo fills much faster
  // than the curved outline, with the same pixels.
  bool corners_clipped_away(Rectangle b, const Radius& radius) {
    if (!whole_pixel_clip()) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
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
    cairo_get_matrix(cr, &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0) return false;
    const double ix = std::floor(x), iy = std::floor(y);
    const int fx = int((x - ix) * 4), fy = int((y - iy) * 4);
    const MaskKey k{b.width, b.height, radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left, float(fx), float(fy)};
    cairo_surface_t*& mask = masks[k];
    if (!mask) {
      if (masks.size() > 512) {
        masks.erase(k);
        drop_masks();
        return fill_small_rounded(b, radius, color);
      }
      const int w = int(std::ceil(b.width * scale)) + 2, h = int(std::ceil(b.height * scale)) + 2;
      mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      cairo_surface_set_device_scale(mask, scale, scale);
      cairo_t* mc = cairo_create(mask);
      rounded_rectangle(mc, {(1 + fx / 4.0f) / scale, (1 + fy / 4.0f) / scale, b.width, b.height}, radius);
      cairo_fill(mc);
      cairo_destroy(mc);
      cairo_surface_flush(mask);
    }
    if (blend_mask(mask, int(ix) - 1, int(iy) - 1, color)) return true;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    set_color(cr, color);
    cairo_mask_surface(cr, mask, (ix - 1) / scale, (iy - 1) / scale);
    cairo_restore(cr);
    return true;
  }

  void create(Size size, float s) {
    logical = size;
    scale = s;
    const int w = std::max(1, int(std::ceil(size.width * s))), h = std::max(1, int(std::ceil(size.height * s)));
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_set_device_scale(surface, s, s);
    cr = cairo_create(surface);
    ++clip_epoch;
  }
  static void release(std::unordered_map<std::string, cairo_surface_t*>& masks) {
    for (auto& [key, mask] : masks) cairo_surface_destroy(mask);
    masks.clear();
  }

  // Fills `shape` with the shadow's colour through a Gaussian blur of half its blur radius.
  void draw_shadow(Rectangle shape, Radius radius, const Shadow& shadow) {
    const float sigma = shadow.blur_radius / 2 * scale;
    const int margin = int(std::ceil(3 * sigma)) + 1;
    const float w = shape.width * scale + 2.0f * float(margin), h = shape.height * scale + 2.0f * float(margin);
    set_color(cr, shadow.color);
    // No blur, or a mask too large to be worth it: the sharp shape.
    if (sigma < 0.5f || w * h > 4096.0f * 4096.0f) {
      rounded_rectangle(cr, shape, radius);
      cairo_fill(cr);
      return;
    }
    const float parts[] = {shape.width, shape.height, radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left, sigma, scale};
    const std::string key(reinterpret_cast<const char*>(parts), sizeof parts);
    cairo_surface_t* mask = nullptr;
    if (auto it = shadows.find(key); it != shadows.end()) {
      mask = it->second;
    } else if (auto old = previous_shadows.find(key); old != previous_shadows.end()) {
      mask = old->second;
      previous_shadows.erase(old);
      shadows.emplace(key, mask);
    } else {
      mask = shadow_mask(shape.size(), radius, sigma, scale, margin);
      shadows.emplace(key, mask);
    }
    cairo_mask_surface(cr, mask, shape.x - float(margin) / scale, shape.y - float(margin) / scale);
  }

  void destroy() {
    drop_masks();
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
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
    Font f = font;
    if (f.family.empty()) f.family = default_font.family;
    const font::Face* found = registry.find(f);
    found_faces.emplace_back(font, found);
    return found;
  }

  const Shaped& shape(const font::Face* face, std::string_view text) {
    key.assign(reinterpret_cast<const char*>(&face), sizeof face);
    key.append(text);
    if (auto it = shaped.find(std::string_view(key)); it != shaped.end()) {
      it->second.frame = frame;
      return it->second.shaped;
    }
    Shaped out;
    // One buffer serves every text, emptied for each.
    if (!buffer) buffer.reset(hb_buffer_create());
    hb_buffer_t* buf = buffer.get();
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(face->hb, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    out.glyphs.reserve(n), out.cluster.reserve(n);
    out.advance.reserve(n), out.x_offset.reserve(n), out.y_offset.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      out.glyphs.push_back(info[i].codepoint);
      out.cluster.push_back(info[i].cluster);
      out.advance.push_back(float(pos[i].x_advance) / face->upem);
      out.x_offset.push_back(float(pos[i].x_offset) / face->upem);
      out.y_offset.push_back(float(pos[i].y_offset) / face->upem);
    }
    return shaped.emplace(key, Kept{std::move(out), frame}).first->second.shaped;
  }

  // The lines of the last text broken, kept to spare an allocation per text.
  std::vector<Line> broken;

  // Breaks the text into lines that fit `max_width` (pixels) as the wrapping asks; valid
  // until the next call.
  const std::vector<Line>& lines(const font::Face* face, const TextBlock& block) {
    std::vector<Line>& result = broken;
    result.clear();
    // Most texts are one line that fits: no breaking to do.
    if (block.content.find('\n') == std::string_view::npos) {
      const Shaped& s = shape(face, block.content);
      float width = 0;
      for (const float advance : s.advance) width += advance * block.size;
      if (block.wrapping == Wrapping::None || width <= block.bounds.width + 0.01f) {
        result.push_back({&s, 0, s.glyphs.size(), width});
        return result;
      }
    }
    std::string_view rest = block.content;
    while (true) {
      const auto nl = rest.find('\n');
      const std::string_view para = rest.substr(0, nl);
      const Shaped& s = shape(face, para);
      std::size_t begin = 0;
      float width = 0;  // of the glyphs from `begin` up to the current one
      // The last place a line may end: glyphs up to `break_at` (after a space), the line's
      // width without that space, and the width up to `break_at` with it.
      std::size_t break_at = 0;  // 0 = none
      float width_at_break = 0, width_after_break = 0;
      bool wrapped = false;  // the current line starts where a longer one was broken
      for (std::size_t i = 0; i < s.glyphs.size(); ++i) {
        const float adv = s.advance[i] * block.size;
        const bool space = is_space_at(para, s.cluster[i]);
        // Spaces a line was broken at do not start the next line.
        if (wrapped && space && i == begin) {
          begin = i + 1;
          break_at = begin;
          continue;
        }
        // A space that does not fit still ends the line before it, as it would when it fit.
        if (space) {
          break_at = i + 1;
          width_at_break = width;
          width_after_break = width + adv;
        }
        if (block.wrapping != Wrapping::None && width + adv > block.bounds.width + 0.01f && i > begin) {
          const bool words = block.wrapping == Wrapping::Word || block.wrapping == Wrapping::WordOrGlyph;
          if (words && break_at > begin) {
            result.push_back({&s, begin, break_at, width_at_break});
            begin = break_at;
            width -= width_after_break;
            break_at = begin;
            wrapped = true;
            if (begin > i) {  // the line ended on this very space
              width = 0;
              continue;
            }
          } else if (block.wrapping != Wrapping::Word) {
            result.push_back({&s, begin, i, width});
            begin = i;
            width = 0;
            break_at = begin;
            wrapped = true;
          }
        }
        width += adv;
      }
      result.push_back({&s, begin, s.glyphs.size(), width});
      if (nl == std::string_view::npos) break;
      rest = rest.substr(nl + 1);
    }
    return result;
  }
};

Renderer::Renderer(Size logical, float scale) : impl_(std::make_unique<Impl>()) { impl_->create(logical, scale); }

Renderer::~Renderer() {
  impl_->destroy();
  Impl::release(impl_->shadows);
  Impl::release(impl_->previous_shadows);
}

void Renderer::resize(Size logical, float scale) {
  if (logical == impl_->logical && scale == impl_->scale) return;
  impl_->destroy();
  impl_->create(logical, scale);
}

float Renderer::scale() const { return impl_->scale; }

void Renderer::start_region(std::span<const Rectangle> areas) {
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_new_path(cr);
  for (const Rectangle& r : areas) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  ++impl_->clip_epoch;
}

void Renderer::end_region() {
  cairo_restore(impl_->cr);
  ++impl_->clip_epoch;
}

void Renderer::clear(Color color) {
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  set_color(cr, color);
  cairo_paint(cr);
  cairo_restore(cr);
}

void Renderer::end_frame() {
  // Texts that are not drawn again are not measured again either: their shaping stays a while.
  constexpr std::uint64_t kept_frames = 64;
  if (impl_->frame % 16 == 0)
    std::erase_if(impl_->shaped, [&](const auto& entry) { return impl_->frame - entry.second.frame > kept_frames; });
  ++impl_->frame;
  Impl::release(impl_->previous_shadows);
  impl_->previous_shadows = std::move(impl_->shadows);
  impl_->shadows.clear();
}

std::vector<std::uint8_t> Renderer::png() const {
  std::vector<std::uint8_t> out;
  cairo_surface_flush(impl_->surface);
  cairo_surface_write_to_png_stream(
      impl_->surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
        v->insert(v->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

const std::uint8_t* Renderer::pixels() const {
  cairo_surface_flush(impl_->surface);
  return cairo_image_surface_get_data(impl_->surface);
}
int Renderer::pixel_width() const { return cairo_image_surface_get_width(impl_->surface); }
int Renderer::pixel_height() const { return cairo_image_surface_get_height(impl_->surface); }
int Renderer::stride() const { return cairo_image_surface_get_stride(impl_->surface); }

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
}
Font Renderer::default_font() const { return impl_->default_font; }
float Renderer::default_size() const { return impl_->default_size; }

void Renderer::fill_quad(const Quad& quad, const Background& background) {
  cairo_t* cr = impl_->cr;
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
  const auto& lines = impl_->lines(face, block);
  float width = 0;
  for (const auto& l : lines) width = std::max(width, l.width);
  return {width, line * float(lines.size())};
}

void Renderer::fill_text(const TextBlock& block, Point position, Color color, const Rectangle& clip) {
  const font::Face* face = impl_->face(block.font);
  if (!face || color.a <= 0) return;
  // A size or place that is no number would leave cairo in an error that spoils every later drawing.
  if (!(block.size > 0 && std::isfinite(block.size) && std::isfinite(position.x) && std::isfinite(position.y))) return;
  cairo_t* cr = impl_->cr;
  const auto& lines = impl_->lines(face, block);
  const float line = block.size * block.line_height;
  const float total = line * float(lines.size());
  float y = position.y;
  if (block.vertical == Alignment::Center) y += (block.bounds.height - total) / 2;
  if (block.vertical == Alignment::End) y += block.bounds.height - total;
  // No slanted face registered: the upright one, sheared.
  const bool slanted = block.font.style != FontStyle::Normal && face->font.style == FontStyle::Normal;
  // Lines are blended from cached glyph coverage where that gives cairo's own picture; the
  // others cairo draws, set up on the first of them.
  GlyphSet* set = nullptr;
  std::uint32_t src = 0;
  Box inner, outer;
  if (impl_->blends_text(face, block.size)) {
    impl_->glyph_cache->bound();
    set = &impl_->glyph_cache->set(face, block.size, impl_->scale, slanted);
    src = source_pixel(color);
    double x0 = clip.x, y0 = clip.y, x1 = double(clip.x) + clip.width, y1 = double(clip.y) + clip.height;
    impl_->to_pixels(x0, y0);
    impl_->to_pixels(x1, y1);
    const auto pixel = [](double v) { return int(std::clamp(v, -1e8, 1e8)); };
    inner = {pixel(std::ceil(x0)), pixel(std::ceil(y0)), pixel(std::floor(x1)), pixel(std::floor(y1))};
    outer = {pixel(std::floor(x0)), pixel(std::floor(y0)), pixel(std::ceil(x1)), pixel(std::ceil(y1))};
    cairo_surface_flush(impl_->surface);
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
    for (std::size_t i = l.begin; i < l.end; ++i) {
      glyphs.push_back({l.shaped->glyphs[i], pen + l.shaped->x_offset[i] * block.size,
                        baseline - l.shaped->y_offset[i] * block.size});
      pen += l.shaped->advance[i] * block.size;
    }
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
    const Shaped& s = impl_->shape(face, block.content);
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
  cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, int(image.width()),
                                                           int(image.height()), int(image.width()) * 4);
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  rounded_rectangle(cr, shown, radius);
  cairo_clip(cr);
  cairo_translate(cr, bounds.x, bounds.y);
  cairo_scale(cr, bounds.width / float(image.width()), bounds.height / float(image.height()));
  cairo_set_source_surface(cr, s, 0, 0);
  // Edge pixels stretch outwards instead of fading into transparency when scaled.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

void Renderer::fill_path(const Path& path, const Background& background) {
  cairo_t* cr = impl_->cr;
  trace(cr, path);
  set_background(cr, background, path_extents(cr));
  cairo_fill(cr);
}

void Renderer::stroke_path(const Path& path, const Stroke& stroke) {
  cairo_t* cr = impl_->cr;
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
    raster.impl_->glyph_cache = impl_->glyph_cache;
    if (layer->paint) layer->paint(raster);
    cairo_surface_flush(raster.impl_->surface);
    layer->pixels = std::shared_ptr<void>(cairo_surface_reference(raster.impl_->surface),
                                          [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); });
    layer->scale = s;
  }
  cairo_t* cr = impl_->cr;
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
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
  cairo_clip(cr);
  if (opacity < 1) cairo_push_group(cr);
  ++impl_->clip_epoch;
  impl_->layer_opacity.push_back(opacity);
}

void Renderer::end_layer() {
  cairo_t* cr = impl_->cr;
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
  cairo_save(impl_->cr);
  cairo_translate(impl_->cr, by.x, by.y);
}

void Renderer::end_translation() { cairo_restore(impl_->cr); }

}  // namespace gui::raster
