/*
 * Computes where a scrollbar's rail and scroller lie, or nothing when the content fits.
 */
#include "gui/widget/scrollable.hpp"

namespace gui::scrollable {

std::optional<Geometry> geometry(const Rectangle& bounds, float content_height, float offset, const Scrollbar& bar) {
  const float max_offset = content_height - bounds.height;
  if (max_offset <= 0 || bounds.height <= 0) return std::nullopt;
  Geometry g;
  g.max_offset = max_offset;
  g.rail = {bounds.x + bounds.width - bar.width - bar.margin, bounds.y, bar.width, bounds.height};
  // The scroller is to the rail as the view is to the content, but at least 10 long, or the full
  // rail if that is shorter: a view of 100 over 400 gives 25.
  const float height = std::max(bounds.height * bounds.height / content_height, std::min(bounds.height, 10.0f));
  const float clamped = std::clamp(offset, 0.0f, max_offset);
  // With the other anchor the offset counts from the end.
  const float from_top = bar.anchor == Anchor::Start ? clamped : max_offset - clamped;
  const float y = bounds.y + (bounds.height - height) * (from_top / max_offset);
  const float w = std::min(bar.scroller_width, bar.width);
  g.scroller = {g.rail.x + (bar.width - w) / 2, y, w, height};
  return g;
}

}  // namespace gui::scrollable
