#include "data/replay/timeline.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/json.hpp"

#include "data/race_state/merge.hpp"
#include "replay/memory.hpp"

namespace data::race_state {

namespace {

// A topic's value is kept in layers within the bounds of the replay's memory rule.
using replay::memory::bytes_per_layer;
using replay::memory::max_layers;

using Layers = std::array<std::shared_ptr<const TopicLayer>, Topic::count>;

// The length of an update's compact text, what reading or merging it costs.
std::size_t text_bytes(const FrameData& update) {
  if (const nlohmann::json* value = update.held()) return base::json::write(*value).size();
  return update.text().size();
}

// A bottom layer: the whole value, packed as its compact text, followed by the reader's
// padding so that it is read where it lies.
std::shared_ptr<const TopicLayer> whole(const nlohmann::json& value) {
  auto written = std::make_shared<std::string>(base::json::write(value));
  const std::size_t size = written->size();
  written->resize(size + base::json::padding);
  std::shared_ptr<const std::string> text = std::move(written);
  const std::string_view packed = std::string_view(*text).substr(0, size);
  return std::make_shared<const TopicLayer>(
      TopicLayer{FrameData(std::move(text), packed), nullptr, 1, 0, packed.size()});
}

// Each topic's updates since the last keyframe.
class Pending {
 public:
  void add(const KnownUpdate& frame) {
    auto& updates = updates_[frame.topic.number()];
    updates.push_back(&frame.data);
  }

  // Brings each touched topic's layers up to `raw` and forgets the updates.
  void lay(Layers& layers, nlohmann::json::object_t& raw) {
    for (Topic topic : all_topics) {
      auto& updates = updates_[topic.number()];
      if (updates.empty()) {
        continue;
      }
      auto& top = layers[topic.number()];
      if (!layer_onto(top, updates)) {
        top = whole(raw_member(raw, topic));
      }
      updates.clear();
    }
  }

 private:
  // Lays `updates` onto `top` when that keeps within the bounds above.
  static bool layer_onto(std::shared_ptr<const TopicLayer>& top,
                         const std::vector<const FrameData*>& updates) {
    if (!top || top->depth + updates.size() > std::max(max_layers, top->whole_bytes / bytes_per_layer)) {
      return false;
    }
    std::vector<std::size_t> sizes;
    sizes.reserve(updates.size());
    for (const FrameData* update : updates) {
      sizes.push_back(text_bytes(*update));
    }
    if (top->merged_bytes + std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}) >
        top->whole_bytes) {
      return false;
    }
    for (std::size_t i = 0; i < updates.size(); ++i) {
      top = std::make_shared<const TopicLayer>(TopicLayer{
          *updates[i], top, top->depth + 1, top->merged_bytes + sizes[i], top->whole_bytes});
    }
    return true;
  }

  std::array<std::vector<const FrameData*>, Topic::count> updates_;
};

// Stores the Position frames of `frames` (in time order) as storing them one by one does,
// reading them from the end: a car takes its sample from the last frame that names it (the
// first of those at the same time), so once every one of the `cars` that can appear has its
// sample, the frames older than all of those change nothing and are not read (nor logged
// when they fail). False when `stop` ended it first.
bool store_positions_from_end(RaceStateSnapshot& stored, std::span<const KnownUpdate> frames,
                              std::size_t cars, const std::stop_token& stop) {
  struct Sample {
    base::time::NaiveDateTime time;
    F1CarPosition position;
  };
  std::unordered_map<std::string, Sample> latest;
  std::optional<base::time::NaiveDateTime> oldest;  // of the samples taken
  for (std::size_t i = frames.size(); i > 0; --i) {
    if (stop.stop_requested()) return false;
    const KnownUpdate& frame = frames[i - 1];
    if (frame.topic != Topic::Position) continue;
    const base::time::NaiveDateTime time = frame.timestamp.naive();
    if (latest.size() >= cars && oldest && time < *oldest) break;
    auto positions = position_samples(frame);
    if (!positions) continue;
    for (auto& [number, position] : *positions) {
      auto [sample, added] = latest.try_emplace(std::move(number), Sample{time, {}});
      if (added) oldest = time;
      if (added || sample->second.time == time) sample->second.position = std::move(position);
    }
  }
  for (auto& [number, sample] : latest) {
    store_position(stored, number, sample.time, std::move(sample.position));
  }
  return true;
}

}  // namespace

