/*
 * Works out what kind a session is and builds the rows that describe it. A row comes either from
 * an F1TV session, with its archive entry where one was paired, or from an archive entry alone.
 * Both ways settle the kind from the name and archive type, then ask the archive whether a replay
 * exists. Failed status requests are logged and turned into an unavailable row, so the callers get
 * no error to handle.
 */
#include "data/home/session.hpp"

#include <string>
#include <utility>

#include "base/log.hpp"
#include "data/home/static_sessions.hpp"

namespace data::home {

namespace {

using base::time::UtcDateTime;
using Kind = SessionKind::Kind;

// The archive's verdict for one row; a failed status request leaves only this row
// without a replay.
boost::asio::awaitable<SessionAvailability> row_availability(std::optional<std::string> path,
                                                             UtcDateTime start, UtcDateTime end,
                                                             UtcDateTime now, std::uint32_t key,
                                                             std::string name) {
  // `path` is copied into the call rather than moved, because the warning below still logs it.
  auto availability = co_await archive_status(path, start, end, now);
  if (availability) co_return std::move(*availability);
  CORVANE_WARN_WITH(
      "data::home",
      (base::log::debug_field("err", availability.error()), base::log::field("key", key),
       base::log::field("name", name), base::log::field("path", path.value_or(""))),
      "failed to load archive status, session unavailable");
  co_return SessionAvailability::of(SessionAvailability::Kind::Unavailable);
}

}  // namespace

// The order of the tests decides: "Sprint Qualifying" also contains "sprint" and "qualifying", so
// the longer phrases must come first. Letter case does not matter, and a title that matches
// nothing becomes practice 1.
SessionKind SessionKind::from_title(std::string_view title) {
  const std::string lowered = f1::tv::lower_ascii(title);
  const auto has = [&](std::string_view word) { return lowered.find(word) != std::string::npos; };
  if (has("sprint qualifying") || has("sprint shootout")) return of(Kind::SprintQualifying);
  if (has("sprint")) return of(Kind::Sprint);
  if (has("qualifying")) return of(Kind::Qualifying);
  if (has("race") || has("grand prix")) return of(Kind::Race);
  if (has("practice 3")) return practice_number(3);
  if (has("practice 2")) return practice_number(2);
  return practice_number(1);
}

std::string session_label(const SessionKind& kind) {
  switch (kind.kind) {
    case SessionKind::Kind::Practice: return "Practice " + std::to_string(kind.practice);
    case SessionKind::Kind::SprintQualifying: return "Sprint Qualifying";
    case SessionKind::Kind::Sprint: return "Sprint";
    case SessionKind::Kind::Qualifying: return "Qualifying";
    // Race leaves the switch for the return below, which also gives the function a result for a
    // value outside the enum.
    case SessionKind::Kind::Race: break;
  }
  return "Race";
}

// Types are matched exactly, case included. Whatever is not listed counts as practice and takes
// its number from `number`.
SessionKind SessionKind::from_archive_type(std::string_view type,
                                           std::optional<std::int8_t> number) {
  if (type == "Race") return of(Kind::Race);
  if (type == "Qualifying") return of(Kind::Qualifying);
  if (type == "Sprint") return of(Kind::Sprint);
  if (type == "Sprint Shootout" || type == "Sprint Qualifying") return of(Kind::SprintQualifying);
  // The archive sends -1 for sessions without a number; it must not wrap to 255.
  if (!number || *number < 0) return practice_number(1);
  // Only 0 to 127 get here, so the cast keeps the value.
  return practice_number(static_cast<std::uint8_t>(*number));
}

// The name wins only when it speaks of a sprint: name "Sprint" with type "Race" gives Sprint, not
// Race. Otherwise the type decides, as `from_title` answers practice 1 for names it does not know.
SessionKind SessionKind::from_archive(std::string_view name, std::string_view type,
                                      std::optional<std::int8_t> number) {
  const SessionKind named = from_title(name);
  if (named.kind == Kind::Sprint || named.kind == Kind::SprintQualifying) return named;
  return from_archive_type(type, number);
}

// Name, kind and path come from the paired archive entry when there is one, but times and key are
// always the F1TV session's. Without a pair there is no path, so a session that has ended becomes
// unavailable without a request.
boost::asio::awaitable<HomeSession> hero_session(std::optional<f1::timing_static::Session> paired,
                                                 f1::tv::TvSession session, UtcDateTime now) {
  HomeSession row;
  std::optional<std::string> path;
  if (paired) {
    row.name = paired->Name;
    row.kind = SessionKind::from_archive(paired->Name, paired->Type, paired->Number);
    path = paired->Path;
  } else {
    row.name = session.title;
    row.kind = SessionKind::from_title(session.title);
  }
  row.start = session.start;
  row.end = session.end;
  row.key = session.key;
  // The live flag outranks the clock: a session running past its planned end stays live, and the
  // archive is not asked.
  if (session.live) {
    row.availability = SessionAvailability::of(SessionAvailability::Kind::Live);
  } else {
    row.availability =
        co_await row_availability(std::move(path), row.start, row.end, now, row.key, row.name);
  }
  co_return row;
}

boost::asio::awaitable<std::optional<HomeSession>> archive_session(
    f1::timing_static::Session session, UtcDateTime now) {
  // Placeholder entries (negative key, no name, no path) are no session one can open.
  if (session.Key < 0) co_return std::nullopt;
  auto start = parse_session_time(session.StartDate, session.GmtOffset);
  auto end = parse_session_time(session.EndDate, session.GmtOffset);
  // Both times are needed, since availability is judged by where `now` lies between them.
  if (!start || !end) co_return std::nullopt;
  HomeSession row;
  row.name = session.Name;
  row.start = *start;
  row.end = *end;
  // The cast cannot wrap, because negative keys have already returned.
  row.key = static_cast<std::uint32_t>(session.Key);
  row.kind = SessionKind::from_archive(session.Name, session.Type, session.Number);
  row.availability = co_await row_availability(std::move(session.Path), row.start, row.end, now,
                                               row.key, row.name);
  co_return row;
}

}  // namespace data::home
