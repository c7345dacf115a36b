/*
 * Stores incoming frames and keeps the views derived from them up to date. `store` sends car data
 * and positions to typed members and merges the other topics into the raw JSON object. `apply`
 * marks the views each frame touches, and `refresh` then rebuilds just the marked ones, in table
 * order, because a later view may read an earlier one. A state restored with race control held
 * unbuilt keeps a function for that topic, run when an update of it arrives or a snapshot is
 * taken.
 */
#include "base/log.hpp"
#include "data/race_state/race_state.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "data/environment.hpp"
#include "data/race_state/merge.hpp"

namespace data::race_state {

namespace {

constexpr const char* target = "data::race_state";

// How one view is rebuilt from the stored part and the views rebuilt before it; `clock`
// dates the session clock while no clock frame has come.
struct ViewStep {
  View view;
  // A plain function pointer, so the lambdas in the table can capture nothing and work from these
  // three arguments alone.
  void (*rebuild)(DerivedViews& views, const RaceStateSnapshot& stored, const base::time::Clock& clock);
};

// Every view, in the order refresh rebuilds them.
constexpr std::array VIEW_STEPS{
    ViewStep{View::lines,
             [](auto& views, const auto& stored, const auto&) { views.lines = driver_lines_view(stored.raw); }},
    ViewStep{View::race_control,
             [](auto& views, const auto& stored, const auto&) {
               views.race_control = race_control_view(stored.raw);
             }},
    ViewStep{View::team_radio,
             [](auto& views, const auto& stored, const auto&) {
               views.team_radio = team_radio_view(stored.raw, environment::STATIC_BASE());
             }},
    ViewStep{View::session,
             [](auto& views, const auto& stored, const auto&) { views.session = session_details(stored.raw); }},
    ViewStep{View::car_data,
             [](auto& views, const auto& stored, const auto&) {
               views.car_telemetry = car_telemetry(stored.car_data);
             }},
    ViewStep{View::positions,
             [](auto& views, const auto& stored, const auto&) {
               views.driver_positions = driver_positions(stored.raw, stored.car_positions);
             }},
    // Folds in the race-control list as it stands, rebuilt above when its view was marked too.
    ViewStep{View::track_status,
             [](auto& views, const auto& stored, const auto&) {
               views.track_status =
                   track_status_view(stored.raw, views.race_control ? &*views.race_control : nullptr);
             }},
    ViewStep{View::clock,
             [](auto& views, const auto& stored, const auto& clock) {
               views.clock = session_clock(stored.raw, stored.clock_reference.value_or(clock.now().naive()));
             }},
    ViewStep{View::weather,
             [](auto& views, const auto& stored, const auto&) { views.weather = weather_view(stored.raw); }},
};

// Checks that step i rebuilds view i, so no view is missing or listed twice. The order of View is
// thereby also the rebuild order: track status has to stay after race control, or it would fold in
// the list from before the refresh.
constexpr bool one_step_per_view() {
  if (VIEW_STEPS.size() != view_count) return false;
  for (std::size_t i = 0; i < VIEW_STEPS.size(); ++i) {
    if (static_cast<std::size_t>(VIEW_STEPS[i].view) != i) return false;
  }
  return true;
}
static_assert(one_step_per_view(), "every view needs its step in VIEW_STEPS, in the order of View");

}  // namespace

RaceState RaceState::restore(RaceStateSnapshot snapshot, const base::time::Clock& clock) {
  RaceState state(clock);
  state.stored_ = std::move(snapshot);
  // A snapshot holds stored parts and no views, so all of them are built here.
  state.dirty_ = RaceStateChanges::all();
  state.refresh();
  return state;
}

// Restores without building the race-control topic in the raw object. Messages that come along
// already read become the view directly; without them that view is left as constructed.
RaceState RaceState::restore(RaceStateSnapshot snapshot, HeldRaceControl race_control,
                             const base::time::Clock& clock) {
  RaceState state(clock);
  state.stored_ = std::move(snapshot);
  state.unbuilt_race_control_ = std::move(race_control.build);
  // Set before the refresh, since the track status rebuilt there reads this list.
  if (race_control.messages) state.views_.race_control = newest_first(std::move(*race_control.messages));
  // Every view but race control's, which reads the topic held unbuilt.
  for (std::size_t view = 0; view < view_count; ++view) {
    if (View(view) != View::race_control) state.dirty_ |= {View(view)};
  }
  state.refresh();
  return state;
}

// Fills the held topic into the copy alone: the state stays unbuilt, and a further call runs the
// builder again. While a builder is held the raw value must be an object, as `get_ref` throws on
// another kind.
RaceStateSnapshot RaceState::snapshot() const {
  RaceStateSnapshot copy = stored_;
  if (unbuilt_race_control_) {
    raw_member(copy.raw.get_ref<nlohmann::json::object_t&>(), Topic::RaceControlMessages) = unbuilt_race_control_();
  }
  return copy;
}

// Puts the held topic into the raw object once; the exchange empties the builder, so later calls
// return at once.
void RaceState::build_race_control() {
  if (!unbuilt_race_control_) return;
  raw_member(stored_.raw.get_ref<nlohmann::json::object_t&>(), Topic::RaceControlMessages) =
      std::exchange(unbuilt_race_control_, nullptr)();
}

// An update the merge refuses also leaves the part as it was and gives false, unlogged: the
// apply step warns of it, while keyframe builds and seeks store the same frames silently.
bool store(RaceStateSnapshot& stored, const KnownUpdate& frame) {
  switch (frame.topic) {
    case Topic::CarData: {
      auto replaced = replace_car_data(stored.car_data, frame.data);
      if (!replaced) {
        CORVANE_ERROR(target, "failed to parse cardata from update: {}", replaced.error().text());
      }
      return replaced.has_value();
    }
    case Topic::Position:
      return store_positions(stored, std::span(&frame, 1));
    case Topic::ExtrapolatedClock:
      // The frame's own time dates the clock, and `break` rather than a return lets the payload go
      // on to the merge as well.
      stored.clock_reference = frame.timestamp.naive();
      break;
    default:
      break;
  }
  // With no object to hold topics the frame is passed over, and true keeps `apply` from warning of
  // a refused merge.
  if (!stored.raw.is_object()) {
    return true;
  }
  // A topic not stored yet starts as null, which the merge replaces with the update.
  nlohmann::json& member = raw_member(stored.raw.get_ref<nlohmann::json::object_t&>(), frame.topic);
  return merge(member, frame.data);
}

// Walks the frames from the last back, gathers one sample per car, and writes them to the stored
// part at the end. It takes the frames to be in time order. False means either a stop, with
// nothing written, or a payload that failed to parse, with the other frames' samples still
// written.
bool store_positions(RaceStateSnapshot& stored, std::span<const KnownUpdate> frames, std::size_t cars,
                     const std::stop_token& stop) {
  struct Sample {
    std::string number;
    base::time::NaiveDateTime time;
    F1CarPosition position;
  };
  std::vector<Sample> latest;
  std::optional<base::time::NaiveDateTime> oldest;  // of the samples taken
  bool read = true;
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    if (stop.stop_requested()) return false;
    if (frame->topic != Topic::Position) continue;
    const base::time::NaiveDateTime time = frame->timestamp.naive();
    // Strictly earlier, because a frame at the same time as the oldest sample may still hold the
    // one to keep. With 2 cars sampled at seconds 5 and 4, another frame of second 4 is read and
    // one of second 3 ends the walk.
    if (latest.size() >= cars && oldest && time < *oldest) break;
    auto positions = read_positions(frame->data);
    if (!positions) {
      CORVANE_ERROR(target, "failed to parse position from update: {}", positions.error().text());
      read = false;
      continue;
    }
    // A frame's samples from the last back too, so that of one car's samples at one time the
    // first is the one kept.
    for (auto entry = positions->rbegin(); entry != positions->rend(); ++entry) {
      std::string& number = entry->first;
      F1CarPosition& position = entry->second;
      auto sample = std::find_if(latest.begin(), latest.end(), [&](const Sample& s) { return s.number == number; });
      if (sample == latest.end()) {
        latest.push_back(Sample{std::move(number), time, std::move(position)});
        oldest = time;
      } else if (sample->time == time) {
        // Going backwards, the sample met last at one time came first, so it overwrites. Storing
        // frame by frame gives the same result, as the time check below refuses a second sample of
        // equal time.
        sample->position = std::move(position);
      }
    }
  }
  for (Sample& sample : latest) {
    auto [stored_time, added] = stored.position_times.try_emplace(sample.number, sample.time);
    if (!added) {
      // A car never moves back: with second 5 stored, samples of seconds 4 and 5 are skipped and
      // one of second 6 replaces it.
      if (sample.time <= stored_time->second) continue;
      stored_time->second = sample.time;
    }
    stored.car_positions.insert_or_assign(std::move(sample.number), std::move(sample.position));
  }
  return read;
}

