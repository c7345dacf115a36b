#pragma once
// The race-control list: one card per message, newest first, with its time in UTC over its
// text; placeholder cards before the first race-control data.

#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "data/race_state/race_control.hpp"
#include "gui/widget.hpp"
#include "src/screen/dashboard/dashboard.hpp"

namespace corvane::screen::dashboard {

// "%H:%M:%S" of the time as stamped (UTC), whatever the local zone.
std::string clock_of_day(const base::time::NaiveDateTime& utc);

// The list as the dashboard's panel and the "Race Control" window show it; it publishes nothing.
gui::Element<ViewMessage> race_control_list(const std::optional<std::vector<data::race_state::RaceControlMessage>>& messages);

}  // namespace corvane::screen::dashboard
