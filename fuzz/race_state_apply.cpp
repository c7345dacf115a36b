// Applies arbitrary updates to the topics and rebuilds every view of the race state. The
// input is cut at zero bytes: the first piece is the initial state, each later one a topic
// chosen by its first byte and that topic's update as JSON text after it. Updates go in as
// values and, alternately, as the text a replay's frame holds; the frames are then built
// into keyframes and sought back, as a replay does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "data/race_state/race_state.hpp"
#include "data/replay/timeline.hpp"

namespace {

namespace rs = data::race_state;

// A replay frame's form: the text in a block with the reader's padding after it.
rs::FrameData as_text(std::string_view text) {
  auto block = std::make_shared<std::string>(text);
  block->append(base::json::padding, ' ');
  std::shared_ptr<const std::string> shared = std::move(block);
  return rs::FrameData(shared, std::string_view(*shared).substr(0, text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  auto next_piece = [&] {
    const std::size_t cut = input.find('\0');
    std::string_view piece = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    return piece;
  };

  rs::RaceState state;
  if (auto initial = base::json::parse(next_piece())) state.set_initial(std::move(*initial));

  auto time = *base::time::UtcDateTime::from_civil(2024, 7, 5, 14, 0, 0);
  std::vector<rs::KnownUpdate> frames;
  while (!input.empty()) {
    const std::string_view piece = next_piece();
    if (piece.empty()) continue;
    const rs::Topic topic = rs::all_topics[static_cast<unsigned char>(piece[0]) % rs::Topic::count];
    const std::string_view text = piece.substr(1);
    auto value = base::json::parse(text);
    if (!value) continue;
    time = time + base::time::Duration::milliseconds(static_cast<unsigned char>(piece[0]) * 7);
    if (frames.size() % 2) {
      frames.push_back(rs::KnownUpdate{topic, as_text(text), time});
    } else {
      frames.push_back(rs::KnownUpdate{topic, std::move(*value), time});
    }
    const rs::KnownUpdate* one[] = {&frames.back()};
    state.apply(one);
  }
  // Every view at once from the merged state, as a seek rebuilds them.
  (void)rs::RaceState::restore(state.snapshot());

  const auto keyframes = *rs::timeline::build(frames, base::time::Duration::milliseconds(500));
  for (std::uint64_t count = 0; count <= frames.size(); count += 1 + frames.size() / 4)
    (void)rs::timeline::seek(keyframes, frames, count);
  return 0;
}
