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
// Lays out the tower of `lines` on the calling thread, which need not be the GUI thread, and
// hands its shaped texts and drawn glyphs over to the windows (`gui::raster::Shaper`): the
// window that first shows that tower then neither shapes nor draws them anew. Nothing before
// the program's fonts are stored.
void prepare_tower(const std::vector<data::race_state::DriverLine>& lines);

}  // namespace corvane::screen::dashboard
