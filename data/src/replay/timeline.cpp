#include "data/replay/timeline.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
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

// The race-control messages of a build's keyframes, read after each frame that changed the
// list and kept in one list they share: a list that goes on from the last one read adds only
// its new messages, so the keyframes cost about the messages once.
class RaceControlRuns {
 public:
  // The messages of `raw` after the first `count` frames.
  RaceControlRun read(const nlohmann::json& raw, std::uint64_t count) {
    auto list = race_control_list(raw);
    if (!list) {
      return last_ = RaceControlRun{count, nullptr, 0, 0};
    }
    const bool goes_on = last_.list && last_.first + last_.size == all_->size() && list->size() >= last_.size &&
                         std::equal(all_->begin() + static_cast<std::ptrdiff_t>(last_.first), all_->end(), list->begin());
    if (!goes_on) {
      last_ = RaceControlRun{count, all_, all_->size(), 0};
    }
    all_->insert(all_->end(), std::make_move_iterator(list->begin() + static_cast<std::ptrdiff_t>(last_.size)),
                 std::make_move_iterator(list->end()));
    last_.count = count;
    last_.size = list->size();
    return last_;
  }

  // Copies the list into memory of its own, message after message: read as they were
  // parsed, the messages' texts lie scattered among the build's other values, and each seek
  // copies a run of them.
  void pack() {
    std::vector<RaceControlMessage> packed(all_->begin(), all_->end());
    all_->swap(packed);
  }

  // The messages last read, as they stand after the first `count` frames.
  RaceControlRun at(std::uint64_t count) const {
    RaceControlRun run = last_;
    run.count = count;
    return run;
  }

 private:
  std::shared_ptr<std::vector<RaceControlMessage>> all_ = std::make_shared<std::vector<RaceControlMessage>>();
  RaceControlRun last_;
};

// The merged JSON that `top` and the layers below it make: the same merges the frames made,
// so the value comes out as it was stored.
nlohmann::json value_of(const TopicLayer* top) {
  std::vector<const TopicLayer*> bottom_up;
  for (const TopicLayer* layer = top; layer; layer = layer->below.get()) {
    bottom_up.push_back(layer);
  }
  nlohmann::json value;
  std::for_each(bottom_up.rbegin(), bottom_up.rend(), [&](const TopicLayer* layer) { merge(value, layer->update); });
  return value;
}

// A stored part's cars as a keyframe keeps them, by racing number.
std::vector<KeyframeCar> keyframe_cars(const RaceStateSnapshot& stored) {
  std::vector<KeyframeCar> cars;
  cars.reserve(std::max(stored.car_data.size(), stored.car_positions.size()));
  auto car = [&](const std::string& number) -> KeyframeCar& {
    auto found = std::find_if(cars.begin(), cars.end(), [&](const KeyframeCar& c) { return c.number == number; });
    return found != cars.end() ? *found : cars.emplace_back(KeyframeCar{number, {}, {}});
  };
  for (const auto& [number, telemetry] : stored.car_data) car(number).telemetry = telemetry;
  for (const auto& [number, position] : stored.car_positions) {
    car(number).sample = KeyframeCar::Sample{position, stored.position_times.at(number)};
  }
  std::sort(cars.begin(), cars.end(), [](const KeyframeCar& a, const KeyframeCar& b) { return a.number < b.number; });
  cars.shrink_to_fit();
  return cars;
}

// Adds the stored part after `keyframe`'s frames to `stored`, which holds nothing of it yet:
// the cars' telemetry unless `telemetry` is false, their samples, the clock reference, and
// each topic the keyframe holds merged into `raw`, but for race control when `race_control`
// is false.
void add_stored_part(const Keyframe& keyframe, RaceStateSnapshot& stored, bool telemetry, bool race_control) {
  if (telemetry) stored.car_data.reserve(keyframe.cars.size());
  stored.car_positions.reserve(keyframe.cars.size());
  stored.position_times.reserve(keyframe.cars.size());
  for (const KeyframeCar& car : keyframe.cars) {
    if (car.telemetry && telemetry) stored.car_data.emplace(car.number, *car.telemetry);
    if (car.sample) {
      stored.car_positions.emplace(car.number, car.sample->position);
      stored.position_times.emplace(car.number, car.sample->time);
    }
  }
  stored.clock_reference = keyframe.clock_reference;
  auto& raw = stored.raw.get_ref<nlohmann::json::object_t&>();
  for (Topic topic : all_topics) {
    const TopicLayer* top = keyframe.topics[topic.number()].get();
    if (top && (race_control || topic != Topic::RaceControlMessages)) {
      raw_member(raw, topic) = value_of(top);
    }
  }
}

}  // namespace

