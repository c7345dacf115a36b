#pragma once
// The messages of the home screen's controls, and what a session's button sends.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "data/home/session.hpp"

namespace corvane::screen::home {

struct Message {
  // A hero session in progress, or a replayable one with its archive path.
  struct OpenLive {};
  struct OpenReplay {
    std::string path;
  };
  // A past meeting's card: `year` is that of the meeting's start (UTC).
  struct OpenMeeting {
    std::int32_t year = 0;
    std::uint32_t key = 0;
  };
  // Sent each time a card comes into view.
  struct LoadPicture {
    std::uint32_t key = 0;
  };
  struct OpenSettings {};
  std::variant<OpenLive, OpenReplay, OpenMeeting, LoadPicture, OpenSettings> value;
};

// What a session's button sends, in the message type `M` with its `Live` and `Replay`
// variants: none while the session is neither in progress nor replayable.
template <class M, class Live, class Replay>
std::optional<M> session_message(const data::home::SessionAvailability& availability) {
  using Kind = data::home::SessionAvailability::Kind;
  if (availability.kind == Kind::Live) return M{Live{}};
  if (availability.kind == Kind::Replay) return M{Replay{availability.path}};
  return std::nullopt;
}

}  // namespace corvane::screen::home
