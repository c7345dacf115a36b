#include "data/race_state/known_update.hpp"

#include <fmt/format.h>

#include "base/json.hpp"

namespace data::race_state {

std::string debug_string(const KnownUpdate& frame) {
  return fmt::format("KnownUpdate {{ topic: {}, data: {}, timestamp: {} }}",
                     frame.topic.debug_name(),
                     base::json::write(frame.data),
                     base::time::debug_string(frame.timestamp));
}

}  // namespace data::race_state
