/*
 * Keeps the track map's model in step with the race state and the loaded circuit. A circuit
 * arrives through `set_track`, which rebuilds the point index and empties the cached layers. Race
 * changes arrive through `refresh`, which rebuilds just the parts whose view is named in the
 * changes: targets from positions, the driver table, visibility and drawing order from the lines,
 * and the yellow sectors' source from the track status. Canvases notice new targets by the version
 * number, so it must move with every rebuild.
 */
#include "src/screen/dashboard/trackmap.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "base/log.hpp"
#include "src/theme.hpp"

namespace corvane::screen::dashboard::trackmap {

namespace {

using data::race_state::View;

constexpr std::string_view TARGET = "corvane::screen::dashboard";

// The three safety-car numbers, labelled and coloured whatever the driver list says.
constexpr std::string_view SAFETY_CARS[] = {"241", "242", "243"};
constexpr std::string_view SAFETY_CAR_LABEL = "SC";
constexpr std::string_view SAFETY_CAR_COLOUR = "B90F09";

// An unreadable team colour would hide the car: such cars are drawn white.
gui::Color dot_color(std::string_view text) { return theme::read_hex_color(text).value_or(gui::white); }

// Builds the table from the raw state. An entry that is no object, or that lacks a text `Tla` or
// `TeamColour`, still gets a row with the defaults: an empty label, or white.
std::unordered_map<std::string, Driver> driver_table(const nlohmann::json& raw) {
  std::unordered_map<std::string, Driver> table;
  const auto list = raw.find("DriverList");
  if (list != raw.end() && list->is_object()) {
    for (const auto& [number, entry] : list->items()) {
      Driver driver;
      if (entry.is_object()) {
        const auto tla = entry.find("Tla");
        if (tla != entry.end() && tla->is_string()) driver.label = tla->get<std::string>();
        const auto colour = entry.find("TeamColour");
        if (colour != entry.end() && colour->is_string()) driver.color = dot_color(colour->get<std::string>());
      }
      table.insert_or_assign(number, std::move(driver));
    }
  }
  // Comes after the driver list so that these entries replace whatever the list held under the
  // same numbers.
  for (std::string_view number : SAFETY_CARS)
    table.insert_or_assign(std::string(number), Driver{std::string(SAFETY_CAR_LABEL), dot_color(SAFETY_CAR_COLOUR)});
  return table;
}

// Retirement is tested first, so a car that retired in the pit is hidden and not drawn as a
// pit-lane dot.
DotVisibility visibility_of(const data::race_state::DriverLine& line) {
  using data::race_state::PitState;
  if (line.retired) return DotVisibility::Out;
  if (line.pit == PitState::InPit || line.pit == PitState::PitOut) return DotVisibility::PitLane;
  return DotVisibility::OnTrack;
}

}  // namespace

// Mixes the first hash into the second with shifts, so that swapped coordinates such as (1, 2) and
// (2, 1) do not collide as they would under a plain exclusive or.
std::size_t PointHash::operator()(const std::pair<std::int64_t, std::int64_t>& p) const {
  const std::size_t h = std::hash<std::int64_t>{}(p.first);
  return h ^ (std::hash<std::int64_t>{}(p.second) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

std::optional<OutlineIndex> OutlineIndex::build(const std::vector<data::track::Dot>& outline) {
  if (outline.empty()) return std::nullopt;
  OutlineIndex index;
  index.points.reserve(outline.size());
  // The bounds start from a real point, not from zero, which would stretch them for an outline
  // that lies wholly on one side of the origin.
  index.min_x = index.max_x = outline.front().x;
  index.min_y = index.max_y = outline.front().y;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const auto& dot = outline[i];
    index.min_x = std::min(index.min_x, dot.x);
    index.max_x = std::max(index.max_x, dot.x);
    index.min_y = std::min(index.min_y, dot.y);
    index.max_y = std::max(index.max_y, dot.y);
    // `try_emplace` leaves an existing entry alone, so when a closed outline repeats its first
    // point at the end, that point keeps index 0.
    index.points.try_emplace({dot.x, dot.y}, i);
  }
  return index;
}

void TrackMap::set_track(data::track::SharedResponse response) {
  if (!response) {
    CORVANE_WARN(TARGET, "track response without a circuit, keeping the current map");
    return;
  }
  auto index = OutlineIndex::build(response->data.track);
  outline_index = index ? std::make_shared<const OutlineIndex>(std::move(*index)) : nullptr;
  // The circuit keeps the response alive; nothing is copied.
  circuit = std::shared_ptr<const data::track::Data>(response, &response->data);
  outline_cache->clear();
  sectors_cache->clear();
}

bool TrackMap::refresh(const data::race_state::RaceState& race, const data::race_state::RaceStateChanges& changes) {
  bool changed = false;
  if (changes.contains(View::positions)) {
    changed = true;
    std::unordered_map<std::string, gui::Point> next;
    next.reserve(race.car_positions().size());
    for (const auto& [number, position] : race.car_positions())
      next.emplace(number, gui::Point{static_cast<float>(position.X), static_cast<float>(position.Y)});
    targets = std::move(next);
    // Takes the flag and resets it in one step: the first rebuild after a seek jumps, the next one
    // glides again.
    snap = std::exchange(snap_next, false);
    ++targets_version;
  }

  if (changes.contains(View::lines)) {
    changed = true;
    drivers = driver_table(race.raw());
    // Without driver lines the previous visibility and drawing order stay, although the driver
    // table above was already replaced.
    if (const auto& lines = race.lines()) {
      visibility.clear();
      std::vector<std::pair<std::string, std::uint8_t>> order;
      order.reserve(lines->size());
      for (const auto& line : *lines) {
        std::string number = std::to_string(line.racing_number);
        visibility.insert_or_assign(number, visibility_of(line));
        order.emplace_back(std::move(number), line.position);
      }
      // Highest position first means the leader is painted last, on top of the others. The sort is
      // stable, so equal positions keep the order of the lines.
      std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      draw_order.clear();
      draw_order.reserve(order.size());
      for (auto& [number, position] : order) draw_order.push_back(std::move(number));
    }
  }

  // A change that leaves no track status keeps the last copy and its cached drawing.
  if (changes.contains(View::track_status) && race.track_status()) {
    track_status = race.track_status();
    sectors_cache->clear();
    changed = true;
  }
  return changed;
}

}  // namespace corvane::screen::dashboard::trackmap
