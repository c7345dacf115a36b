/*
 * Fills a rounded rectangle into an A8 surface and blurs its bytes in place, rows first and then
 * columns, in up to three passes. The blur works in device pixels; the device scale is set on the
 * mask last, for whoever draws it.
 */
#include "raster/shadow.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace gui::raster {

namespace {

// Box-blurs one row or column of `n` alpha values `step` bytes apart with radius `r`; pixels
// outside count as clear.
void blur_line(std::uint8_t* p, int n, int step, int r, std::vector<std::uint8_t>& line) {
  // The old values are copied because the sliding sum still subtracts them after their places in
  // `p` are overwritten.
  line.resize(std::size_t(n));
  for (int i = 0; i < n; ++i) line[std::size_t(i)] = p[i * step];
  const int d = 2 * r + 1;
  int sum = 0;
  for (int i = 0; i <= r && i < n; ++i) sum += line[std::size_t(i)];
  for (int i = 0; i < n; ++i) {
    // Adding half the divisor rounds to nearest: with d = 7, a sum of 11 gives 2 and 10 gives 1.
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
  // How many of the three passes use the smaller odd width; the others use the next odd one. Sigma
  // 4 gives lower = 7 and two such passes, so the radii are 3, 3 and 4.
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

}  // namespace

Surface shadow_mask(Size size, Radius radius, float sigma, float scale, int margin) {
  const int w = int(std::ceil(size.width * scale)) + 2 * margin, h = int(std::ceil(size.height * scale)) + 2 * margin;
  Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  {
    const Context cr(cairo_create(mask.get()));
    // Moving before scaling keeps the margin in device pixels.
    cairo_translate(cr.get(), margin, margin);
    cairo_scale(cr.get(), scale, scale);
    rounded_rectangle(cr.get(), {0, 0, size.width, size.height}, radius);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_fill(cr.get());
  }
  cairo_surface_flush(mask.get());
  blur(cairo_image_surface_get_data(mask.get()), w, h, cairo_image_surface_get_stride(mask.get()), sigma);
  // The bytes changed behind cairo's back, so it must drop what it may have cached of them.
  cairo_surface_mark_dirty(mask.get());
  cairo_surface_set_device_scale(mask.get(), scale, scale);
  return mask;
}

}  // namespace gui::raster
