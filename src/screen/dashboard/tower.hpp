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

}  // namespace corvane::screen::dashboard
