/*
 * Assembles the home hero for a point in time: the current meeting of the year with its session
 * rows. The meeting comes from the F1TV season page, and its rows from that meeting's F1TV
 * schedule, paired by key with sessions of the static season. Only a failed season page or a
 * season without regular meetings is an error. A failed static season is logged and leaves the
 * meeting unpaired, and a missing or failed schedule switches to rows made from the static data
 * alone.
 */
#include "data/home/hero.hpp"

#include <unordered_map>
#include <utility>

#include "base/log.hpp"
#include "data/f1/timing_static.hpp"
#include "data/home/past_meetings.hpp"
#include "data/home/static_sessions.hpp"
#include "home/join.hpp"

// g++ 12 misreads the frames of the coroutines below as freed by a mismatched delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace data::home {

namespace {

using base::time::UtcDateTime;
namespace timing_static = f1::timing_static;

// The meeting of the static season with this key; a key above 65535 never pairs.
std::optional<timing_static::Meeting> paired_meeting(timing_static::Season season,
                                                     std::uint32_t key) {
  for (auto& meeting : season.Meetings) {
    // Widening the season's key, rather than narrowing the wanted one, keeps 65541 from matching
    // key 5.
    if (std::uint32_t{meeting.Key} == key) return std::move(meeting);
  }
  return std::nullopt;
}

boost::asio::awaitable<std::vector<HomeSession>> schedule_rows(
    std::vector<f1::tv::TvSession> schedule, const std::optional<timing_static::Meeting>& paired,
    UtcDateTime now) {
  // The later of two archive sessions with one key wins.
  std::unordered_map<std::uint32_t, const timing_static::Session*> by_key;
  if (paired) {
    for (const auto& session : paired->Sessions) {
      // Negative keys are left out, since the cast would turn them into large positive ones that
      // could match a schedule key. The map points into `paired`, which the caller keeps alive
      // until the rows are done.
      if (session.Key >= 0)
        by_key.insert_or_assign(static_cast<std::uint32_t>(session.Key), &session);
    }
  }
  std::vector<boost::asio::awaitable<HomeSession>> rows;
  rows.reserve(schedule.size());
  for (auto& session : schedule) {
    std::optional<timing_static::Session> static_session;
    if (auto found = by_key.find(session.key); found != by_key.end())
      static_session = *found->second;
    // Each row receives its own copy of the archive session, so it does not depend on the map or
    // on `paired`.
    rows.push_back(hero_session(std::move(static_session), std::move(session), now));
  }
  co_return co_await join_all(std::move(rows));
}

}  // namespace

// Finds the first meeting whose end date is today or later, or the last meeting when all are over.
// Times of day are cleared before comparing: a meeting that ended at 14:00 is still current at
// 20:00 and gives way on the next date. The list must not be empty, or size() - 1 would wrap
// around; hero checks that first.
std::size_t current_meeting_index(const std::vector<f1::tv::TvMeeting>& meetings, UtcDateTime now) {
  const auto today = now.naive().with_time({});
  for (std::size_t i = 0; i < meetings.size(); ++i) {
    if (meetings[i].end.naive().with_time({}) >= today) return i;
  }
  return meetings.size() - 1;
}

boost::asio::awaitable<base::expected<HomeHero, Error>> hero(UtcDateTime now) {
  const std::int32_t year = now.year();
  auto season_meetings = co_await f1::tv::season_meetings(year);
  if (!season_meetings)
    co_return base::unexpected(Error::from_tv(std::move(season_meetings.error())));

  std::vector<f1::tv::TvMeeting> meetings;
  for (auto& meeting : *season_meetings) {
    if (!meeting.is_test_event && !is_test_code(meeting.code))
      meetings.push_back(std::move(meeting));
  }
  if (meetings.empty()) co_return base::unexpected(Error::not_found());
  f1::tv::TvMeeting current = std::move(meetings[current_meeting_index(meetings, now)]);

  std::optional<timing_static::Meeting> paired;
  auto season = co_await timing_static::season(year);
  if (season) {
    paired = paired_meeting(std::move(*season), current.key);
  } else {
    CORVANE_WARN_WITH(
        "data::home",
        (base::log::debug_field("err", season.error()), base::log::field("year", year)),
        "failed to load static season for home hero");
  }

  std::vector<HomeSession> rows;
  bool from_schedule = false;
  // Without a page id no schedule can be requested, so `from_schedule` stays false and the
  // fallback below fills the rows.
  if (!current.page_id) {
    CORVANE_DEBUG_WITH("data::home", (base::log::field("key", current.key)),
                       "meeting missing page id, using static fallback sessions");
  } else {
    auto schedule = co_await f1::tv::meeting_sessions(*current.page_id);
    if (schedule) {
      rows = co_await schedule_rows(std::move(*schedule), paired, now);
      from_schedule = true;
    } else {
      CORVANE_WARN_WITH(
          "data::home",
          (base::log::debug_field("err", schedule.error()), base::log::field("key", current.key),
           base::log::field("page_id", *current.page_id)),
          "failed to load F1TV meeting sessions");
    }
  }
  // Tests the flag and not whether `rows` is empty, so a schedule that loaded is never replaced.
  // `paired` can be moved from here because schedule_rows has not run on this path.
  if (!from_schedule) rows = co_await fallback_sessions(std::move(paired), now);

  co_return HomeHero{std::move(current.code),
                     std::move(current.name),
                     std::move(current.location),
                     std::move(current.country_name),
                     std::move(rows),
                     std::move(current.picture_url),
                     current.start,
                     current.end,
                     current.key};
}

// Not a coroutine itself, so the clock is read when this is called, not when the result is
// awaited.
boost::asio::awaitable<base::expected<HomeHero, Error>> hero() {
  return hero(base::time::system_clock().now());
}

}  // namespace data::home
