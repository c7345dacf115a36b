#pragma once
// The weather view: the readings of "WeatherData", each sent as the text of a number.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace data::race_state {

struct Weather {
  float air_temp = 0;
  float humidity = 0;
  float pressure = 0;
  float rainfall = 0;
  float track_temp = 0;
  std::uint16_t wind_direction = 0;
  float wind_speed = 0;
  bool operator==(const Weather&) const = default;
};

// Float text: optional sign, digits with optional fraction and exponent, or inf / nan.
std::optional<float> parse_float(std::string_view text);

// The view from the merged topics; none when any reading is missing, not text or unreadable.
std::optional<Weather> weather_view(const nlohmann::json& raw);

}  // namespace data::race_state
