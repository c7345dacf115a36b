/*
 * Sizes and paints a row of pills from the same constants, so the drawn pills fill exactly the
 * intrinsic width that the layout asks for.
 */
#include "src/screen/dashboard/pills.hpp"

namespace corvane::screen::dashboard {

gui::Node Pills::layout(gui::Tree&, gui::Renderer&, const gui::Limits& limits) const {
  const float n = float(colours_.size());
  // Three pills take 3 * 6 + 2 * 2 = 22; without the empty case, no pills would give a width of
  // -2.
  const gui::Size intrinsic = colours_.empty() ? gui::Size{} : gui::Size{n * WIDTH + (n - 1) * SPACING, HEIGHT};
  return gui::Node(limits.resolve(gui::Length::shrink(), gui::Length::shrink(), intrinsic));
}

void Pills::draw(const gui::Tree&, gui::Renderer& renderer, const gui::Theme&, const gui::Style&, gui::Layout layout,
                 gui::Cursor, const gui::Rectangle&) const {
  const gui::Point at = layout.position();
  for (std::size_t i = 0; i < colours_.size(); ++i)
    renderer.fill_quad(
        gui::Quad{{at.x + float(i) * (WIDTH + SPACING), at.y, WIDTH, HEIGHT}, {gui::transparent, 0, 100}, {}, true},
        gui::Background{colours_[i]});
}

}  // namespace corvane::screen::dashboard
