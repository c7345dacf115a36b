#pragma once
// The static archive's side of the session rows: its local session times, the availability
// of one session, and the rows of a whole archive meeting.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/time.hpp"
#include "data/f1/timing_static.hpp"
#include "data/home/error.hpp"
#include "data/home/session.hpp"

namespace data::home {

// A local "%Y-%m-%dT%H:%M:%S" time with its "[+-]H:M[:S]" offset from UTC, as UTC.
std::optional<base::time::UtcDateTime> parse_session_time(std::string_view date,
                                                          std::string_view offset);

// Upcoming before the start, Live from start to end, then the archive's verdict: Replay
// when "Complete", else Unavailable (also without a path).
boost::asio::awaitable<base::expected<SessionAvailability, Error>> archive_status(
    std::optional<std::string> path, base::time::UtcDateTime start, base::time::UtcDateTime end,
    base::time::UtcDateTime now);

// The rows of the sessions in list order, all built at once; sessions whose times do not
// read have no row.
boost::asio::awaitable<std::vector<HomeSession>> static_sessions(
    std::vector<f1::timing_static::Session> sessions, base::time::UtcDateTime now);

// The rows of a meeting's sessions; none without a meeting.
boost::asio::awaitable<std::vector<HomeSession>> fallback_sessions(
    std::optional<f1::timing_static::Meeting> meeting, base::time::UtcDateTime now);

}  // namespace data::home
