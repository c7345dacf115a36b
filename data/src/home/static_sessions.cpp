/*
 * Turns archive sessions into rows for display. Session times are brought to UTC first, and
 * comparing them with `now` tells whether a session is upcoming, live or over. Only sessions that
 * are over and have a path cost a status request. The rows of a meeting are built at the same time
 * and come back in the order of its sessions.
 */
#include "data/home/static_sessions.hpp"

#include <utility>

#include "base/text.hpp"
#include "data/race_state/session.hpp"
#include "home/join.hpp"

namespace data::home {

namespace {

using base::time::Duration;
using base::time::UtcDateTime;

// A signed 32-bit decimal: an optional '+' or '-', then one or more digits.
std::optional<std::int32_t> parse_i32(std::string_view text) {
  auto value = base::text::parse_i64(text);
  // The 32-bit limit also keeps the multiplication in `parse_offset` far from overflowing 64 bits.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

// The offset from UTC in seconds: "[+-]H:M" with an ignored third part, within a day.
std::optional<std::int64_t> parse_offset(std::string_view offset) {
  // The sign is taken off first so that it covers the minutes too: "-03:30" gives -(10800 + 1800)
  // = -12600, where a sign on the hours alone would give -9000.
  std::int64_t sign = 1;
  if (offset.starts_with('+')) {
    offset.remove_prefix(1);
  } else if (offset.starts_with('-')) {
    offset.remove_prefix(1);
    sign = -1;
  }
  const std::size_t colon = offset.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view minutes_text = offset.substr(colon + 1);
  // Without a second colon `find` gives `npos`, and the whole rest is the minutes.
  minutes_text = minutes_text.substr(0, minutes_text.find(':'));
  auto hours = parse_i32(offset.substr(0, colon));
  auto minutes = parse_i32(minutes_text);
  if (!hours || !minutes) return std::nullopt;
  const std::int64_t seconds = (std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60) * sign;
  // "23:59" gives 86340 and passes; "24:00" gives 86400 and is refused.
  if (seconds < -86399 || seconds > 86399) return std::nullopt;
  return seconds;
}

}  // namespace

std::optional<UtcDateTime> parse_session_time(std::string_view date, std::string_view offset) {
  auto local = race_state::parse_timestamp(date);
  if (!local) return std::nullopt;
  auto seconds = parse_offset(offset);
  if (!seconds) return std::nullopt;
  // Local time is ahead of UTC by the offset, so it is subtracted: 18:00 at "03:00:00" is 15:00
  // UTC.
  auto utc = local->checked_sub(Duration::seconds(*seconds));
  if (!utc) return std::nullopt;
  return UtcDateTime(*utc);
}

boost::asio::awaitable<base::expected<SessionAvailability, Error>> archive_status(
    std::optional<std::string> path, UtcDateTime start, UtcDateTime end, UtcDateTime now) {
  using Kind = SessionAvailability::Kind;
  // The order matters: the clock settles upcoming and live, both bounds included, before the path
  // is looked at. A session from 14:00 to 15:00 is live at 15:00 exactly, and the archive is asked
  // only after that.
  if (now < start) co_return SessionAvailability::of(Kind::Upcoming);
  if (now <= end) co_return SessionAvailability::of(Kind::Live);
  if (!path) co_return SessionAvailability::of(Kind::Unavailable);
  auto status = co_await f1::timing_static::archive_status(*path);
  if (!status) co_return base::unexpected(Error::from_timing_static(std::move(status.error())));
  if (status->Status == f1::timing_static::ArchiveState::Complete) {
    co_return SessionAvailability::replay(std::move(*path));
  }
  co_return SessionAvailability::of(Kind::Unavailable);
}

boost::asio::awaitable<std::vector<HomeSession>> static_sessions(
    std::vector<f1::timing_static::Session> sessions, UtcDateTime now) {
  std::vector<boost::asio::awaitable<std::optional<HomeSession>>> rows;
  rows.reserve(sessions.size());
  // This only creates the coroutines, each owning its session; they run once `join_all` awaits
  // them.
  for (auto& session : sessions) rows.push_back(archive_session(std::move(session), now));
  auto built = co_await join_all(std::move(rows));
  std::vector<HomeSession> out;
  for (auto& row : built) {
    // Entries that `archive_session` turned down are dropped, so the result can be shorter than
    // the input.
    if (row) out.push_back(std::move(*row));
  }
  co_return out;
}

boost::asio::awaitable<std::vector<HomeSession>> fallback_sessions(
    std::optional<f1::timing_static::Meeting> meeting, UtcDateTime now) {
  if (!meeting) co_return std::vector<HomeSession>{};
  co_return co_await static_sessions(std::move(meeting->Sessions), now);
}

}  // namespace data::home
