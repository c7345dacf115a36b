/*
 * Paints a container's background, border and shadow as one quad, or nothing when all are absent.
 */
#include "gui/widget/container.hpp"

namespace gui {

void draw_container_background(Renderer& renderer, const Rectangle& bounds, const container::Style& style) {
  const bool has_border = style.border.width > 0 && style.border.color.a > 0;
  const bool has_shadow = style.shadow.color.a > 0;
  if (!style.background && !has_border && !has_shadow) return;
  // A border or shadow alone still needs a quad, hence the transparent fill.
  renderer.fill_quad(Quad{bounds, style.border, style.shadow, style.snap}, style.background.value_or(Background{transparent}));
}

}  // namespace gui
