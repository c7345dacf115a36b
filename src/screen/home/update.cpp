/*
 * Runs the home screen's state machine. Each message is handled by one visitor, which changes the
 * state and returns a Step holding a task to run, a request to the shell and whether the display
 * changed. Outside calls become tasks whose results come back as further messages, so a result may
 * arrive after the state it was meant for has moved on. The handlers therefore compare its url,
 * key or year with the current state before using it.
 */
#include <algorithm>
#include <unordered_set>

#include "base/log.hpp"
#include "src/home/date_range.hpp"
#include "src/overloaded.hpp"
#include "src/screen/home/home.hpp"

namespace corvane::screen::home {

namespace {

constexpr std::string_view TARGET = "corvane";

// Returns null both when no list is loaded and when the key is not in it. The pointer goes into
// the section's own vector, so it must not be used after past_meetings takes a new list.
const data::home::PastMeeting* find_meeting(const Section<std::vector<data::home::PastMeeting>>& meetings,
                                            std::uint32_t key) {
  const auto* list = meetings.loaded();
  if (!list) return nullptr;
  auto found = std::find_if(list->begin(), list->end(), [key](const auto& m) { return m.key == key; });
  return found == list->end() ? nullptr : &*found;
}

// Adapts an outside call to a task: to_message puts the result, value or error alike, into one of
// the message types, and the lambda wraps that in Message.
template <class T>
gui::Task<Message> perform(Call<T> call, auto to_message) {
  return gui::task::perform(std::move(call), [to_message](base::expected<T, data::home::Error> r) {
    return Message{to_message(std::move(r))};
  });
}

template <class E>
void log_failure(const E& error, std::string_view what) {
  CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", error.debug_value())), "{}", what);
}

// For steps that ask something of the shell and start no task.
Step ask(HomeRequest request, bool changed = false) { return Step{{}, std::move(request), changed}; }

// The counterpart of ask: a step with an optional task and an empty request.
Step shows(bool changed, gui::Task<Message> task = {}) { return Step{std::move(task), {}, changed}; }

}  // namespace

bool Message::from_controls() const {
  // The control messages are named one by one and the generic lambda takes the rest, since
  // overload resolution prefers a non-template on an equal match. A new control message must be
  // added here or it counts as a result.
  return std::visit(Overloaded{[](const OpenLive&) { return true; }, [](const OpenReplay&) { return true; },
                               [](const OpenMeeting&) { return true; }, [](const LoadPicture&) { return true; },
                               [](const OpenSettings&) { return true; }, [](const CloseMeeting&) { return true; },
                               [](const auto&) { return false; }},
                    value);
}

// Neither section is reset to loading, so values from an earlier visit stay visible during the
// reload. The two results come back as separate messages, and their handlers do not depend on
// which is first.
gui::Task<Message> Home::load() const {
  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(perform(sources_->hero(), [](auto r) { return Message::HomeLoaded{std::move(r)}; }));
  tasks.push_back(perform(sources_->past_meetings(), [](auto r) { return Message::PastMeetingsLoaded{std::move(r)}; }));
  return gui::Task<Message>::batch(std::move(tasks));
}

gui::Task<Message> Home::request_meeting_picture(std::uint32_t key) {
  if (card_pictures.contains(key)) return {};
  // insert reports false when the key is already pending. A card that scrolls in and out of view
  // thus starts one request, not one per appearance.
  if (!pending_picture_keys.insert(key).second) return {};
  const auto* found = find_meeting(past_meetings, key);
  if (!found || !found->picture_url || found->picture_url->empty()) {
    // The key was marked pending above but no request follows. Left in the set, it would make
    // later attempts for this card return early.
    pending_picture_keys.erase(key);
    return {};
  }
  // The key travels with the result, because several cards can be waiting at once.
  return perform(sources_->meeting_image(*found->picture_url),
                 [key](auto r) { return Message::CardPictureLoaded{key, std::move(r)}; });
}

Step Home::open_meeting(std::int32_t year, std::uint32_t key) {
  const auto* found = find_meeting(past_meetings, key);
  // This happens if the list has not loaded or the meeting has left it since the card was drawn.
  // Any window already open stays as it is.
  if (!found) {
    CORVANE_WARN_WITH(TARGET, (base::log::field("year", year), base::log::field("key", key)),
                      "past meeting not found when opening modal");
    return ask({HomeRequest::None{}});
  }
  // The texts are copied from the list, so a later reload cannot change or invalidate the open
  // window. The default MeetingSessions starts in its first alternative, Loading.
  meeting = MeetingModal{found->name, found->location, corvane::home::date_range(found->start, found->end),
                         MeetingSessions{}, year, key};
  // One step carries all three parts: the sessions request, the notice to the shell and the redraw
  // that shows the window.
  return Step{perform(sources_->meeting_sessions(year, key),
                      [year, key](auto r) { return Message::MeetingSessionsLoaded{year, key, std::move(r)}; }),
              HomeRequest{HomeRequest::MeetingOpened{}}, true};
}

Step Home::update(Message message) {
  using Request = HomeRequest;
  // A session opened from the meeting window closes it first.
  const auto close_meeting = [&] {
    // Read before the reset, so the caller learns whether a window really closed. A session opened
    // from the hero with no window open reports no change.
    const bool open = meeting.has_value();
    meeting.reset();
    return open;
  };
  return std::visit(
      Overloaded{
          [&](Message::OpenLive&) { return ask({Request::OpenLive{}}, close_meeting()); },
          [&](Message::OpenReplay& m) { return ask({Request::OpenReplay{std::move(m.path)}}, close_meeting()); },
          [&](Message::OpenMeeting& m) { return open_meeting(m.year, m.key); },
          // Which cards wait for their picture is not shown.
          [&](Message::LoadPicture& m) { return shows(false, request_meeting_picture(m.key)); },
          [&](Message::OpenSettings&) { return ask({Request::OpenSettings{}}); },
          [&](Message::CloseMeeting&) { return shows(close_meeting()); },
          [&](Message::HomeLoaded& loaded) {
            // On success take moves the value into the section, so the hero is read from there
            // afterwards. On failure it leaves the error in place for the log.
            if (!hero.take(loaded.result)) {
              log_failure(loaded.result.error(), "failed to load home data");
              return shows(true);
            }
            // This refers into the hero state, which a later load can replace. The result's lambda
            // captures its own copy for the comparison when the picture arrives.
            const std::string& url = hero.loaded()->picture_url;
            if (url.empty()) {
              // A hero without a picture address must not keep the picture of the one before it.
              hero_picture.reset();
              CORVANE_WARN(TARGET, "missing current meeting hero image path, skipping hero fetch");
              return shows(true);
            }
            // The picture shown so far stays until the new one arrives.
            return shows(true, perform(sources_->hero_image(url),
                                       [url](auto r) { return Message::HeroPictureLoaded{url, std::move(r)}; }));
          },
          [&](Message::HeroPictureLoaded& loaded) {
            // A picture asked for an earlier hero would show the wrong meeting.
            if (!hero.loaded() || hero.loaded()->picture_url != loaded.url) return shows(false);
            // A failed download keeps the picture already shown, so there is nothing to redraw.
            if (!loaded.result) {
              log_failure(loaded.result.error(), "failed to load hero image");
              return shows(false);
            }
            hero_picture = std::move(*loaded.result);
            return shows(true);
          },
          [&](Message::PastMeetingsLoaded& loaded) {
            if (!loaded.result) {
              log_failure(loaded.result.error(), "failed to load past meetings");
              // An earlier list survives this failure; the section turns to Failed only if it
              // never loaded.
              past_meetings.take(loaded.result);
              return shows(true);
            }
            // The keys must be collected before take moves the list out of the result.
            std::unordered_set<std::uint32_t> keys;
            for (const auto& m : *loaded.result) keys.insert(m.key);
            // Pictures of meetings still listed are kept and need no new download. With pictures
            // for 1 and 2 and a new list of 2 and 3, only the picture for 2 remains, and 3 is
            // requested when its card comes into view.
            std::erase_if(card_pictures, [&](const auto& entry) { return !keys.contains(entry.first); });
            std::erase_if(pending_picture_keys, [&](std::uint32_t key) { return !keys.contains(key); });
            past_meetings.take(loaded.result);
            return shows(true);
          },
          [&](Message::CardPictureLoaded& loaded) {
            // Cleared on success and failure alike, so a card whose picture failed can ask again
            // the next time it comes into view.
            pending_picture_keys.erase(loaded.key);
            if (!loaded.result) {
              log_failure(loaded.result.error(), "failed to load past meeting image");
              return shows(false);
            }
            // The meeting may have left the list while its picture was loading; storing it would
            // bring back an entry that the pruning above removes.
            if (!find_meeting(past_meetings, loaded.key)) return shows(false);
            card_pictures.insert_or_assign(loaded.key, std::move(*loaded.result));
            return shows(true);
          },
          [&](Message::MeetingSessionsLoaded& loaded) {
            // Year and key identify the meeting, not the request: if the same meeting is closed
            // and reopened, the first request's result also fills the new window.
            if (!meeting || meeting->year != loaded.year || meeting->key != loaded.key) return shows(false);
            // A failure after sessions were already loaded is logged but leaves them on show,
            // since take keeps an earlier value.
            if (!meeting->sessions.take(loaded.result))
              CORVANE_ERROR_WITH(TARGET,
                                 (base::log::debug_field("err", loaded.result.error().debug_value()),
                                  base::log::field("year", loaded.year), base::log::field("key", loaded.key)),
                                 "failed to load meeting sessions");
            return shows(true);
          },
      },
      message.value);
}

}  // namespace corvane::screen::home
