/*
 * Paints a progress bar: the background over the full bounds, then the filled part from the left,
 * as wide as the fraction.
 */
#include "gui/widget/progress_bar.hpp"

namespace gui {

float ProgressBar::fraction() const {
  // Written so that an empty, reversed or NaN range gives 0 and does not reach the division.
  if (!(max_ > min_)) return 0;
  return std::clamp((value_ - min_) / (max_ - min_), 0.0f, 1.0f);
}

void ProgressBar::draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor,
                       const Rectangle&) const {
  const auto& fn = style_ ? style_ : theme.defaults.progress_bar;
  const progress_bar::Style st = fn ? fn(theme) : progress_bar::Style{};
  const Rectangle b = layout.bounds();
  renderer.fill_quad(Quad{b, st.border, {}, false}, st.background);
  const float w = b.width * fraction();
  if (w > 0) renderer.fill_quad(Quad{{b.x, b.y, w, b.height}, Border{transparent, 0, st.border.radius}, {}, false}, st.bar);
}

}  // namespace gui
