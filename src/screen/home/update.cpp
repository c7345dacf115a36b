#include <algorithm>
#include <unordered_set>

#include "base/log.hpp"
#include "src/home/date_range.hpp"
#include "src/overloaded.hpp"
#include "src/screen/home/home.hpp"

namespace corvane::screen::home {

namespace {

constexpr std::string_view TARGET = "corvane";

const data::home::PastMeeting* find_meeting(const Section<std::vector<data::home::PastMeeting>>& meetings,
                                            std::uint32_t key) {
  const auto* list = meetings.loaded();
  if (!list) return nullptr;
  auto found = std::find_if(list->begin(), list->end(), [key](const auto& m) { return m.key == key; });
  return found == list->end() ? nullptr : &*found;
}

template <class T>
gui::Task<Result> perform(Call<T> call, auto to_result) {
  return gui::task::perform(std::move(call), [to_result](base::expected<T, data::home::Error> r) {
    return Result{to_result(std::move(r))};
  });
}

template <class E>
void log_failure(const E& error, std::string_view what) {
  CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", error.debug_value())), "{}", what);
}

}  // namespace

gui::Task<Result> Home::load() const {
  std::vector<gui::Task<Result>> tasks;
  tasks.push_back(perform(sources_->hero(), [](auto r) { return Result::HomeLoaded{std::move(r)}; }));
  tasks.push_back(perform(sources_->past_meetings(), [](auto r) { return Result::PastMeetingsLoaded{std::move(r)}; }));
  return gui::Task<Result>::batch(std::move(tasks));
}

gui::Task<Result> Home::request_meeting_picture(std::uint32_t key) {
  if (card_pictures.contains(key)) return {};
  if (!pending_picture_keys.insert(key).second) return {};
  const auto* meeting = find_meeting(past_meetings, key);
  if (!meeting || !meeting->picture_url || meeting->picture_url->empty()) {
    pending_picture_keys.erase(key);
    return {};
  }
  return perform(sources_->meeting_image(*meeting->picture_url),
                 [key](auto r) { return Result::CardPictureLoaded{key, std::move(r)}; });
}

std::optional<Home::OpenedMeeting> Home::open_meeting(std::int32_t year, std::uint32_t key) const {
  const auto* meeting = find_meeting(past_meetings, key);
  if (!meeting) {
    CORVANE_WARN_WITH(TARGET, (base::log::field("year", year), base::log::field("key", key)),
                      "past meeting not found when opening modal");
    return std::nullopt;
  }
  return OpenedMeeting{
      MeetingModal{meeting->name, meeting->location, corvane::home::date_range(meeting->start, meeting->end),
                   MeetingSessions{}, year, key},
      perform(sources_->meeting_sessions(year, key),
              [year, key](auto r) { return Result::MeetingSessionsLoaded{year, key, std::move(r)}; })};
}

std::pair<gui::Task<Result>, HomeRequest> Home::update(Message message) {
  using Request = HomeRequest;
  using Step = std::pair<gui::Task<Result>, HomeRequest>;
  const auto ask = [](auto request) { return Step{gui::Task<Result>{}, Request{std::move(request)}}; };
  return std::visit(Overloaded{
                        [&](Message::OpenLive&) { return ask(Request::OpenLive{}); },
                        [&](Message::OpenReplay& m) { return ask(Request::OpenReplay{std::move(m.path)}); },
                        [&](Message::OpenMeeting& m) {
                          auto opened = open_meeting(m.year, m.key);
                          if (!opened) return ask(Request::None{});
                          return Step{std::move(opened->load), Request{Request::OpenMeeting{std::move(opened->window)}}};
                        },
                        [&](Message::LoadPicture& m) {
                          return Step{request_meeting_picture(m.key), Request{Request::None{}}};
                        },
                        [&](Message::OpenSettings&) { return ask(Request::OpenSettings{}); },
                    },
                    message.value);
}

gui::Task<Result> Home::update(Result result, MeetingModal* window) {
  return std::visit(
      Overloaded{
          [&](Result::HomeLoaded& loaded) -> gui::Task<Result> {
            if (!hero.take(loaded.result)) {
              log_failure(loaded.result.error(), "failed to load home data");
              return {};
            }
            const std::string& url = hero.loaded()->picture_url;
            if (url.empty()) {
              hero_picture.reset();
              CORVANE_WARN(TARGET, "missing current meeting hero image path, skipping hero fetch");
              return {};
            }
            // The picture shown so far stays until the new one arrives.
            return perform(sources_->hero_image(url),
                           [url](auto r) { return Result::HeroPictureLoaded{url, std::move(r)}; });
          },
          [&](Result::HeroPictureLoaded& loaded) -> gui::Task<Result> {
            // A picture asked for an earlier hero would show the wrong meeting.
            if (!hero.loaded() || hero.loaded()->picture_url != loaded.url) return {};
            if (!loaded.result) log_failure(loaded.result.error(), "failed to load hero image");
            else hero_picture = std::move(*loaded.result);
            return {};
          },
          [&](Result::PastMeetingsLoaded& loaded) -> gui::Task<Result> {
            if (!loaded.result) {
              log_failure(loaded.result.error(), "failed to load past meetings");
              past_meetings.take(loaded.result);
              return {};
            }
            std::unordered_set<std::uint32_t> keys;
            for (const auto& meeting : *loaded.result) keys.insert(meeting.key);
            std::erase_if(card_pictures, [&](const auto& entry) { return !keys.contains(entry.first); });
            std::erase_if(pending_picture_keys, [&](std::uint32_t key) { return !keys.contains(key); });
            past_meetings.take(loaded.result);
            return {};
          },
          [&](Result::CardPictureLoaded& loaded) -> gui::Task<Result> {
            pending_picture_keys.erase(loaded.key);
            if (!loaded.result) log_failure(loaded.result.error(), "failed to load past meeting image");
            else if (find_meeting(past_meetings, loaded.key))
              card_pictures.insert_or_assign(loaded.key, std::move(*loaded.result));
            return {};
          },
          [&](Result::MeetingSessionsLoaded& loaded) -> gui::Task<Result> {
            if (!window || window->year != loaded.year || window->key != loaded.key) return {};
            if (!window->sessions.take(loaded.result))
              CORVANE_ERROR_WITH(TARGET,
                                 (base::log::debug_field("err", loaded.result.error().debug_value()),
                                  base::log::field("year", loaded.year), base::log::field("key", loaded.key)),
                                 "failed to load meeting sessions");
            return {};
          },
      },
      result.value);
}

}  // namespace corvane::screen::home
