#pragma once
// Session rows of the home screen: what a session is, when it runs, and whether it can be
// watched live or replayed now; built from the streaming schedule or the static archive.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"
#include "data/f1/timing_static.hpp"
#include "data/f1/tv.hpp"

namespace data::home {

// The kind of a session; `practice` is the practice number of `Practice`.
struct SessionKind {
  enum class Kind { Practice, SprintQualifying, Sprint, Qualifying, Race };
  Kind kind = Kind::Practice;
  std::uint8_t practice = 1;

  static SessionKind practice_number(std::uint8_t number) { return {Kind::Practice, number}; }
  static SessionKind of(Kind kind) { return {kind, 0}; }

  // From a schedule title, by the words it contains (ASCII case ignored).
  static SessionKind from_title(std::string_view title);
  // From the archive's `Type` (exact) and `Number`; a `Number` below 0 counts as 1.
  static SessionKind from_archive_type(std::string_view type, std::optional<std::int8_t> number);
  // From an archive session: a `Name` that names a sprint session gives that kind, since the
  // archive types sprints as "Race" or "Qualifying"; any other by its `Type` and `Number`.
  static SessionKind from_archive(std::string_view name, std::string_view type,
                                  std::optional<std::int8_t> number);

  bool operator==(const SessionKind&) const = default;
};

// A session's label wherever it is named: "Practice 2", "Sprint Qualifying", "Sprint",
// "Qualifying", "Race".
std::string session_label(const SessionKind& kind);

// What the user can do with a session now; `path` is the archive path of `Replay`.
struct SessionAvailability {
  enum class Kind { Upcoming, Live, Unavailable, Replay };
  Kind kind = Kind::Upcoming;
  std::string path;

  static SessionAvailability of(Kind kind) { return {kind, {}}; }
  static SessionAvailability replay(std::string path) { return {Kind::Replay, std::move(path)}; }

  bool operator==(const SessionAvailability&) const = default;
};

// One row of a session list.
struct HomeSession {
  std::string name;
  SessionAvailability availability;
  base::time::UtcDateTime start;
  base::time::UtcDateTime end;
  std::uint32_t key = 0;
  SessionKind kind;

  bool operator==(const HomeSession&) const = default;
};

// A row from a schedule session, named and typed by its paired archive session when there
// is one; a live session makes no request. A failed archive status request makes the row
// Unavailable and is logged at warn, naming the session.
boost::asio::awaitable<HomeSession> hero_session(std::optional<f1::timing_static::Session> paired,
                                                 f1::tv::TvSession session,
                                                 base::time::UtcDateTime now);

// A row from an archive session; none when its times do not read. A failed archive status
// request is handled as for `hero_session`.
boost::asio::awaitable<std::optional<HomeSession>> archive_session(
    f1::timing_static::Session session, base::time::UtcDateTime now);

}  // namespace data::home
