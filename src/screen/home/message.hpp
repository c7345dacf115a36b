#pragma once
// The home screen's messages: its controls', its meeting window's, and the results of its
// outside calls.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "data/home/error.hpp"
#include "data/home/hero.hpp"
#include "data/home/past_meetings.hpp"
#include "data/home/session.hpp"
#include "gui/renderer.hpp"

namespace corvane::screen::home {

struct Message {
  // A session in progress, or a replayable one with its archive path: from the hero or the
  // meeting window.
  struct OpenLive {};
  struct OpenReplay {
    std::string path;
  };
  // A past meeting's card: `year` is that of the meeting's start (UTC).
  struct OpenMeeting {
    std::int32_t year = 0;
    std::uint32_t key = 0;
  };
  // Sent each time a card comes into view.
  struct LoadPicture {
    std::uint32_t key = 0;
  };
  struct OpenSettings {};
  // The meeting window's "Close".
  struct CloseMeeting {};

  struct HomeLoaded {
    base::expected<data::home::HomeHero, data::home::Error> result;
  };
  // `url` is the picture address the request was made for.
  struct HeroPictureLoaded {
    std::string url;
    base::expected<gui::Image, data::home::Error> result;
  };
  struct PastMeetingsLoaded {
    base::expected<std::vector<data::home::PastMeeting>, data::home::Error> result;
  };
  struct CardPictureLoaded {
    std::uint32_t key = 0;
    base::expected<gui::Image, data::home::Error> result;
  };
  struct MeetingSessionsLoaded {
    std::int32_t year = 0;
    std::uint32_t key = 0;
    base::expected<std::vector<data::home::HomeSession>, data::home::Error> result;
  };

  std::variant<OpenLive, OpenReplay, OpenMeeting, LoadPicture, OpenSettings, CloseMeeting, HomeLoaded,
               HeroPictureLoaded, PastMeetingsLoaded, CardPictureLoaded, MeetingSessionsLoaded>
      value;

  // A control's message counts only while the screen is shown; a result always does, since
  // the screen's state outlives it.
  bool from_controls() const;
};

// What a session's button sends: none while it is neither in progress nor replayable.
std::optional<Message> session_message(const data::home::SessionAvailability& availability);

}  // namespace corvane::screen::home