// Has to agree with the switch in `store`: these two topics return from it before the merge.
// `apply` asks this so that a payload that failed to parse, already logged there, isn't also
// reported as a refused merge.
bool merged_into_raw(Topic topic) { return topic != Topic::CarData && topic != Topic::Position; }

// Gives the topic's slot for writing. Asking is enough to add a missing topic, with the value
// null.
nlohmann::json& raw_member(nlohmann::json::object_t& raw, Topic topic) {
  const std::string_view name = topic.name();
  auto member = raw.find(name);
  if (member == raw.end()) {
    member = raw.emplace(std::string(name), nullptr).first;
  }
  return member->second;
}

// Stores all the frames first and refreshes once, so a long run of frames costs one rebuild per
// marked view.
RaceStateChanges RaceState::apply(std::span<const KnownUpdate* const> frames) {
  for (const KnownUpdate* frame : frames) {
    // A frame whose payload fails to read still marks its views.
    dirty_ |= frame->topic.changes();
    // The update needs the full topic to merge into; merged earlier, it would be overwritten when
    // the builder ran.
    if (frame->topic == Topic::RaceControlMessages) build_race_control();
    if (!store(stored_, *frame) && merged_into_raw(frame->topic)) {
      CORVANE_WARN(target, "dropped an update of {} that would replace its drivers' stored object with "
                   "another kind", frame->topic.name());
    }
  }
  // Copied before the refresh, which clears the marks.
  const RaceStateChanges changes = dirty_;
  refresh();
  return changes;
}

// Replaces the raw object only; car data, positions and the clock reference stay. A value that
// isn't an object changes nothing.
void RaceState::set_initial(nlohmann::json initial) {
  if (!initial.is_object()) {
    CORVANE_WARN(target, "ignoring initial state that is not an object");
    return;
  }
  stored_.raw = std::move(initial);
  // The builder belongs to the replaced object and would otherwise overwrite the new topic at the
  // next snapshot or update.
  unbuilt_race_control_ = nullptr;
  dirty_ = RaceStateChanges::all();
  refresh();
}

void RaceState::refresh() {
  for (const ViewStep& step : VIEW_STEPS) {
    if (dirty_.contains(step.view)) step.rebuild(views_, stored_, *clock_source_);
  }
  dirty_ = RaceStateChanges{};
}

}  // namespace data::race_state
