#pragma once
// The home hero: the meeting under way or next in the current season, with its session
// rows from its schedule page or, failing that, from the static archive.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/time.hpp"
#include "data/f1/tv.hpp"
#include "data/home/error.hpp"
#include "data/home/session.hpp"

namespace data::home {

struct HomeHero {
  std::string code;
  std::string name;
  std::string location;
  std::string country_name;
  std::vector<HomeSession> sessions;
  std::string picture_url;
  base::time::UtcDateTime start;
  base::time::UtcDateTime end;
  std::uint32_t key = 0;

  bool operator==(const HomeHero&) const = default;
};

// The first meeting (ordered by start, not empty) that ends on today's UTC date or later,
// else the last one.
std::size_t current_meeting_index(const std::vector<f1::tv::TvMeeting>& meetings,
                                  base::time::UtcDateTime now);

// The hero of the season of `now` (UTC), every date judged against `now`.
boost::asio::awaitable<base::expected<HomeHero, Error>> hero(base::time::UtcDateTime now);
// The same at the system clock's time.
boost::asio::awaitable<base::expected<HomeHero, Error>> hero();

}  // namespace data::home