RaceStateSnapshot Keyframe::snapshot() const {
  RaceStateSnapshot stored;
  add_stored_part(*this, stored, true, true);
  return stored;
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
  RaceControlRuns race_control;
  auto take = [&](std::uint64_t count) {
    pending.lay(layers, raw);
    keyframes.push_back(
        Keyframe{layers, keyframe_cars(stored), stored.clock_reference, count, {race_control.at(count)}});
  };
  take(0);
  base::time::UtcDateTime checkpoint = frames.front().timestamp + step;
  std::uint64_t applied = 0;
  for (const KnownUpdate& frame : frames) {
    if (stop.stop_requested()) return {};
    // A refused update leaves its topic as it was: no layer for it.
    if (store(stored, frame) && merged_into_raw(frame.topic)) {
      pending.add(frame);
      if (frame.topic == Topic::RaceControlMessages) {
        keyframes.back().race_control.push_back(race_control.read(stored.raw, applied + 1));
      }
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
  race_control.pack();
  return keyframes;
}

std::optional<RaceState> seek(std::span<const Keyframe> keyframes, std::span<const KnownUpdate> frames,
               std::uint64_t count, std::stop_token stop) {
  count = std::min<std::uint64_t>(count, frames.size());
  auto after = std::upper_bound(keyframes.begin(), keyframes.end(), count,
                                [](std::uint64_t c, const Keyframe& k) { return c < k.count; });
  const Keyframe* keyframe = after != keyframes.begin() ? &*(after - 1) : nullptr;
  const std::uint64_t from = keyframe ? keyframe->count : 0;
  const auto rest = frames.subspan(from, count - from);
  // A CarData frame replaces the cars whole and nothing else in the stored part reads
  // them, so of the CarData frames here only the last that reads counts: it is found from
  // the end, and the ones before it are passed over, as is the keyframe's telemetry once
  // one reads.
  RaceStateSnapshot stored;
  bool telemetry_read = false;
  for (auto frame = rest.rbegin(); frame != rest.rend() && !telemetry_read; ++frame) {
    if (stop.stop_requested()) return {};
    telemetry_read = frame->topic == Topic::CarData && store(stored, *frame);
  }
  if (keyframe) add_stored_part(*keyframe, stored, !telemetry_read, false);
  // Position frames touch only the cars' samples, and every car they can name is one the
  // next keyframe holds a sample of.
  const std::size_t cars =
      after != keyframes.end()
          ? static_cast<std::size_t>(std::count_if(after->cars.begin(), after->cars.end(),
                                                   [](const KeyframeCar& car) { return car.sample.has_value(); }))
          : SIZE_MAX;
  store_positions(stored, rest, cars, stop);
  // The other frames go into the stored part in order, and the views are built once from
  // the result, as restoring and then applying them rebuilds each view from the same part;
  // race control's are kept to be merged when the topic is built.
  std::vector<FrameData> race_control;
  for (const KnownUpdate& frame : rest) {
    if (stop.stop_requested()) return {};
    if (frame.topic == Topic::RaceControlMessages && keyframe) {
      race_control.push_back(frame.data);
    } else if (frame.topic != Topic::CarData && frame.topic != Topic::Position) {
      store(stored, frame);
    }
  }
  if (!keyframe) {
    return RaceState::restore(std::move(stored));
  }
  auto top = keyframe->topics[Topic::RaceControlMessages];
  if (!top && race_control.empty()) {
    return RaceState::restore(std::move(stored));
  }
  const auto& runs = keyframe->race_control;
  const RaceControlRun& run = *(std::upper_bound(runs.begin(), runs.end(), count,
                                                 [](std::uint64_t c, const RaceControlRun& r) { return c < r.count; }) -
                                1);
  std::optional<std::vector<RaceControlMessage>> messages;
  if (run.list) {
    const auto first = run.list->begin() + static_cast<std::ptrdiff_t>(run.first);
    messages.emplace(first, first + static_cast<std::ptrdiff_t>(run.size));
  }
  auto build = [top = std::move(top), updates = std::move(race_control)] {
    nlohmann::json value = value_of(top.get());
    for (const FrameData& update : updates) merge(value, update);
    return value;
  };
  return RaceState::restore(std::move(stored), HeldRaceControl{std::move(build), std::move(messages)});
}

}  // namespace timeline

}  // namespace data::race_state
