#pragma once
// The race-control view: the messages of "RaceControlMessages", typed by category, newest first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time.hpp"

namespace data::race_state {

enum class RaceControlCategory : std::uint8_t { Flag, Driver, Drs, Other };

enum class RaceControlFlag : std::uint8_t {
  BlackAndWhite,
  Blue,
  Clear,
  Yellow,
  Green,
  DoubleYellow,
  Red,
  Chequered,
};

enum class RaceControlScope : std::uint8_t { Driver, Track, Sector };

enum class RaceControlStatus : std::uint8_t { Enabled, Disabled };


struct RaceControlMessage {
  struct Flag {
    RaceControlFlag flag = RaceControlFlag::Clear;
    std::optional<RaceControlScope> scope;
    std::optional<std::uint8_t> sector;
    bool operator==(const Flag&) const = default;
  };
  struct Driver {
    bool operator==(const Driver&) const = default;
  };
  struct Drs {
    RaceControlStatus status = RaceControlStatus::Enabled;
    bool operator==(const Drs&) const = default;
  };
  struct Other {
    bool operator==(const Other&) const = default;
  };

  base::time::NaiveDateTime utc;
  std::string message;
  // The alternatives are in the order of RaceControlCategory.
  std::variant<Flag, Driver, Drs, Other> details;

  bool operator==(const RaceControlMessage&) const = default;
};

// The qualifying elements of the "Messages" array, in array order; others are left out.
std::vector<RaceControlMessage> race_control_messages(const nlohmann::json& messages);

// The qualifying messages of the merged topics' "RaceControlMessages", in list order; none
// when it holds no "Messages" array.
std::optional<std::vector<RaceControlMessage>> race_control_list(const nlohmann::json& raw);

// The view of a list that `race_control_list` read: newest first, equal times in list order.
std::vector<RaceControlMessage> newest_first(std::vector<RaceControlMessage> list);

// The view from the merged topics: the list newest first; none without a list.
std::optional<std::vector<RaceControlMessage>> race_control_view(const nlohmann::json& raw);

}  // namespace data::race_state