RaceStateSnapshot Keyframe::snapshot() const {
  RaceStateSnapshot copy = feeds;
  auto& raw = copy.raw.get_ref<nlohmann::json::object_t&>();
  std::vector<const TopicLayer*> bottom_up;
  for (Topic topic : all_topics) {
    bottom_up.clear();
    for (const TopicLayer* layer = topics[topic.number()].get(); layer; layer = layer->below.get()) {
      bottom_up.push_back(layer);
    }
    if (bottom_up.empty()) {
      continue;
    }
    // The same merges the frames made, so the value comes out as it was stored.
    nlohmann::json& value = raw_member(raw, topic);
    std::for_each(bottom_up.rbegin(), bottom_up.rend(), [&](const TopicLayer* layer) {
      merge(value, layer->update);
    });
  }
  return copy;
}

namespace timeline {

std::optional<std::vector<Keyframe>> build(std::span<const KnownUpdate> frames, base::time::Duration step,
                            std::stop_token stop) {
  std::vector<Keyframe> keyframes;
  if (frames.empty()) {
    return keyframes;
  }
  // Only the stored part goes into a keyframe and no view logs or stores anything, so the
  // frames are stored without rebuilding the views after each one.
  RaceStateSnapshot stored;
  auto& raw = stored.raw.get_ref<nlohmann::json::object_t&>();
  Layers layers;
  Pending pending;
  auto take = [&](std::uint64_t count) {
    pending.lay(layers, raw);
    keyframes.push_back(Keyframe{layers,
                                 RaceStateSnapshot{.car_data = stored.car_data,
                                                   .car_positions = stored.car_positions,
                                                   .position_times = stored.position_times,
                                                   .clock_reference = stored.clock_reference},
                                 count});
  };
  take(0);
  base::time::UtcDateTime checkpoint = frames.front().timestamp + step;
  std::uint64_t applied = 0;
  for (const KnownUpdate& frame : frames) {
    if (stop.stop_requested()) return {};
    // A refused update leaves its topic as it was: no layer for it.
    if (store(stored, frame) && merged_into_raw(frame.topic)) {
      pending.add(frame);
    }
    ++applied;
    if (frame.timestamp >= checkpoint) {
      take(applied);
      checkpoint = frame.timestamp + step;
    }
  }
  if (keyframes.back().count < applied) {
    take(applied);
  }
  base::json::release(stored.raw);
  return keyframes;
}

std::optional<RaceState> seek(std::span<const Keyframe> keyframes, std::span<const KnownUpdate> frames,
               std::uint64_t count, std::stop_token stop) {
  count = std::min<std::uint64_t>(count, frames.size());
  auto after = std::upper_bound(keyframes.begin(), keyframes.end(), count,
                                [](std::uint64_t c, const Keyframe& k) { return c < k.count; });
  RaceStateSnapshot stored;
  std::uint64_t from = 0;
  if (after != keyframes.begin()) {
    stored = (after - 1)->snapshot();
    from = (after - 1)->count;
  }
  // A CarData frame replaces the cars whole and nothing else in the stored part reads
  // them, so of the CarData frames here only the last that reads counts: it is found from
  // the end, and the ones before it are passed over.
  for (std::uint64_t i = count; i > from; --i) {
    if (stop.stop_requested()) return {};
    if (frames[i - 1].topic == Topic::CarData && store(stored, frames[i - 1])) break;
  }
  // Position frames touch only the cars' samples, and every car they can name is one the
  // next keyframe holds a sample of.
  const std::size_t cars = after != keyframes.end() ? after->feeds.position_times.size() : SIZE_MAX;
  if (!store_positions_from_end(stored, frames.subspan(from, count - from), cars, stop)) return {};
  // The other frames go into the stored part in order, and the views are built once from
  // the result, as restoring and then applying them rebuilds each view from the same part.
  for (std::uint64_t i = from; i < count; ++i) {
    if (stop.stop_requested()) return {};
    if (frames[i].topic != Topic::CarData && frames[i].topic != Topic::Position) store(stored, frames[i]);
  }
  return RaceState::restore(std::move(stored));
}

}  // namespace timeline

}  // namespace data::race_state
