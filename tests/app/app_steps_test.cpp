/*
 * Sends messages to the app one at a time and checks which windows every step says it changed,
 * which decides what gets drawn anew. `apply` carries most of the work: it draws the main window
 * before a step, compares it afterwards if the step left that window out, then feeds the messages
 * of the step's task back in. The tests read the returned `Views` to tell steps that must rebuild
 * a window from steps that must not. Where a test needs to look at a task's messages, or at the
 * views of the steps they cause, it calls `app.update` itself and runs the task by hand.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "recorder.hpp"
#include "src/main/modal.hpp"
#include "src/theme.hpp"

namespace {

using namespace app_test;
using Screen = corvane::main::Screen;
using HomeMessage = corvane::screen::home::Message;
using S = corvane::screen::settings::Message;
using U = corvane::screen::update::Message;

// Builds the view afresh at a fixed size and theme, so two results differ only if the app's state
// changed what is shown. That makes plain equality of the PNG bytes a fair test.
std::vector<std::uint8_t> drawn(const App& app, gui::window::Id window) {
  Shown<Message> shown(app.view(window), {1024, 668}, corvane::theme::app_theme());
  return shown.png();
}

// The buffer holds 16 x 9 pixels of four bytes, 576 in all. The result is dereferenced unchecked,
// so the size given and the buffer's length have to agree.
gui::Image picture() { return *gui::Image::from_rgba(16, 9, std::vector<std::uint8_t>(16 * 9 * 4, 200)); }

// The key makes the name and picture path differ between meetings: `meeting(2)` is "Meeting 2"
// with "pics/2". The dates are the same for all.
data::home::PastMeeting meeting(std::uint32_t key) {
  data::home::PastMeeting m;
  m.name = "Meeting " + std::to_string(key);
  m.location = "Place";
  m.picture_url = "pics/" + std::to_string(key);
  m.start = *base::time::UtcDateTime::from_civil(2023, 3, 3, 12);
  m.end = *base::time::UtcDateTime::from_civil(2023, 3, 5, 12);
  m.key = key;
  return m;
}

// Every step says which windows it changed. A step that leaves the main window out must
// leave it drawn as it was, so a step that forgot is caught.
struct Steps : testing::Test {
  // Applies the message and then, one by one, what its task sends; the windows the first
  // step named.
  gui::Views apply(App& app, Message message) {
    // Has to be drawn before `update`, which changes the app in place.
    const auto before = drawn(app, app.main_window);
    gui::Update<Message> update = app.update(std::move(message));
    // Compared before the task runs, so a difference is blamed on this step and not on a message
    // that follows it.
    if (!update.views.includes(app.main_window)) {
      EXPECT_EQ(drawn(app, app.main_window), before) << "a step that said nothing changed changed the main window";
    }
    // Every sent message gets the same check through the recursion, and what it sends in turn is
    // applied before its next sibling. Their views are dropped, since the caller asks about the
    // first step. A chain of messages that never ended would never return.
    for (Message& sent : run(std::move(update.task)).messages) apply(app, std::move(sent));
    return update.views;
  }
  gui::Views home(App& app, HomeMessage message) { return apply(app, Message{Message::Home{std::move(message)}}); }

  Fixture f;
};

TEST_F(Steps, HomeRebuildsOnlyForWhatItShows) {
  App app = f.on_screen(onboarded(false));
  f.world->image = picture();
  EXPECT_TRUE(home(app, {HomeMessage::PastMeetingsLoaded{std::vector{meeting(1), meeting(2)}}}).includes(app.main_window));
  // A card coming into view only asks for its picture; the picture's arrival shows.
  gui::Update<Message> shown = app.update(Message{Message::Home{{HomeMessage::LoadPicture{1}}}});
  EXPECT_FALSE(shown.views.any()) << "which cards wait for their picture is not shown";
  Outcome fetched = run(std::move(shown.task));
  ASSERT_EQ(fetched.kinds(), std::vector<std::string>{"CardPictureLoaded"});
  // `front` is valid because the assertion above stops the test unless exactly one message came
  // back.
  EXPECT_TRUE(apply(app, std::move(fetched.messages.front())).includes(app.main_window));
  EXPECT_FALSE(home(app, {HomeMessage::LoadPicture{1}}).any()) << "cached";

  EXPECT_TRUE(home(app, {HomeMessage::OpenMeeting{2023, 2}}).includes(app.main_window));
  ASSERT_TRUE(app.home.meeting);
  EXPECT_TRUE(home(app, {HomeMessage::CloseMeeting{}}).includes(app.main_window));
  EXPECT_FALSE(home(app, {HomeMessage::CloseMeeting{}}).any()) << "already closed";
  // The result carries the year and number of the meeting closed above, so it arrives late for a
  // window no longer there.
  EXPECT_FALSE(home(app, {HomeMessage::MeetingSessionsLoaded{2023, 2, std::vector<data::home::HomeSession>{}}}).any())
      << "for a window that is gone";

  // The screen's results keep its state while another screen shows, and rebuild nothing.
  EXPECT_TRUE(home(app, {HomeMessage::OpenSettings{}}).includes(app.main_window));
  ASSERT_TRUE(app.screen.is<Screen::Settings>());
  EXPECT_FALSE(home(app, {HomeMessage::PastMeetingsLoaded{std::vector{meeting(3)}}}).any());
  // The list had two meetings and now has one: the result was stored although no window was named.
  EXPECT_EQ(app.home.past_meetings.loaded()->size(), 1u);
}

TEST_F(Steps, SettingsEditsRebuildTheFieldsEvenWhenRefused) {
  App app = f.on_screen(onboarded(false));
  app.show_settings();
  // The input shows what was typed until the view is built anew: a refused text must
  // rebuild it so that the stored value shows again.
  for (const char* text : {"5s", "12"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(apply(app, Message{Message::Settings{{S::DelayChanged{text}}}}).includes(app.main_window));
  }
  // "5s" left no trace and "12" was taken. The app and the settings screen hold separate configs,
  // and both must have the new value.
  EXPECT_EQ(app.config.delay, 12);
  EXPECT_EQ(std::get<Screen::Settings>(app.screen.value).settings.config.delay, 12);
  EXPECT_TRUE(apply(app, Message{Message::Settings{{S::ResetApplication{}}}}).includes(app.main_window));
  EXPECT_FALSE(apply(app, Message{Message::Settings{{S::ResetApplication{}}}}).any()) << "already asked";
  EXPECT_FALSE(apply(app, Message{Message::ConfigSaved{}}).any()) << "no toast to clear";
}

TEST_F(Steps, TheDialogRebuildsOnlyItsOwnWindow) {
  data::version::Latest latest;
  latest.version = "99.0.0";
  latest.url = "https://example.com/corvane";
  App app = f.on_screen(onboarded(false));
  ASSERT_TRUE(apply(app, Message{Message::LatestRelease{latest}}).includes(app.main_window));
  ASSERT_TRUE(app.update_dialog);
  // Reads the id anew on each call, because starting the download replaces the offer's window with
  // one that has another id.
  const auto dialog = [&] { return app.update_dialog->window_id; };
  EXPECT_FALSE(apply(app, Message{Message::Update{{U::LinkClicked{"https://example.com"}}}}).any());
  f.world->download_items = {data::version::update::Total{100}};
  // The download reports its total and then fails, so the loop below covers a progress step as
  // well as the failure.
  f.world->download_result = base::unexpected(data::version::update::Error::io("disk full"));
  gui::Update<Message> started = app.update(Message{Message::Update{{U::Download{}}}});
  EXPECT_TRUE(started.views.includes(dialog()));
  EXPECT_FALSE(started.views.includes(app.main_window));
  for (Message& sent : run(std::move(started.task)).messages) {
    gui::Views views = app.update(std::move(sent)).views;
    EXPECT_TRUE(views.includes(dialog()));
    EXPECT_FALSE(views.includes(app.main_window));
  }
  EXPECT_TRUE(app.update_dialog->state.is<corvane::screen::update::State::Failed>());
}

TEST_F(Steps, LoginAndOnboardingStepsRebuildTheMainWindow) {
  App app = f.on_screen(data::config::Config{});
  EXPECT_TRUE(apply(app, Message{Message::Welcome{}}).includes(app.main_window));
  EXPECT_TRUE(apply(app, Message{Message::Accounts{true}}).includes(app.main_window));
  using L = corvane::screen::accounts::LoginMessage;
  // `wrap` turns a login message into one the app accepts. Since `apply` also applies what
  // Submit's task sends, the login has finished by the time the last call returns and Home can be
  // checked at once.
  const auto login = [&](L m) { return apply(app, corvane::main::modal::wrap(std::move(m))); };
  EXPECT_TRUE(login(L{L::EmailChanged{"a@b.c"}}).includes(app.main_window));
  EXPECT_TRUE(login(L{L::PasswordChanged{"pw"}}).includes(app.main_window));
  EXPECT_TRUE(login(L{L::Submit{}}).includes(app.main_window));
  EXPECT_TRUE(app.screen.is<Screen::Home>()) << "the login went through";
}

}  // namespace
