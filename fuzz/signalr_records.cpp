// Splits any text into SignalR records and routes each as the receive loop does.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "gobbet/src/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  std::deque<gobbet::Invocation> routed;
  gobbet::for_each_record(text, [&](std::string_view record) {
    gobbet::route_record(record, routed);
    return true;
  });
  return 0;
}
