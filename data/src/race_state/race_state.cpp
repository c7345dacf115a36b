#include "base/log.hpp"
#include "data/race_state/race_state.hpp"

#include <array>

#include "data/environment.hpp"
#include "data/race_state/merge.hpp"

namespace data::race_state {

namespace {

constexpr const char* target = "data::race_state";

// How one view is rebuilt from the stored part and the views rebuilt before it; `clock`
// dates the session clock while no clock frame has come.
struct ViewStep {
  View view;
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
    dirty_ |= frame->topic.changes();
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
  for (const ViewStep& step : VIEW_STEPS) {
    if (dirty_.contains(step.view)) step.rebuild(views_, stored_, *clock_source_);
  }
  dirty_ = RaceStateChanges{};
}

}  // namespace data::race_state
