#include "data/race_state/known_update.hpp"

#include <fmt/format.h>

#include "base/json.hpp"

namespace data::race_state {

nlohmann::json FrameData::value() const {
  if (!block_) return value_;
  // The text was checked when it was read; should it fail all the same, the update is null.
  auto value = with_text([](std::string_view text, bool) { return base::json::parse(text); });
  return value ? std::move(*value) : nlohmann::json();
}

// The samples of one payload are read one after another, so the last payload inflated is
// kept, with its block, for the next sample.
std::string_view FrameData::inflated() const {
  struct Last {
    std::shared_ptr<const std::string> block;
    const char* served = nullptr;
    InflateText payload;
  };
  thread_local Last last;
  if (last.block != block_ || last.served != text_.data()) {
    last.payload = inflate_text(text_, kind_);
    last.payload.text.append(base::json::padding, ' ');
    last.block = block_;
    last.served = text_.data();
  }
  if (entry_ >= last.payload.entries.size()) return {};
  return last.payload.sample(last.payload.entries[entry_]);
}

std::string debug_string(const KnownUpdate& frame) {
  return fmt::format("KnownUpdate {{ topic: {}, data: {}, timestamp: {} }}",
                     frame.topic.debug_name(),
                     frame.data.read([](const nlohmann::json& value) { return base::json::write(value); }),
                     base::time::debug_string(frame.timestamp));
}

}  // namespace data::race_state
