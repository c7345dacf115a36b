// Drives a delay buffer with pushes, releases, delay changes and clock steps read from the
// input, checking that every frame goes out at most once and in time order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "data/buffer/delay_buffer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using base::time::Duration;
  using base::time::UtcDateTime;
  std::size_t at = 0;
  // Takes up to eight bytes, the first as the highest: the bytes 1 and 2 at the end of the input
  // give 258, and no bytes give 0.
  auto next = [&]() -> std::int64_t {
    std::int64_t value = 0;
    for (int i = 0; i < 8 && at < size; ++i) {
      value = (value << 8) | bytes[at++];
    }
    return value;
  };
  base::time::FakeClock clock(*UtcDateTime::from_civil(2024, 1, 1));
  data::buffer::DelayBuffer buffer(next(), next(), clock);
  std::set<std::int64_t> released;
  std::int64_t id = 0;
  while (at < size) {
    // Two of the five values push, so pushes are twice as likely as each other step.
    switch (bytes[at++] % 5) {
      case 0:
      case 1: {
        // The cast keeps the low 16 bits, so frames lie within about 33 seconds of the clock on
        // either side and can arrive out of order.
        const auto time = clock.now() + Duration::milliseconds(static_cast<std::int16_t>(next()));
        buffer.push(data::buffer::decode({data::race_state::Topic::TimingData, id++, time}));
        break;
      }
      case 2: {
        // Order is checked within one release, and equal times pass; `released` spans the whole
        // run.
        UtcDateTime last = UtcDateTime::min();
        for (const auto* frame : buffer.release().frames) {
          if (frame->timestamp < last || !released.insert(frame->data.value().get<std::int64_t>()).second) {
            std::abort();
          }
          last = frame->timestamp;
        }
        break;
      }
      case 3:
        buffer.set_delay(next());
        break;
      default:
        clock.advance(Duration::milliseconds(next()));
        break;
    }
  }
  return 0;
}
