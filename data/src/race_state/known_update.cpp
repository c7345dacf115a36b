#include "data/race_state/known_update.hpp"

#include <fmt/format.h>

#include "base/json.hpp"

namespace data::race_state {

nlohmann::json FrameData::value() const {
  if (!block_) return value_;
  // The text was checked when it was read; should it fail all the same, the update is null.
  auto value = base::json::parse(text_);
  return value ? std::move(*value) : nlohmann::json();
}

std::string debug_string(const KnownUpdate& frame) {
  return fmt::format("KnownUpdate {{ topic: {}, data: {}, timestamp: {} }}",
                     frame.topic.debug_name(),
                     frame.data.read([](const nlohmann::json& value) { return base::json::write(value); }),
                     base::time::debug_string(frame.timestamp));
}

}  // namespace data::race_state
