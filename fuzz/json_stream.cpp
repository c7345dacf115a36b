// Reads the input as an archived stream file of an ordinary and of a compressed topic.

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/replay/json_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  (void)data::json_stream::parse(text, data::race_state::Topic::TimingData);
  (void)data::json_stream::parse(text, data::race_state::Topic::Position);
  return 0;
}
