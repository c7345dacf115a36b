#include <algorithm>
#include <unordered_set>

#include "base/log.hpp"
#include "src/home/date_range.hpp"
#include "src/main/app.hpp"

namespace corvane::main {

namespace {

constexpr std::string_view TARGET = "corvane";

const data::home::PastMeeting* find_meeting(const std::optional<std::vector<data::home::PastMeeting>>& meetings,
                                            std::uint32_t key) {
  if (!meetings) return nullptr;
  auto found = std::find_if(meetings->begin(), meetings->end(), [key](const auto& m) { return m.key == key; });
  return found == meetings->end() ? nullptr : &*found;
}

}  // namespace

gui::Task<Message> App::on_home(screen::home::Message message) {
  using M = screen::home::Message;
  if (!screen.is<Screen::Home>()) return {};
  if (std::holds_alternative<M::Live>(message.value)) return open_live();
  if (auto* replay = std::get_if<M::Replay>(&message.value)) return open_replay(std::move(replay->path));
  if (auto* open = std::get_if<M::OpenMeeting>(&message.value)) return open_meeting(open->year, open->key);
  if (auto* shown = std::get_if<M::MeetingCardShown>(&message.value)) return request_meeting_image(shown->key);
  screen.value = Screen::Settings{screen::settings::SettingsScreen{token.has_value(), false}};
  return {};
}

gui::Task<Message> App::request_meeting_image(std::uint32_t key) {
  if (meeting_images.contains(key)) return {};
  if (!pending_images.insert(key).second) return {};
  const auto* meeting = find_meeting(past_meetings, key);
  if (!meeting || !meeting->picture_url || meeting->picture_url->empty()) {
    pending_images.erase(key);
    return {};
  }
  return gui::task::perform(services_->meeting_image(*meeting->picture_url),
                            [key](base::expected<gui::Image, data::home::Error> result) {
                              return Message{Message::PastMeetingImageLoaded{key, std::move(result)}};
                            });
}

gui::Task<Message> App::open_meeting(std::int32_t year, std::uint32_t key) {
  const auto* meeting = find_meeting(past_meetings, key);
  if (!meeting) {
    CORVANE_WARN_WITH(TARGET, (base::log::field("year", year), base::log::field("key", key)),
                      "past meeting not found when opening modal");
    return {};
  }
  MeetingSessionsModal modal{meeting->name, meeting->location, home::date_range(meeting->start, meeting->end),
                             MeetingSessionsState{MeetingSessionsState::Loading{}}, year, key};
  close_modal();
  open_modal = AppModal{std::move(modal)};
  return gui::task::perform(
      services_->meeting_sessions(year, key),
      [year, key](base::expected<std::vector<data::home::HomeSession>, data::home::Error> result) {
        return Message{Message::MeetingSessionsLoaded{year, key, std::move(result)}};
      });
}

gui::Task<Message> App::home_loaded(Message::HomeLoaded loaded) {
  if (!loaded.result) {
    CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", loaded.result.error().debug_value())),
                       "failed to load home data");
    return {};
  }
  home_hero = std::move(*loaded.result);
  if (home_hero->picture_url.empty()) {
    hero_image.reset();
    CORVANE_WARN(TARGET, "missing current meeting hero image path, skipping hero fetch");
    return {};
  }
  // The picture shown so far stays until the new one arrives.
  return gui::task::perform(services_->hero_image(home_hero->picture_url),
                            [url = home_hero->picture_url](base::expected<gui::Image, data::home::Error> result) {
                              return Message{Message::HeroImageLoaded{url, std::move(result)}};
                            });
}

void App::hero_image_loaded(Message::HeroImageLoaded loaded) {
  // A picture asked for an earlier hero would show the wrong meeting.
  if (!home_hero || home_hero->picture_url != loaded.url) return;
  if (!loaded.result) {
    CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", loaded.result.error().debug_value())),
                       "failed to load hero image");
    return;
  }
  hero_image = std::move(*loaded.result);
}

void App::past_meetings_loaded(Message::PastMeetingsLoaded loaded) {
  if (!loaded.result) {
    CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", loaded.result.error().debug_value())),
                       "failed to load past meetings");
    return;
  }
  std::unordered_set<std::uint32_t> keys;
  for (const auto& meeting : *loaded.result) keys.insert(meeting.key);
  std::erase_if(meeting_images, [&](const auto& entry) { return !keys.contains(entry.first); });
  std::erase_if(pending_images, [&](std::uint32_t key) { return !keys.contains(key); });
  past_meetings = std::move(*loaded.result);
}

void App::past_meeting_image_loaded(Message::PastMeetingImageLoaded loaded) {
  pending_images.erase(loaded.key);
  if (!loaded.result) {
    CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", loaded.result.error().debug_value())),
                       "failed to load past meeting image");
    return;
  }
  if (find_meeting(past_meetings, loaded.key)) meeting_images.insert_or_assign(loaded.key, std::move(*loaded.result));
}

void App::meeting_sessions_loaded(Message::MeetingSessionsLoaded loaded) {
  auto* modal = open_modal ? std::get_if<MeetingSessionsModal>(&open_modal->value) : nullptr;
  if (!modal || modal->year != loaded.year || modal->key != loaded.key) return;
  if (loaded.result) {
    modal->sessions.value = MeetingSessionsState::Loaded{std::move(*loaded.result)};
    return;
  }
  CORVANE_ERROR_WITH(TARGET,
                     (base::log::debug_field("err", loaded.result.error().debug_value()),
                      base::log::field("year", loaded.year), base::log::field("key", loaded.key)),
                     "failed to load meeting sessions");
  modal->sessions.value = MeetingSessionsState::Failed{};
}

}  // namespace corvane::main
