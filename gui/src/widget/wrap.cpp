/*
 * Places boxes left to right and starts a new line below the tallest box when the next would not
 * fit.
 */
#include "gui/widget/wrap.hpp"

namespace gui {

std::vector<Point> wrap_positions(const std::vector<Size>& sizes, float max_width, float spacing, float line_spacing,
                                  Size& total) {
  std::vector<Point> at(sizes.size());
  total = {};
  float x = 0, y = 0, line_height = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // A box at the start of a line stays there however wide, and the spacing after the last box is
    // not counted: 45 + 10 + 45 fits in 100.
    if (i > line_start && x + sizes[i].width > max_width + 0.01f) {
      y += line_height + line_spacing;
      x = 0;
      line_height = 0;
      line_start = i;
    }
    at[i] = {x, y};
    total.width = std::max(total.width, x + sizes[i].width);
    x += sizes[i].width + spacing;
    line_height = std::max(line_height, sizes[i].height);
  }
  total.height = sizes.empty() ? 0 : y + line_height;
  return at;
}

}  // namespace gui
