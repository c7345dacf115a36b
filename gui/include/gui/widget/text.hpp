#pragma once
// A block of text: family, weight, size, relative line height, alignment, wrapping, colour.

#include <string>

#include "gui/widget.hpp"

namespace gui {

class Text {
 public:
  explicit Text(std::string content) : content_(std::move(content)) {}

  Text& size(float px) { size_ = px; return *this; }
  Text& line_height(float relative) { line_height_ = relative; return *this; }
  Text& font(Font f) { font_ = std::move(f); return *this; }
  Text& width(Length l) { sizing_.width = l; return *this; }
  Text& align_x(Alignment a) { align_x_ = a; return *this; }
  Text& center() { align_x_ = align_y_ = Alignment::Center; return *this; }
  Text& wrapping(Wrapping w) { wrapping_ = w; return *this; }
  // Shows at most `n` lines (0: all); what is not shown is neither shaped nor measured.
  Text& max_lines(std::size_t n) { max_lines_ = n; return *this; }
  // A text cut at its bounds or its lines ends with "…".
  Text& ellipsis(bool e = true) { ellipsis_ = e; return *this; }
  Text& color(Color c) { color_ = c; return *this; }
  Text& style(text::StyleFn f) { style_ = std::move(f); return *this; }

  const std::string& content() const { return content_; }
  std::optional<float> text_size() const { return size_; }

  Sizing size() const { return sizing_; }
  std::uint64_t layout_key() const;
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const;

 private:
  TextBlock block(Renderer& renderer, Size bounds) const;

  std::string content_;
  std::optional<float> size_;
  float line_height_ = 1.3f;
  Font font_{};
  Sizing sizing_{};
  Alignment align_x_ = Alignment::Start, align_y_ = Alignment::Start;
  Wrapping wrapping_ = Wrapping::Word;
  std::size_t max_lines_ = 0;
  bool ellipsis_ = false;
  std::optional<Color> color_;
  text::StyleFn style_;
};


}  // namespace gui
