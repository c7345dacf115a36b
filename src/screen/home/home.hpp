#pragma once
// The home screen's state, its update step and the requests it makes of the shell. The shell
// keeps the state across screens and hands it every home message; the screen keeps its own
// meeting window.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "data/home/hero.hpp"
#include "data/home/past_meetings.hpp"
#include "data/home/session.hpp"
#include "gui/renderer.hpp"
#include "gui/task.hpp"
#include "src/screen/home/message.hpp"
#include "src/screen/home/section.hpp"
#include "src/screen/home/sources.hpp"
#include "src/screen/step.hpp"

namespace corvane::screen::home {

using MeetingSessions = Section<std::vector<data::home::HomeSession>>;

// The window of a past meeting's sessions, shown as the main window's modal.
struct MeetingModal {
  std::string name;
  std::string location;
  std::string dates;
  MeetingSessions sessions;
  // What the sessions were asked for; a result for another meeting is dropped.
  std::int32_t year = 0;
  std::uint32_t key = 0;
};

// What the screen asks of the shell.
struct HomeRequest {
  struct None {};
  struct OpenLive {};
  struct OpenReplay {
    std::string path;
  };
  // The meeting window opened: it replaces any modal of the shell's.
  struct MeetingOpened {};
  struct OpenSettings {};
  std::variant<None, OpenLive, OpenReplay, MeetingOpened, OpenSettings> value;
};

using Step = screen::Step<Message, HomeRequest>;

struct Home {
  explicit Home(std::shared_ptr<const Sources> sources) : sources_(std::move(sources)) {}

  Section<data::home::HomeHero> hero;
  std::optional<gui::Image> hero_picture;
  Section<std::vector<data::home::PastMeeting>> past_meetings;
  std::map<std::uint32_t, gui::Image> card_pictures;
  // Cards whose picture request is under way: one request per key at a time.
  std::set<std::uint32_t> pending_picture_keys;
  // The open meeting window; a late sessions result finds it gone and is dropped.
  std::optional<MeetingModal> meeting;

  // The hero and past-meetings loads, started each time the home screen is shown.
  gui::Task<Message> load() const;
  Step update(Message message);

 private:
  gui::Task<Message> request_meeting_picture(std::uint32_t key);
  Step open_meeting(std::int32_t year, std::uint32_t key);

  std::shared_ptr<const Sources> sources_;
};

}  // namespace corvane::screen::home
