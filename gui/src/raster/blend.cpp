/*
 * Composites one solid colour onto 32-bit pixels through an 8-bit coverage mask. source_pixel
 * packs the colour with its channels already multiplied by alpha, the form blend needs for src,
 * and blend scales it by each mask byte before laying it over the destination. SSE2 and scalar
 * paths use the same rounding. add_saturated works apart from these, on byte rows alone.
 */
#include "raster/blend.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace gui::raster {

namespace {

// Each channel of `x` times `y` / 255, rounded, two channels at a time.
[[gnu::always_inline]] inline std::uint32_t scaled(std::uint32_t x, std::uint32_t y) {
  // Two channels share one word, 16 bits each: 255 * 255 + 128 = 65153 still fits, so nothing
  // carries into the neighbour.
  std::uint32_t rb = (x & 0xff00ff) * y + 0x800080;
  rb = ((rb >> 8 & 0xff00ff) + rb) >> 8 & 0xff00ff;
  std::uint32_t ag = (x >> 8 & 0xff00ff) * y + 0x800080;
  ag = ((ag >> 8 & 0xff00ff) + ag) & 0xff00ff00;
  return rb | ag;
}

// Channel-wise sum of two pairs of channels, saturated at 255.
[[gnu::always_inline]] inline std::uint32_t add(std::uint32_t x, std::uint32_t y) {
  std::uint32_t t = x + y;
  // A sum over 255 sets bit 8, turning 0x100 into 0xff, which fills the low byte: 200 + 100 =
  // 0x12c becomes 255. Otherwise only bit 8 is set, and the mask drops it.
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
  // Taking the high half of t * 257 equals (t + (t >> 8)) >> 8, the scalar rounding.
  return _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(x, y), _mm_set1_epi16(0x80)), _mm_set1_epi16(0x101));
}

// Two pixels of `src` (16 bits a channel) through their mask values `m` over two of `d`.
[[gnu::always_inline]] inline __m128i over_masked(__m128i src, __m128i m, __m128i d) {
  const __m128i s = scaled(src, m);
  // Copies each pixel's alpha, lane 3, across its four lanes; the xor below then gives 255 -
  // alpha.
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  return _mm_adds_epu8(s, scaled(d, _mm_xor_si128(a, _mm_set1_epi16(0xff))));
}

// Four pixels at `d` under the four mask values of `four`.
[[gnu::always_inline]] inline void blend_four(std::uint32_t* d, std::uint32_t four, __m128i src) {
  const __m128i zero = _mm_setzero_si128();
  __m128i m = _mm_cvtsi32_si128(int(four));
  // Two unpacks repeat each mask byte four times, once per channel.
  m = _mm_unpacklo_epi8(m, m);
  m = _mm_unpacklo_epi16(m, m);
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i low = over_masked(src, _mm_unpacklo_epi8(m, zero), _mm_unpacklo_epi8(pixels, zero));
  const __m128i high = over_masked(src, _mm_unpackhi_epi8(m, zero), _mm_unpackhi_epi8(pixels, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(low, high));
}
#endif

}  // namespace

std::uint32_t source_pixel(Color color) {
  // Rounds to 16 bits, then keeps the high byte: 0.5 gives 32768, hence 128.
  const auto channel = [](double v) { return std::uint32_t(std::uint16_t(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5) >> 8); };
  const double a = std::clamp(double(color.a), 0.0, 1.0);
  return channel(a) << 24 | channel(color.r * a) << 16 | channel(color.g * a) << 8 | channel(color.b * a);
}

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

void blend(const std::uint8_t* mask, int mask_stride, int px, int py, std::uint32_t src, unsigned char* pixels,
           int pixel_stride, Box box) {
  const bool opaque = (src >> 24) == 0xff;
#if defined(__SSE2__)
  const __m128i src16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(src)), _mm_setzero_si128());
#endif
  for (int y = box.top; y < box.bottom; ++y) {
    // The mask's first byte lies at pixel (px, py), so with px = 10 and box.left = 12 a row starts
    // at mask column 2. The box isn't clipped here and must fit both buffers.
    const std::uint8_t* m = mask + (y - py) * mask_stride + (box.left - px);
    // pixel_stride counts bytes, so it is applied before the cast.
    auto* d = reinterpret_cast<std::uint32_t*>(pixels + y * pixel_stride) + box.left;
    int n = box.right - box.left;
    for (; n >= 4; m += 4, d += 4, n -= 4) {
      std::uint32_t four;
      std::memcpy(&four, m, 4);
      if (four == 0) continue;
      // Full coverage of an opaque colour leaves nothing of the destination, so a plain store
      // gives the blended result.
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
    // Handles the last zero to three pixels of the row.
    for (; n > 0; ++m, ++d, --n)
      if (*m) d[0] = over(scaled(src, *m), *d);
  }
}

}  // namespace gui::raster
