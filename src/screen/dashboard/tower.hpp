#pragma once
// The timing tower: one card per driver in race order, or placeholder cards before the
// first timing data.

#include <optional>
#include <vector>

#include "data/race_state/driver_lines.hpp"
#include "gui/widget.hpp"
#include "src/screen/dashboard/dashboard.hpp"

namespace corvane::screen::dashboard {

// The tower of the race state's driver lines; it publishes nothing.
gui::Element<ViewMessage> timing_tower(const std::optional<std::vector<data::race_state::DriverLine>>& lines);

// Lays out and draws the tower of these lines off screen, so that the frame that first shows
// it finds its texts shaped and their glyphs drawn at the tower's sizes; runs on any thread.
void prepare_timing_tower(const std::optional<std::vector<data::race_state::DriverLine>>& lines);

}  // namespace corvane::screen::dashboard
