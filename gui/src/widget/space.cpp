/*
 * Lays out and draws a rule, a line along the width or height it is given. size fixes the
 * thickness and fills the other axis; draw then shortens the line along its length by the style's
 * fill mode.
 */
#include "gui/widget/space.hpp"

namespace gui {

Sizing Rule::size() const {
  return horizontal_ ? Sizing{Length::fill(), Length::fixed(thickness_)} : Sizing{Length::fixed(thickness_), Length::fill()};
}

Node Rule::layout(Tree&, Renderer&, const Limits& limits) const {
  const Sizing s = size();
  return Node(limits.width(s.width).height(s.height).resolve(s.width, s.height, {}));
}

void Rule::draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor,
                const Rectangle&) const {
  const auto& fn = style_ ? style_ : theme.defaults.rule;
  const rule::Style st = fn ? fn(theme) : rule::Style{};
  Rectangle b = layout.bounds();
  float length = horizontal_ ? b.width : b.height;
  float start = 0;
  switch (st.fill_mode.kind) {
    case rule::FillMode::Kind::Full: break;
    case rule::FillMode::Kind::Percent: {
      const float painted = length * std::clamp(st.fill_mode.value, 0.0f, 100.0f) / 100;
      // Centres the painted part: 50 percent of 200 paints 100, starting at 50.
      start = (length - painted) / 2;
      length = painted;
      break;
    }
    case rule::FillMode::Kind::Padded:
      // Capped at half, so a padding of 30 on a length of 20 leaves 0, not a negative length.
      start = std::min(st.fill_mode.value, length / 2);
      length -= 2 * start;
      break;
  }
  if (horizontal_) b = {b.x + start, b.y, length, b.height};
  else b = {b.x, b.y + start, b.width, length};
  renderer.fill_quad(Quad{b, Border{transparent, 0, st.radius}, {}, st.snap}, st.color);
}

}  // namespace gui
