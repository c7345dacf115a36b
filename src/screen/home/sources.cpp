/*
 * Binds the home screen's outside calls to the real data and picture functions. Nothing is
 * requested here; a call starts only from the function object that Home invokes later.
 */
#include "src/screen/home/sources.hpp"

#include "src/home/images.hpp"

namespace corvane::screen::home {

std::shared_ptr<const Sources> real_sources() {
  Sources s;
  s.hero = [] { return data::home::hero(); };
  s.past_meetings = [] { return data::home::past_meetings(); };
  s.hero_image = [](std::string url) { return corvane::home::hero_image(std::move(url)); };
  s.meeting_image = [](std::string url) { return corvane::home::meeting_image(std::move(url)); };
  s.meeting_sessions = [](std::int32_t year, std::uint32_t key) { return data::home::meeting_sessions(year, key); };
  // The table is shared as const, so its holders cannot swap a call after construction.
  return std::make_shared<const Sources>(std::move(s));
}

}  // namespace corvane::screen::home
