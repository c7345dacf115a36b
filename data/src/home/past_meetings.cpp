/*
 * Loads one season from the timing archive together with its F1TV images and answers two questions
 * from it: which meetings are over, newest first, and which sessions one meeting holds. Both
 * answers start from the same season load, where a failed season ends the call and failed images
 * do not. The ended meetings are found by comparing session times with a given `now`. The
 * overloads without `now` take it from the system clock.
 */
#include "data/home/past_meetings.hpp"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <utility>

#include "base/log.hpp"
#include "data/home/static_sessions.hpp"

namespace data::home {

namespace {

using base::time::UtcDateTime;
namespace timing_static = f1::timing_static;

}  // namespace

bool is_test_code(std::string_view code) { return code.starts_with("TST"); }

// Earliest start and latest end over the sessions whose times read. Each bound falls back on its
// own, so a meeting with a readable end but no readable start gets `fallback` as its start and
// keeps its real end.
std::pair<UtcDateTime, UtcDateTime> meeting_span(
    const std::vector<timing_static::Session>& sessions, UtcDateTime fallback) {
  std::optional<UtcDateTime> start;
  std::optional<UtcDateTime> end;
  for (const auto& session : sessions) {
    auto s = parse_session_time(session.StartDate, session.GmtOffset);
    if (s && (!start || *s < *start)) start = s;
    auto e = parse_session_time(session.EndDate, session.GmtOffset);
    if (e && (!end || *e >= *end)) end = e;
  }
  return {start.value_or(fallback), end.value_or(fallback)};
}

boost::asio::awaitable<base::expected<SeasonWithImages, Error>> season_with_images(
    std::int32_t year) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto season_request = timing_static::season(year);
  auto images_request = f1::tv::meeting_images(year);
  // Neither request runs before this await, which starts both and waits for both. An error held in
  // an `expected` is a normal result here, so it does not cancel the other request.
  auto [season, images] = co_await (std::move(season_request) && std::move(images_request));
  if (!season) co_return base::unexpected(Error::from_timing_static(std::move(season.error())));
  SeasonWithImages out{std::move(*season), {}};
  if (images) {
    // Stays empty when the image request failed, and later lookups then find no picture.
    out.images = std::move(*images);
  } else {
    CORVANE_WARN_WITH(
        "data::home",
        (base::log::debug_field("err", images.error()), base::log::field("year", year)),
        "failed to load F1TV meeting images");
  }
  co_return out;
}

boost::asio::awaitable<base::expected<std::vector<PastMeeting>, Error>> past_meetings(
    UtcDateTime now) {
  // Only the year of `now` is loaded, so early in January the list does not reach back into
  // December.
  auto season = co_await season_with_images(now.year());
  if (!season) co_return base::unexpected(std::move(season.error()));

  std::vector<PastMeeting> past;
  bool cut = false;
  // The scan relies on the season listing its meetings in date order, since the first one not over
  // ends it.
  for (auto& meeting : season->season.Meetings) {
    if (is_test_code(meeting.Code)) continue;
    auto [start, end] = meeting_span(meeting.Sessions, now);
    // The first meeting not over yet ends the list; a meeting none of whose times read
    // says nothing about that and is only left out.
    const bool readable = std::any_of(
        meeting.Sessions.begin(), meeting.Sessions.end(), [](const timing_static::Session& s) {
          return parse_session_time(s.EndDate, s.GmtOffset).has_value();
        });
    if (!readable) continue;
    // An end equal to `now` still counts as running, as it does in `archive_status`. `end` is a
    // real session time here, because meetings that would have got the fallback were skipped
    // above.
    if (end >= now) {
      cut = true;
      break;
    }
    std::optional<std::string> picture;
    if (auto found = season->images.find(meeting.Key); found != season->images.end()) {
      picture = found->second;
    }
    past.push_back(PastMeeting{std::move(meeting.Code), std::move(meeting.Name),
                               std::move(meeting.Location), std::move(meeting.Country.Name),
                               std::move(picture), start, end, meeting.Key});
  }
  // After the season the last meeting stays the hero's.
  if (!cut && !past.empty()) past.pop_back();
  // Sorting has to follow the `pop_back`, which needs the season's own order to find the last
  // meeting. Meetings with equal starts keep that order.
  std::stable_sort(past.begin(), past.end(),
                   [](const PastMeeting& a, const PastMeeting& b) { return a.start > b.start; });
  co_return past;
}

boost::asio::awaitable<base::expected<std::vector<PastMeeting>, Error>> past_meetings() {
  return past_meetings(base::time::system_clock().now());
}

boost::asio::awaitable<base::expected<std::vector<HomeSession>, Error>> meeting_sessions(
    std::int32_t year, std::uint32_t key, UtcDateTime now) {
  auto season = co_await season_with_images(year);
  if (!season) co_return base::unexpected(std::move(season.error()));
  auto& meetings = season->season.Meetings;
  // The first meeting with the key is taken; a key the season does not hold ends in `not_found`.
  auto found = std::find_if(meetings.begin(), meetings.end(), [&](const timing_static::Meeting& m) {
    return std::uint32_t{m.Key} == key;
  });
  if (found == meetings.end()) co_return base::unexpected(Error::not_found());
  co_return co_await static_sessions(std::move(found->Sessions), now);
}

boost::asio::awaitable<base::expected<std::vector<HomeSession>, Error>> meeting_sessions(
    std::int32_t year, std::uint32_t key) {
  return meeting_sessions(year, key, base::time::system_clock().now());
}

}  // namespace data::home
