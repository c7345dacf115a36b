#pragma once
// A sector's mini-sector pills drawn by one widget: 6 by 20 each, 2 apart, fully rounded.

#include <vector>

#include "gui/widget.hpp"

namespace corvane::screen::dashboard {

// One widget per sector keeps the tower's tree small: a full grid has some 500 pills.
class Pills {
 public:
  static constexpr float WIDTH = 6, HEIGHT = 20, SPACING = 2;

  explicit Pills(std::vector<gui::Color> colours) : colours_(std::move(colours)) {}

  gui::Sizing size() const { return {}; }
  std::uint64_t layout_key() const { return gui::LayoutKey::of<Pills>().add(std::uint64_t(colours_.size())).value(); }
  gui::Node layout(gui::Tree&, gui::Renderer&, const gui::Limits& limits) const;
  void draw(const gui::Tree&, gui::Renderer& renderer, const gui::Theme&, const gui::Style&, gui::Layout layout,
            gui::Cursor, const gui::Rectangle&) const;

 private:
  std::vector<gui::Color> colours_;
};

}  // namespace corvane::screen::dashboard
