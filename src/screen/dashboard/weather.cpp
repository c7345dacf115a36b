/*
 * Turns an optional weather record into a titled card of labelled readings. Each number is first
 * formatted as text, gets its unit appended, and is then placed under its label in a small column;
 * the columns wrap within a fixed width. When there is no record, a blank row of fixed size takes
 * their place, so the page around the card does not move when data arrives.
 */
#include "src/screen/dashboard/weather.hpp"

#include <array>
#include <charconv>

#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/wrap.hpp"
#include "src/theme.hpp"

namespace corvane::screen::dashboard {

std::string format_reading(float value) {
  // Fixed form writes out all digits, but even the largest float has 39 before the point and the
  // smallest needs about 50 characters, so 64 is always enough and the result's error code need
  // not be read.
  std::array<char, 64> buffer{};
  // Without a precision argument to_chars picks the fewest digits that still identify the float:
  // 0.1f gives "0.1", not "0.100000001".
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
  return std::string(buffer.data(), result.ptr);
}

gui::Element<ViewMessage> weather_item(std::string_view label, std::string value) {
  gui::Text name{std::string(label)};
  name.size(12).style(theme::muted_text);
  return gui::Column<ViewMessage>(gui::elements<ViewMessage>(std::move(name), gui::Text(std::move(value)))).spacing(2);
}

gui::Element<ViewMessage> section_title(std::string_view title) {
  // The title is copied into a string, so the view passed in need not outlive the call.
  return gui::Row<ViewMessage>(gui::elements<ViewMessage>(gui::Text(std::string(title)))).padding(5);
}

gui::Element<ViewMessage> weather_section(const std::optional<data::race_state::Weather>& weather) {
  // This blank row is replaced as a whole when weather is present. Its width of 500 matches the
  // wrap's below; change the two together.
  gui::Element<ViewMessage> content = gui::Row<ViewMessage>().width(500).height(42);
  if (weather) {
    content = gui::Wrap<ViewMessage>(gui::elements<ViewMessage>(
                                     weather_item("Air", format_reading(weather->air_temp) + "°C"),
                                     weather_item("Track", format_reading(weather->track_temp) + "°C"),
                                     weather_item("Humidity", format_reading(weather->humidity) + "%"),
                                     weather_item("Pressure", format_reading(weather->pressure) + " mbar"),
                                     weather_item("Rainfall", format_reading(weather->rainfall) + " mm"),
                                     weather_item("Wind", format_reading(weather->wind_speed) + " km/h"),
                                     weather_item("Direction", std::to_string(weather->wind_direction) + "°")))
                  .spacing(16)
                  .width(500);
  }
  auto card = gui::Container<ViewMessage>(std::move(content)).padding(8).style(theme::card);
  return gui::Column<ViewMessage>(gui::elements<ViewMessage>(section_title("Weather"), std::move(card)));
}

}  // namespace corvane::screen::dashboard
