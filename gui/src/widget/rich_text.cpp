/*
 * Lays out styled spans as wrapped words. flow measures each word and places it as a piece holding
 * its span's index and its rectangle; highlights then takes those pieces, in the same order, and
 * joins neighbours into background boxes.
 */
#include "gui/widget/rich_text.hpp"

namespace gui::rich_text {

std::vector<Piece> flow(Renderer& renderer, const std::vector<Span>& spans, float size, float line_height,
                        float max_width, Size& total) {
  std::vector<Piece> pieces;
  const float line = size * line_height;
  float x = 0, y = 0;
  total = {};
  TextBlock block;
  block.size = size;
  block.line_height = line_height;
  block.wrapping = Wrapping::None;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    block.font = spans[i].font;
    std::string_view rest = spans[i].text;
    x += spans[i].padding.left;
    while (!rest.empty()) {
      // A line break moves the pen and leaves no piece.
      if (rest.front() == '\n') {
        x = 0;
        y += line;
        rest.remove_prefix(1);
        continue;
      }
      // A word with the spaces after it.
      std::size_t end = rest.find_first_of(" \n");
      if (end == std::string_view::npos) end = rest.size();
      while (end < rest.size() && rest[end] == ' ') ++end;
      const std::string_view word = rest.substr(0, end);
      rest.remove_prefix(end);
      block.content = word;
      const Size m = renderer.measure(block);
      // The trailing spaces may hang over the edge.
      std::size_t trimmed_len = word.size();
      while (trimmed_len > 0 && word[trimmed_len - 1] == ' ') --trimmed_len;
      block.content = word.substr(0, trimmed_len);
      const float ink = trimmed_len == word.size() ? m.width : renderer.measure(block).width;
      // The test for x > 0 keeps an overlong word from breaking again at the start of a line; the
      // 0.01 absorbs rounding.
      if (x > 0 && x + ink > max_width + 0.01f) {
        x = 0;
        y += line;
      }
      pieces.push_back({i, std::string(word), {x, y, m.width, line}});
      x += m.width;
      // Hanging spaces do not widen the total: with a limit of 100, x at 80 and a word 24 wide, 19
      // without its space, the word fits at 99, x becomes 104 and the width stays 100.
      total.width = std::max(total.width, std::min(x, std::max(max_width, ink)));
    }
    x += spans[i].padding.right;
  }
  total.height = pieces.empty() ? 0 : y + line;
  return pieces;
}

std::vector<std::pair<std::size_t, Rectangle>> highlights(const std::vector<Piece>& pieces, const std::vector<Span>& spans) {
  std::vector<std::pair<std::size_t, Rectangle>> boxes;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Span& span = spans[pieces[i].span];
    if (!span.highlight) continue;
    // A run: the span's pieces that share this line.
    std::size_t last = i;
    while (last + 1 < pieces.size() && pieces[last + 1].span == pieces[i].span && pieces[last + 1].bounds.y == pieces[i].bounds.y)
      ++last;
    const Rectangle& a = pieces[i].bounds;
    const Rectangle& b = pieces[last].bounds;
    const Padding& p = span.padding;
    // At the span's two ends flow moved the pen by its left and right padding, which is the room
    // the box grows into.
    boxes.emplace_back(pieces[i].span, Rectangle{a.x - p.left, a.y - p.top, b.x + b.width - a.x + p.horizontal(), a.height + p.vertical()});
    i = last;
  }
  return boxes;
}

}  // namespace gui::rich_text
