#pragma once
// Drop shadows: the blurred alpha of a rounded rectangle.

#include "raster/cairo.hpp"

namespace gui::raster {

// A drop shadow's alpha: a rounded rectangle of `size`, blurred, with `margin` device pixels
// of room on every side; device-scaled by `scale`.
Surface shadow_mask(Size size, Radius radius, float sigma, float scale, int margin);

}  // namespace gui::raster
