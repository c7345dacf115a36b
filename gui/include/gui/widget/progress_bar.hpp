#pragma once
// A horizontal bar showing a value within a range.

#include "gui/widget.hpp"

namespace gui {

class ProgressBar {
 public:
  ProgressBar(float min, float max, float value) : min_(min), max_(max), value_(value) {}
  ProgressBar& width(Length l) { sizing_.width = l; return *this; }
  ProgressBar& height(Length l) { sizing_.height = l; return *this; }
  ProgressBar& style(progress_bar::StyleFn f) { style_ = std::move(f); return *this; }
  // The filled share, 0..1; an empty range shows nothing.
  float fraction() const;

  Sizing size() const { return sizing_; }
  Node layout(Tree&, Renderer&, const Limits& limits) const {
    return Node(limits.width(sizing_.width).height(sizing_.height).resolve(sizing_.width, sizing_.height, {}));
  }
  void draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor,
            const Rectangle&) const;

 private:
  float min_, max_, value_;
  Sizing sizing_{Length::fill(), Length::fixed(30)};
  progress_bar::StyleFn style_;
};

}  // namespace gui
