#pragma once
// The weather section: seven readings in a card, or an empty card of the same size before
// the first weather data.

#include <optional>
#include <string>
#include <string_view>

#include "data/race_state/weather.hpp"
#include "gui/widget.hpp"
#include "src/screen/dashboard/dashboard.hpp"

namespace corvane::screen::dashboard {

// A reading in its shortest decimal form that reads back the same, without exponent and
// without a zero fraction (24, 23.5).
std::string format_reading(float value);

// One cell: the label, small and muted, over the value.
gui::Element<ViewMessage> weather_item(std::string_view label, std::string value);

// The "Weather" title over the card.
gui::Element<ViewMessage> weather_section(const std::optional<data::race_state::Weather>& weather);

// A section's title row, as above the weather and race-control panels.
gui::Element<ViewMessage> section_title(std::string_view title);

}  // namespace corvane::screen::dashboard
