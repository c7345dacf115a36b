/*
 * Sends home messages and load results to the app's update function and checks the state, requests
 * and log lines that follow. A test either settles the returned task, which runs it and feeds its
 * messages back until none are left, or holds the task so that its result arrives late. What a
 * fetch will return is placed in f.world before the message is sent, and f.world also records
 * which requests were made.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "base/log.hpp"
#include "src/main/modal.hpp"

namespace {

using namespace app_test;
using Screen = corvane::main::Screen;
using HomeMessage = corvane::screen::home::Message;
using corvane::screen::home::MeetingModal;
using corvane::screen::home::MeetingSessions;
using data::home::PastMeeting;

template <class M>
Message home(M m) {
  return Message{Message::Home{HomeMessage{std::move(m)}}};
}

// Each call makes an image with an id of its own although the pixels are the same, which lets the
// tests tell an old picture from a new one by id.
gui::Image picture() {
  const std::vector<std::uint8_t> red = {255, 0, 0, 255};
  return *gui::Image::from_rgba(1, 1, red);
}

// The result is dereferenced unchecked, so callers must pass a date that exists.
base::time::UtcDateTime utc(int year, unsigned month, unsigned day) {
  return *base::time::UtcDateTime::from_civil(year, month, day, 12);
}

PastMeeting meeting(std::uint32_t key, std::optional<std::string> picture_url) {
  PastMeeting m;
  m.name = "Meeting " + std::to_string(key);
  m.location = "Place " + std::to_string(key);
  m.picture_url = std::move(picture_url);
  m.start = utc(2023, 3, 3);
  m.end = utc(2023, 3, 5);
  m.key = key;
  return m;
}

Message past(std::vector<PastMeeting> meetings) { return home_result(HomeResult::PastMeetingsLoaded{std::move(meetings)}); }

const data::home::Error TV_GONE = data::home::Error::from_tv(data::f1::tv::Error::missing_image_path());

// Feeds every message a task produced back into the app, as the runtime does.
void settle(App& app, gui::Task<Message> task) {
  // This goes depth first: whatever follows from one message is handled before the next message of
  // the same task. It returns only once a round produces no more messages.
  for (Message& m : run(std::move(task)).messages) settle(app, app.update(std::move(m)).task);
}
void settle(App& app, gui::Update<Message> update) { settle(app, std::move(update.task)); }

// Null when no meeting window is open. The pointer leads into app.home, so fetch it again after an
// update that may replace or close the window.
const MeetingModal* meeting_modal(const App& app) { return app.home.meeting ? &*app.home.meeting : nullptr; }

// The order of the members matters: app is built from f, so f has to be constructed first.
struct HomeUpdate : testing::Test {
  HomeUpdate() : app(f.on_screen(onboarded(false))) {}
  Fixture f;
  App app;
  base::log::Capture capture;
};

TEST_F(HomeUpdate, HomeMessagesOffTheHomeScreenDoNothing) {
  settle(app, app.update(past({meeting(1, "pics/one")})));
  App accounts = f.on_accounts();
  settle(accounts, accounts.update(past({meeting(1, "pics/one")})));
  const std::vector<HomeMessage> messages = {{HomeMessage::OpenSettings{}}, {HomeMessage::OpenMeeting{2023, 1}},
                                             {HomeMessage::LoadPicture{1}}, {HomeMessage::OpenLive{}},
                                             {HomeMessage::OpenReplay{"2023/x/"}}};
  // A dropped message must start no task at all, which is stricter than a task whose result is
  // ignored later.
  for (const HomeMessage& m : messages) EXPECT_TRUE(run(accounts.update(Message{Message::Home{m}})).none);
  EXPECT_TRUE(accounts.screen.is<Screen::Accounts>());
  EXPECT_FALSE(accounts.open_modal);
  // A key left here by the dropped LoadPicture would count as a running fetch and block later
  // requests for that picture.
  EXPECT_TRUE(accounts.home.pending_picture_keys.empty());
  EXPECT_TRUE(f.world->meeting_image_requests.empty());
  EXPECT_TRUE(f.world->meeting_session_requests.empty());
}

TEST_F(HomeUpdate, SettingsButtonTellsWhetherLoggedIn) {
  settle(app, app.update(home(HomeMessage::OpenSettings{})));
  ASSERT_TRUE(app.screen.is<Screen::Settings>());
  EXPECT_FALSE(std::get<Screen::Settings>(app.screen.value).settings.logged_in);
  EXPECT_FALSE(std::get<Screen::Settings>(app.screen.value).settings.confirm_reset);
  // The screen is put back by hand because home messages do nothing on any other screen. The
  // settings read the token when they are opened, so the second opening sees the login.
  app.screen.value = Screen::Home{};
  app.token = "tok";
  settle(app, app.update(home(HomeMessage::OpenSettings{})));
  EXPECT_TRUE(std::get<Screen::Settings>(app.screen.value).settings.logged_in);
}

TEST_F(HomeUpdate, HeroPictureFollowsTheHero) {
  data::home::HomeHero hero;
  hero.picture_url = "pics/hero/landscape_hero_web";
  f.world->image = picture();
  settle(app, app.update(home_result(HomeResult::HomeLoaded{hero})));
  EXPECT_EQ(f.world->hero_image_requests, std::vector<std::string>{"pics/hero/landscape_hero_web"});
  ASSERT_TRUE(app.home.hero_picture);
  // The id is kept rather than a pointer, so it can still be compared after the picture has been
  // replaced.
  const auto shown = app.home.hero_picture->id();

  // A failed fetch for the current address keeps the picture; one for an old address is dropped.
  settle(app, app.update(home_result(HomeResult::HeroPictureLoaded{hero.picture_url, base::unexpected(TV_GONE)})));
  EXPECT_TRUE(capture.contains(base::log::Level::error, "corvane", "failed to load hero image"));
  EXPECT_EQ(app.home.hero_picture->id(), shown);
  settle(app, app.update(home_result(HomeResult::HeroPictureLoaded{"pics/old", picture()})));
  EXPECT_EQ(app.home.hero_picture->id(), shown) << "a picture of an earlier hero is never shown";

  // A new hero keeps the old picture until its own arrives, and drops a late one of the old hero.
  hero.picture_url = "pics/next";
  f.world->image = picture();
  // The fetch is held back: "pics/next" is now the current address while its picture has not
  // arrived, and the old one must stay on show meanwhile.
  auto fetch = app.update(home_result(HomeResult::HomeLoaded{hero}));
  EXPECT_EQ(app.home.hero_picture->id(), shown);
  // Each result carries the address it was fetched for. This one names the previous hero, so it no
  // longer matches and is dropped.
  settle(app, app.update(home_result(HomeResult::HeroPictureLoaded{"pics/hero/landscape_hero_web", picture()})));
  EXPECT_EQ(app.home.hero_picture->id(), shown);
  settle(app, std::move(fetch));
  EXPECT_NE(app.home.hero_picture->id(), shown);

  capture.clear();
  // Without an address there is nothing to wait for, so the old picture goes at once instead of
  // staying until a new one arrives.
  hero.picture_url.clear();
  EXPECT_TRUE(run(app.update(home_result(HomeResult::HomeLoaded{hero}))).none);
  EXPECT_FALSE(app.home.hero_picture);
  EXPECT_TRUE(capture.contains(base::log::Level::warn, "corvane",
                               "missing current meeting hero image path, skipping hero fetch"));
}

TEST_F(HomeUpdate, CardPictureIsFetchedOncePerKeyAtATime) {
  // Before the list: nothing starts and the key is not left pending.
  EXPECT_TRUE(run(app.update(home(HomeMessage::LoadPicture{1}))).none);
  EXPECT_TRUE(app.home.pending_picture_keys.empty());
  settle(app, app.update(past({meeting(1, "pics/one"), meeting(2, ""), meeting(3, std::nullopt)})));

  f.world->image = picture();
  // The task is not run yet, which leaves key 1 pending. The second request must then start
  // nothing, and the single recorded request further down confirms it.
  auto first = app.update(home(HomeMessage::LoadPicture{1}));
  EXPECT_TRUE(run(app.update(home(HomeMessage::LoadPicture{1}))).none) << "pending";
  EXPECT_TRUE(app.home.pending_picture_keys.contains(1));
  settle(app, std::move(first));
  EXPECT_EQ(f.world->meeting_image_requests, std::vector<std::string>{"pics/one"});
  EXPECT_TRUE(app.home.card_pictures.contains(1));
  EXPECT_FALSE(app.home.pending_picture_keys.contains(1));
  // Key 1 is no longer pending here, so it is the stored picture that stops another fetch.
  EXPECT_TRUE(run(app.update(home(HomeMessage::LoadPicture{1}))).none) << "cached";

  // Without a picture address: no request, and not pending afterwards.
  for (std::uint32_t key : {2u, 3u, 99u}) {
    // Keys 2 and 3 are in the list, while 99 is not. A key that stayed pending after such a
    // request could never be asked for again.
    EXPECT_TRUE(run(app.update(home(HomeMessage::LoadPicture{key}))).none) << key;
    EXPECT_TRUE(app.home.pending_picture_keys.empty()) << key;
  }
  // Still the one request for key 1 from above.
  EXPECT_EQ(f.world->meeting_image_requests.size(), 1u);
}

TEST_F(HomeUpdate, FailedCardPictureIsAskedForAgainOnTheNextShowing) {
  settle(app, app.update(past({meeting(1, "pics/one")})));
  f.world->image = base::unexpected(TV_GONE);
  // The failure clears the pending mark and stores no picture. Both are needed for a retry, since
  // either a pending key or a stored picture would turn the next LoadPicture into nothing.
  settle(app, app.update(home(HomeMessage::LoadPicture{1})));
  EXPECT_TRUE(capture.contains("failed to load past meeting image err=Tv(MissingImagePath)"));
  EXPECT_TRUE(app.home.card_pictures.empty());
  EXPECT_TRUE(app.home.pending_picture_keys.empty());
  f.world->image = picture();
  settle(app, app.update(home(HomeMessage::LoadPicture{1})));
  EXPECT_EQ(f.world->meeting_image_requests.size(), 2u);
  EXPECT_TRUE(app.home.card_pictures.contains(1));
}

TEST_F(HomeUpdate, NewListDropsThePicturesOfMeetingsThatLeftIt) {
  settle(app, app.update(past({meeting(1, "pics/one"), meeting(2, "pics/two"), meeting(3, "pics/three")})));
  f.world->image = picture();
  settle(app, app.update(home(HomeMessage::LoadPicture{1})));
  settle(app, app.update(home(HomeMessage::LoadPicture{2})));
  // The fetch for meeting 3 is started but held, so that its result comes in after the list has
  // changed.
  auto late = app.update(home(HomeMessage::LoadPicture{3}));
  ASSERT_TRUE(app.home.pending_picture_keys.contains(3));

  // Only meeting 2 remains. The stored picture of 1 and the pending mark of 3 are both removed,
  // and the picture of 2 is kept without a new fetch.
  settle(app, app.update(past({meeting(2, "pics/two")})));
  EXPECT_EQ(app.home.card_pictures.size(), 1u);
  EXPECT_TRUE(app.home.card_pictures.contains(2));
  EXPECT_TRUE(app.home.pending_picture_keys.empty());
  // The result is checked against the list when it arrives. Clearing the pending mark alone would
  // not keep this picture out of the map.
  settle(app, std::move(late));
  EXPECT_FALSE(app.home.card_pictures.contains(3)) << "a picture of a meeting that left the list is dropped";

  // A failed reload keeps the list that is shown.
  settle(app, app.update(home_result(HomeResult::PastMeetingsLoaded{base::unexpected(TV_GONE)})));
  EXPECT_TRUE(capture.contains(base::log::Level::error, "corvane", "failed to load past meetings"));
  ASSERT_TRUE(app.home.past_meetings.loaded());
  EXPECT_EQ(app.home.past_meetings.loaded()->size(), 1u);
  EXPECT_TRUE(app.home.card_pictures.contains(2));
}

TEST_F(HomeUpdate, OpenMeetingBeforeTheListWarnsAndOpensNothing) {
  // The warning is the same whether the list has not been loaded or, as in the second half of the
  // test, it is loaded but has no such key.
  EXPECT_TRUE(run(app.update(home(HomeMessage::OpenMeeting{2023, 1229}))).none);
  EXPECT_FALSE(app.open_modal);
  EXPECT_TRUE(capture.contains(base::log::Level::warn, "corvane", "past meeting not found when opening modal"));
  EXPECT_TRUE(capture.contains("past meeting not found when opening modal year=2023 key=1229"));
  settle(app, app.update(past({meeting(1, "pics/one")})));
  EXPECT_TRUE(run(app.update(home(HomeMessage::OpenMeeting{2023, 1229}))).none);
  EXPECT_FALSE(app.open_modal);
  EXPECT_TRUE(f.world->meeting_session_requests.empty());
}

TEST_F(HomeUpdate, OpenMeetingReplacesTheLoginWindowAndLoadsItsSessions) {
  PastMeeting m = meeting(1141, "pics/baku");
  m.name = "Azerbaijan Grand Prix";
  m.location = "Baku";
  m.start = utc(2023, 4, 28);
  m.end = utc(2023, 4, 30);
  settle(app, app.update(past({m})));
  using L = corvane::screen::accounts::LoginMessage;
  const auto login = [](L m) { return corvane::main::modal::wrap(std::move(m)); };
  app.open_login_form(false);
  (void)app.update(login(L{L::EmailChanged{"a@b.c"}}));
  (void)app.update(login(L{L::PasswordChanged{"pw"}}));
  // The login is submitted but its task is held, so it is still running when the meeting window
  // takes the place of the login window.
  gui::Task<Message> running = app.update(login(L{L::Submit{}})).task;

  data::home::HomeSession sprint;
  sprint.name = "Sprint";
  sprint.availability = data::home::SessionAvailability::replay("2023/2023-04-30_Azerbaijan_Grand_Prix/2023-04-29_Sprint/");
  f.world->meeting_sessions = std::vector{sprint};
  // Held as well, because the window has to show its loading state before the sessions are in.
  auto load = app.update(home(HomeMessage::OpenMeeting{2023, 1141}));
  const auto* modal = meeting_modal(app);
  ASSERT_TRUE(modal);
  EXPECT_EQ(modal->name, "Azerbaijan Grand Prix");
  EXPECT_EQ(modal->location, "Baku");
  EXPECT_EQ(modal->dates, "28\u201330 Apr");
  EXPECT_TRUE(std::holds_alternative<MeetingSessions::Loading>(modal->sessions.state));
  // The meeting window is kept in app.home.meeting and not in open_modal, which is empty once the
  // login form is gone.
  EXPECT_FALSE(app.open_modal);
  // Run only now, after the window was replaced: the task was started earlier and must still
  // deliver no message.
  EXPECT_TRUE(run(std::move(running)).messages.empty()) << "the login window's running login goes with it";
  settle(app, std::move(load));
  EXPECT_EQ(f.world->meeting_session_requests, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{2023, 1141}}));
  const auto& loaded = std::get<MeetingSessions::Loaded>(meeting_modal(app)->sessions.state);
  EXPECT_EQ(loaded.value, std::vector{sprint});
}

TEST_F(HomeUpdate, SessionsResultForAnotherMeetingOrAClosedModalIsDropped) {
  settle(app, app.update(past({meeting(1, "a"), meeting(2, "b")})));
  // Two windows are opened in turn while the first load is held. Its result then names meeting 1
  // while the window shows meeting 2, so the window goes on loading.
  auto first = app.update(home(HomeMessage::OpenMeeting{2023, 1}));
  (void)app.update(home(HomeMessage::OpenMeeting{2023, 2}));
  settle(app, std::move(first));
  EXPECT_TRUE(std::holds_alternative<MeetingSessions::Loading>(meeting_modal(app)->sessions.state));
  // The key matches the open window but the year does not; a result is taken only when both agree.
  run(app.update(home_result(HomeResult::MeetingSessionsLoaded{2024, 2, std::vector<data::home::HomeSession>{}})));
  EXPECT_TRUE(std::holds_alternative<MeetingSessions::Loading>(meeting_modal(app)->sessions.state))
      << "another year";

  // Year and key both match now, so the failure reaches the window and the log.
  run(app.update(home_result(HomeResult::MeetingSessionsLoaded{2023, 2, base::unexpected(TV_GONE)})));
  EXPECT_TRUE(std::holds_alternative<MeetingSessions::Failed>(meeting_modal(app)->sessions.state));
  EXPECT_TRUE(capture.contains("failed to load meeting sessions err=Tv(MissingImagePath) year=2023 key=2"));

  settle(app, app.update(Message{Message::Modal{corvane::main::ModalMessage{corvane::main::ModalMessage::Close{}}}}));
  EXPECT_FALSE(app.open_modal);
  // The accepted failure above logged the same text, so the capture must be emptied before
  // checking that the dropped one logs nothing.
  capture.clear();
  run(app.update(home_result(HomeResult::MeetingSessionsLoaded{2023, 2, base::unexpected(TV_GONE)})));
  EXPECT_FALSE(app.open_modal);
  EXPECT_FALSE(capture.contains("failed to load meeting sessions")) << "a dropped result is not logged";
}

// Upcoming and unavailable sessions give an empty optional. A live session gives OpenLive without
// a path, and a replay carries its path on unchanged.
TEST(MeetingSessionsButtons, OnlyLiveAndReplayableSessionsSendAMessage) {
  using A = data::home::SessionAvailability;
  using corvane::screen::home::session_message;
  EXPECT_FALSE(session_message(A::of(A::Kind::Upcoming)));
  EXPECT_FALSE(session_message(A::of(A::Kind::Unavailable)));
  auto live = session_message(A::of(A::Kind::Live));
  ASSERT_TRUE(live);
  EXPECT_TRUE(std::holds_alternative<HomeMessage::OpenLive>(live->value));
  auto replay = session_message(A::replay("2023/a/b/"));
  ASSERT_TRUE(replay);
  EXPECT_EQ(std::get<HomeMessage::OpenReplay>(replay->value).path, "2023/a/b/");
}

namespace dashboard = corvane::screen::dashboard;

// Null on any other screen. The dashboard still belongs to the screen, so the pointer must not be
// kept across a change of screen.
const dashboard::Dashboard* shown_dashboard(const App& app) {
  const auto* shown = std::get_if<Screen::Dashboard>(&app.screen.value);
  return shown ? shown->dashboard.get() : nullptr;
}

// The tasks that update returns are discarded without being run, so these checks cover what is in
// place as soon as update returns. In between, the screen is set back to Home by hand, since a
// dashboard screen would ignore the next home message.
TEST_F(HomeUpdate, SessionsOpenTheDashboardFromTheHeroAndTheWindow) {
  const std::string race = "2023/2023-03-05_Bahrain_Grand_Prix/2023-03-05_Race/";
  (void)app.update(home(HomeMessage::OpenReplay{race}));
  ASSERT_TRUE(shown_dashboard(app));
  EXPECT_TRUE(std::holds_alternative<dashboard::Replay>(shown_dashboard(app)->mode));
  EXPECT_EQ(shown_dashboard(app)->session_path(), race);

  app.screen.value = Screen::Home{};
  (void)app.update(home(HomeMessage::OpenLive{}));
  ASSERT_TRUE(shown_dashboard(app));
  EXPECT_TRUE(std::holds_alternative<dashboard::Live>(shown_dashboard(app)->mode));

  app.screen.value = Screen::Home{};
  // OpenMeeting looks the key up in this list; without it no window would open and the check that
  // it closes would prove nothing.
  settle(app, app.update(past({meeting(1141, "pics/bahrain")})));
  (void)app.update(home(HomeMessage::OpenMeeting{2023, 1141}));
  (void)app.update(home(HomeMessage::OpenReplay{race}));
  EXPECT_FALSE(app.home.meeting) << "opening a session closes the window";
  ASSERT_TRUE(shown_dashboard(app));
  EXPECT_EQ(shown_dashboard(app)->session_path(), race);
}

}  // namespace
