#pragma once
// The home screen's state, the results of its outside calls, its update step and the requests
// it makes of the shell. The shell keeps the state across screens, hands it its messages and
// results, and holds the meeting window as its modal.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "data/home/error.hpp"
#include "data/home/hero.hpp"
#include "data/home/past_meetings.hpp"
#include "data/home/session.hpp"
#include "gui/renderer.hpp"
#include "gui/task.hpp"
#include "src/screen/home/message.hpp"
#include "src/screen/home/section.hpp"
#include "src/screen/home/sources.hpp"

namespace corvane::screen::home {

using MeetingSessions = Section<std::vector<data::home::HomeSession>>;

// The window of a past meeting's sessions, one of the shell's modals.
struct MeetingModal {
  std::string name;
  std::string location;
  std::string dates;
  MeetingSessions sessions;
  // What the sessions were asked for; a result for another meeting is dropped.
  std::int32_t year = 0;
  std::uint32_t key = 0;
};

// What the home screen's outside calls hand back.
struct Result {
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
  std::variant<HomeLoaded, HeroPictureLoaded, PastMeetingsLoaded, CardPictureLoaded, MeetingSessionsLoaded> value;
};

// What a control of the screen asks of the shell.
struct HomeRequest {
  struct None {};
  struct OpenLive {};
  struct OpenReplay {
    std::string path;
  };
  // Show the meeting window; its sessions are loading.
  struct OpenMeeting {
    MeetingModal window;
  };
  struct OpenSettings {};
  std::variant<None, OpenLive, OpenReplay, OpenMeeting, OpenSettings> value;
};

struct Home {
  explicit Home(std::shared_ptr<const Sources> sources) : sources_(std::move(sources)) {}

  Section<data::home::HomeHero> hero;
  std::optional<gui::Image> hero_picture;
  Section<std::vector<data::home::PastMeeting>> past_meetings;
  std::map<std::uint32_t, gui::Image> card_pictures;
  // Cards whose picture request is under way: one request per key at a time.
  std::set<std::uint32_t> pending_picture_keys;

  // The hero and past-meetings loads, started each time the home screen is shown.
  gui::Task<Result> load() const;
  // Fetches a card's picture unless it is stored or under way.
  gui::Task<Result> request_meeting_picture(std::uint32_t key);
  // A past meeting's window, its sessions loading, and their load; none (logged) for a key
  // that is not in the stored list.
  struct OpenedMeeting {
    MeetingModal window;
    gui::Task<Result> load;
  };
  std::optional<OpenedMeeting> open_meeting(std::int32_t year, std::uint32_t key) const;
  // Takes a message of the screen's controls.
  std::pair<gui::Task<Result>, HomeRequest> update(Message message);
  // Takes a result of a call; `window` is the open meeting window, if any.
  gui::Task<Result> update(Result result, MeetingModal* window);

 private:
  std::shared_ptr<const Sources> sources_;
};

}  // namespace corvane::screen::home
