#include "base/log.hpp"
#include "data/race_state/race_state.hpp"

#include <array>

#include "data/environment.hpp"
#include "data/race_state/merge.hpp"

namespace data::race_state {

namespace {

constexpr const char* target = "data::race_state";

constexpr std::array<RaceStateChanges, Topic::count> flags_by_topic = [] {
  std::array<RaceStateChanges, Topic::count> table{};
  table[Topic::CarData].car_data = true;
  table[Topic::Position].positions = true;
  table[Topic::ExtrapolatedClock].clock = true;
  table[Topic::TimingStats].lines = true;
  table[Topic::TimingAppData].lines = true;
  table[Topic::WeatherData].weather = true;
  table[Topic::TrackStatus].track_status = true;
  table[Topic::DriverList].lines = true;
  table[Topic::DriverList].positions = true;
  table[Topic::RaceControlMessages].race_control = true;
  table[Topic::RaceControlMessages].track_status = true;
  table[Topic::SessionInfo].team_radio = true;
  table[Topic::SessionInfo].session = true;
  table[Topic::LapCount].session = true;
  table[Topic::TimingData].lines = true;
  table[Topic::TeamRadio].team_radio = true;
  return table;
}();

}  // namespace

RaceStateChanges RaceStateChanges::all() {
  return {true, true, true, true, true, true, true, true, true};
}

RaceStateChanges& RaceStateChanges::operator|=(const RaceStateChanges& other) {
  lines |= other.lines;
  race_control |= other.race_control;
  team_radio |= other.team_radio;
  session |= other.session;
  car_data |= other.car_data;
  positions |= other.positions;
  track_status |= other.track_status;
  clock |= other.clock;
  weather |= other.weather;
  return *this;
}

RaceStateChanges changes_of(Topic topic) { return flags_by_topic[topic.number()]; }

RaceState RaceState::restore(RaceStateSnapshot snapshot, const base::time::Clock& clock) {
  RaceState state(clock);
  state.stored_ = std::move(snapshot);
  state.dirty_ = RaceStateChanges::all();
  state.refresh();
  return state;
}

std::optional<Entries<F1CarPosition>> position_samples(const KnownUpdate& frame) {
  auto positions = read_positions(frame.data);
  if (!positions) {
    CORVANE_ERROR(target, "failed to parse position from update: {}", positions.error().text());
    return std::nullopt;
  }
  return std::move(*positions);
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
    case Topic::Position: {
      auto positions = position_samples(frame);
      if (!positions) {
        return false;
      }
      const base::time::NaiveDateTime time = frame.timestamp.naive();
      for (auto& [number, position] : *positions) {
        store_position(stored, std::move(number), time, std::move(position));
      }
      return true;
    }
    case Topic::ExtrapolatedClock:
      stored.clock_reference = frame.timestamp.naive();
      break;
    default:
      break;
  }
  if (!stored.raw.is_object()) {
    return true;
  }
  // A topic not stored yet starts as null, which the merge replaces with the update.
  nlohmann::json& member = raw_member(stored.raw.get_ref<nlohmann::json::object_t&>(), frame.topic);
  return merge(member, frame.data);
}

void store_position(RaceStateSnapshot& stored, std::string number, base::time::NaiveDateTime time,
                    F1CarPosition position) {
  auto [stored_time, added] = stored.position_times.try_emplace(number, time);
  if (!added) {
    if (time <= stored_time->second) {
      return;
    }
    stored_time->second = time;
  }
  stored.car_positions.insert_or_assign(std::move(number), std::move(position));
}

bool merged_into_raw(Topic topic) { return topic != Topic::CarData && topic != Topic::Position; }

nlohmann::json& raw_member(nlohmann::json::object_t& raw, Topic topic) {
  const std::string_view name = topic.name();
  auto member = raw.find(name);
  if (member == raw.end()) {
    member = raw.emplace(std::string(name), nullptr).first;
  }
  return member->second;
}

RaceStateChanges RaceState::apply(std::span<const KnownUpdate* const> frames) {
  for (const KnownUpdate* frame : frames) {
    // A frame whose payload fails to read still marks its views.
    dirty_ |= changes_of(frame->topic);
    if (!store(stored_, *frame) && merged_into_raw(frame->topic)) {
      CORVANE_WARN(target, "dropped an update of {} that would replace its drivers' stored object with "
                   "another kind", frame->topic.name());
    }
  }
  const RaceStateChanges changes = dirty_;
  refresh();
  return changes;
}

void RaceState::set_initial(nlohmann::json initial) {
  if (!initial.is_object()) {
    CORVANE_WARN(target, "ignoring initial state that is not an object");
    return;
  }
  stored_.raw = std::move(initial);
  dirty_ = RaceStateChanges::all();
  refresh();
}

void RaceState::refresh() {
  // Fixed order: the track status folds the race-control list rebuilt just before it.
  const nlohmann::json& raw = stored_.raw;
  if (dirty_.lines) {
    lines_ = driver_lines_view(raw);
  }
  if (dirty_.race_control) {
    race_control_ = race_control_view(raw);
  }
  if (dirty_.team_radio) {
    team_radio_ = team_radio_view(raw, environment::STATIC_BASE());
  }
  if (dirty_.session) {
    session_ = session_details(raw);
  }
  if (dirty_.car_data) {
    car_telemetry_ = race_state::car_telemetry(stored_.car_data);
  }
  if (dirty_.positions) {
    driver_positions_ = race_state::driver_positions(raw, stored_.car_positions);
  }
  if (dirty_.track_status) {
    track_status_ = track_status_view(raw, race_control_ ? &*race_control_ : nullptr);
  }
  if (dirty_.clock) {
    clock_ = session_clock(raw, stored_.clock_reference.value_or(
                                    clock_source_->now().naive()));
  }
  if (dirty_.weather) {
    weather_ = weather_view(raw);
  }
  dirty_ = RaceStateChanges{};
}

}  // namespace data::race_state
