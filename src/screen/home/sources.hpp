#pragma once
// What the home screen reaches outside the program through: the hero and past meetings of the
// page API, their pictures and a past meeting's sessions. Tests replace them.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "data/home/error.hpp"
#include "data/home/hero.hpp"
#include "data/home/past_meetings.hpp"
#include "data/home/session.hpp"
#include "gui/renderer.hpp"

namespace corvane::screen::home {

template <class T>
using Call = boost::asio::awaitable<base::expected<T, data::home::Error>>;

struct Sources {
  std::function<Call<data::home::HomeHero>()> hero;
  std::function<Call<std::vector<data::home::PastMeeting>>()> past_meetings;
  // The hero's and a meeting card's picture from a page's picture address.
  std::function<Call<gui::Image>(std::string url)> hero_image;
  std::function<Call<gui::Image>(std::string url)> meeting_image;
  std::function<Call<std::vector<data::home::HomeSession>>(std::int32_t year, std::uint32_t key)> meeting_sessions;
};

// The page API and its picture service.
std::shared_ptr<const Sources> real_sources();

}  // namespace corvane::screen::home
