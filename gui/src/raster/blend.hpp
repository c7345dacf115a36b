#pragma once
// Blending straight into the surface's pixels: one colour through an A8 coverage mask, as
// pixman's solid-over-mask fill does, without pixman's set-up for each small fill.

#include <cstdint>

#include "gui/renderer.hpp"

namespace gui::raster {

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
std::uint32_t source_pixel(Color color);

// Adds `n` coverage values of `from` to those of `to`, saturated at 255.
void add_saturated(std::uint8_t* to, const std::uint8_t* from, int n);

// Blends premultiplied `src` through the A8 `mask`, whose first pixel lies on device pixel
// (px, py), into the ARGB32 `pixels` within `box`, as pixman's solid-over-mask fill does:
// four pixels at a time, skipped or stored at once where the mask is clear or whole.
void blend(const std::uint8_t* mask, int mask_stride, int px, int py, std::uint32_t src, unsigned char* pixels,
           int pixel_stride, Box box);

}  // namespace gui::raster
