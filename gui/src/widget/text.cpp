/*
 * Measures and draws a text widget. block gathers the text settings for both layout and draw, so
 * the two agree, and layout_key condenses the settings that bear on the layout into one number.
 */
#include "gui/widget/text.hpp"

namespace gui {

TextBlock Text::block(Renderer& renderer, Size bounds) const {
  TextBlock s;
  s.content = content_;
  s.bounds = bounds;
  s.size = size_.value_or(renderer.default_size());
  s.line_height = line_height_;
  s.font = font_;
  s.horizontal = align_x_;
  s.vertical = align_y_;
  s.wrapping = wrapping_;
  s.max_lines = max_lines_;
  s.ellipsis = ellipsis_;
  return s;
}

std::uint64_t Text::layout_key() const {
  // The small fields share words: one byte each for the enumerations, two for the weight.
  const std::uint64_t kinds = std::uint64_t(font_.weight) << 40 | std::uint64_t(font_.stretch) << 32 |
                              std::uint64_t(font_.style) << 24 | std::uint64_t(align_x_) << 16 |
                              std::uint64_t(align_y_) << 8 | std::uint64_t(wrapping_);
  // Colour and style are left out because they do not change the layout. An unset size goes in as
  // -1, apart from real sizes, and the line limit is shifted by one to free the low bit for the
  // ellipsis: 3 lines with ellipsis give 7.
  return LayoutKey::of<Text>()
      .add(content_)
      .add(size_.value_or(-1), line_height_)
      .add(font_.family)
      .add(kinds)
      .add(sizing_)
      .add(std::uint64_t(max_lines_) << 1 | std::uint64_t(ellipsis_))
      .value();
}

Node Text::layout(Tree&, Renderer& renderer, const Limits& limits) const {
  const Limits l = limits.width(sizing_.width).height(sizing_.height);
  const Size measured = renderer.measure(block(renderer, l.max));
  return Node(l.resolve(sizing_.width, sizing_.height, measured));
}

void Text::draw(const Tree&, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor,
                const Rectangle& viewport) const {
  const Rectangle b = layout.bounds();
  // The widget's own colour wins, then one from its style function or the theme's, then the
  // inherited colour.
  Color c = style.text_color;
  if (color_) {
    c = *color_;
  } else {
    const auto& fn = style_ ? style_ : theme.defaults.text;
    if (fn) {
      if (auto own = fn(theme).color) c = *own;
    }
  }
  renderer.fill_text(block(renderer, b.size()), b.position(), c, viewport);
}

}  // namespace gui
