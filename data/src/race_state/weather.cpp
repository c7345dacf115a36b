/*
 * Turns the text readings of a weather JSON object into one typed record, all or nothing. The view
 * looks up each reading as a string and passes the decimal ones through a strict float parser, so
 * one absent or malformed reading leaves no record.
 */
#include "data/race_state/weather.hpp"

#include <charconv>

#include "base/text.hpp"
#include "data/race_state/json_read.hpp"

namespace data::race_state {

using namespace json_read;

std::optional<float> parse_float(std::string_view text) {
  // from_chars takes a "-" but not a "+"; a "+" may not be followed by another sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would lose its plus and then read as -5.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      return std::nullopt;
    }
  }
  float value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // The number must fill the text: "1.5" passes, while "1.5C" stops early and "1e99" is out of a
  // float's range.
  if (text.empty() || error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<Weather> weather_view(const nlohmann::json& raw) {
  const nlohmann::json* data = object_member(&raw, "WeatherData");
  auto reading = [data](std::string_view key) -> std::optional<float> {
    const std::string* text = string_member(data, key);
    return text ? parse_float(*text) : std::nullopt;
  };
  const std::string* wind_text = string_member(data, "WindDirection");
  auto air = reading("AirTemp");
  auto humidity = reading("Humidity");
  auto pressure = reading("Pressure");
  auto rainfall = reading("Rainfall");
  auto track = reading("TrackTemp");
  auto wind_speed = reading("WindSpeed");
  // The bound is the largest 16-bit value, so the narrowing cast below loses nothing.
  auto wind_direction = wind_text ? base::text::parse_unsigned(*wind_text, 65'535) : std::nullopt;
  // This tests presence, not value: a rainfall of "0" still counts as a reading.
  if (!air || !humidity || !pressure || !rainfall || !track || !wind_speed || !wind_direction) {
    return std::nullopt;
  }
  return Weather{.air_temp = *air,
                 .humidity = *humidity,
                 .pressure = *pressure,
                 .rainfall = *rainfall,
                 .track_temp = *track,
                 .wind_direction = static_cast<std::uint16_t>(*wind_direction),
                 .wind_speed = *wind_speed};
}

}  // namespace data::race_state
