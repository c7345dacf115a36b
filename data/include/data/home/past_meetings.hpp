#pragma once
// The season's meetings that are over, newest first, with their card pictures; and the
// session rows of one meeting of a season.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "base/time.hpp"
#include "data/f1/timing_static.hpp"
#include "data/f1/tv.hpp"
#include "data/home/error.hpp"
#include "data/home/session.hpp"

namespace data::home {

// One past meeting's card.
struct PastMeeting {
  std::string code;
  std::string name;
  std::string location;
  std::string country_name;
  std::optional<std::string> picture_url;
  base::time::UtcDateTime start;
  base::time::UtcDateTime end;
  std::uint32_t key = 0;

  bool operator==(const PastMeeting&) const = default;
};

// The static season index with the page API's card pictures (possibly none).
struct SeasonWithImages {
  f1::timing_static::Season season;
  f1::tv::MeetingImages images;
};

// Whether a meeting code marks a test event ("TST" and more), never listed or featured.
bool is_test_code(std::string_view code);

// Earliest start and latest end of the sessions whose times read; `fallback` for either
// when none reads.
std::pair<base::time::UtcDateTime, base::time::UtcDateTime> meeting_span(
    const std::vector<f1::timing_static::Session>& sessions, base::time::UtcDateTime fallback);

// Both requests at once; a failed picture map is logged at warn and leaves the map empty.
boost::asio::awaitable<base::expected<SeasonWithImages, Error>> season_with_images(
    std::int32_t year);

// The meetings of the season of `now` (UTC) before the first one not over at `now`,
// test events left out, newest first.
boost::asio::awaitable<base::expected<std::vector<PastMeeting>, Error>> past_meetings(
    base::time::UtcDateTime now);
boost::asio::awaitable<base::expected<std::vector<PastMeeting>, Error>> past_meetings();

// The session rows of the meeting with `key` in the season `year`; `NotFound` without one.
boost::asio::awaitable<base::expected<std::vector<HomeSession>, Error>> meeting_sessions(
    std::int32_t year, std::uint32_t key, base::time::UtcDateTime now);
boost::asio::awaitable<base::expected<std::vector<HomeSession>, Error>> meeting_sessions(
    std::int32_t year, std::uint32_t key);

}  // namespace data::home
