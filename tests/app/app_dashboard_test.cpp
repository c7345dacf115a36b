/*
 * Drives a booted app with wrapped messages and checks how the shell serves its dashboard: the
 * screen and modal shown, the windows opened and closed, the config saved and the views to
 * rebuild. A message goes into `App::update`; where effects matter, `run` carries out the returned
 * task and hands back its messages and window actions. Those messages do not reach the app by
 * themselves, so a test that needs the follow-up step feeds them to `update` again. The fake
 * outside records connections and downloads, and its sources must be in the world before the app
 * boots.
 */
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "dashboard_fakes.hpp"

namespace {

using namespace app_test;
using dashboard_test::Outside;
using Screen = corvane::main::Screen;
using corvane::main::AppModal;
using corvane::main::ModalMessage;
using HomeMessage = corvane::screen::home::Message;
namespace dashboard = corvane::screen::dashboard;
namespace h = dashboard::header;

// `emplace` makes the modal alternative with a default value, and the swap trades that value for
// the caller's; the leftover dies with the by-value parameter.
Message modal(ModalMessage m) {
  Message out;
  out.value.emplace<Message::Modal>().message.value.swap(m.value);
  return out;
}
Message session(HomeMessage m) { return Message{Message::Home{std::move(m)}}; }
Message board_message(dashboard::Message m) { return Message{Message::Dashboard{std::move(m)}}; }
Message header(h::Message m) { return board_message(dashboard::Message{dashboard::Message::Header{std::move(m)}}); }

// Usable only while the dashboard is shown: `std::get` throws on another screen, and the reference
// should not be kept once Exit has replaced the screen.
dashboard::Dashboard& board_of(App& app) { return *std::get<Screen::Dashboard>(app.screen.value).dashboard; }

struct AppDashboard : testing::Test {
  // Has to come before `on_screen`, because `services` copies the world's dashboard sources once,
  // at boot.
  AppDashboard() { f.world->dashboard = outside.sources(); }
  // Opens a live dashboard through the meeting window.
  App live() {
    App app = f.on_screen(onboarded(false));
    // `OpenLive` is sent as if from an open meeting window; the first test checks that opening the
    // board closes it.
    app.home.meeting.emplace();
    run(app.update(session({HomeMessage::OpenLive{}})));
    return app;
  }
  // Declared before `f` so that it is destroyed after it, as the world in `f` holds sources made
  // from it.
  Outside outside;
  Fixture f;
};

TEST_F(AppDashboard, OpensSessionsAndChecksReplayPaths) {
  App app = live();
  ASSERT_TRUE(app.screen.is<Screen::Dashboard>());
  EXPECT_FALSE(app.open_modal);
  EXPECT_FALSE(app.home.meeting);
  EXPECT_EQ(outside.connects.size(), 1u);

  struct Case {
    const char* path;
    bool opens;
  };
  // The accepted paths are relative, made of plain segments, and end in a slash. "2024/x" differs
  // from an accepted path by the slash alone, and "2024/%2e%2e/x/" is "2024/../x/" with its dots
  // percent-encoded.
  const std::vector<Case> cases = {
      {"2024/2024-07-07_British_Grand_Prix/2024-07-05_Practice_1/", true},
      {"2024/x/", true},
      {"2024/x", false},
      {"/2024/x/", false},
      {"", false},
      {"2024//x/", false},
      {"2024/../x/", false},
      {"2024/./x/", false},
      {"../", false},
      {"2024/x/?a=b/", false},
      {"2024/x#/", false},
      {"https://example.com/x/", false},
      {"2024/%2e%2e/x/", false},
  };
  for (const Case& c : cases) {
    // A new capture and a new app for each path: a warning from an earlier refusal must not count
    // here, and an accepted path leaves its app on the dashboard.
    base::log::Capture log;
    App home = f.on_screen(onboarded(false));
    home.home.meeting.emplace();
    // `outside` lives through the whole loop and booting does not reset it, so without this the
    // downloads of earlier cases would be counted again.
    outside.downloads.clear();
    run(home.update(session({HomeMessage::OpenReplay{c.path}})));
    EXPECT_EQ(home.screen.is<Screen::Dashboard>(), c.opens) << c.path;
    EXPECT_EQ(outside.downloads.size(), c.opens ? 1u : 0u) << c.path;
    EXPECT_EQ(log.contains(base::log::Level::warn, "corvane", "refused replay path"), !c.opens) << c.path;
  }
}

TEST_F(AppDashboard, MessagesOffTheDashboardChangeNothing) {
  App app = f.on_screen(onboarded(false));
  // `none` says that the update returned no task at all, which is stricter than a task that ran
  // without effect.
  EXPECT_TRUE(run(app.update(board_message(dashboard::Message{dashboard::Message::Reconnect{}}))).none);
  EXPECT_TRUE(run(app.update(header(h::Message{h::Message::Exit{}}))).none);
  // A window that opened after the user left its dashboard is closed.
  const Outcome late = run(app.update(board_message(dashboard::Message{
      dashboard::Message::WindowOpened{1, gui::window::Id{321}, dashboard::DashboardWindow::Trackmap}})));
  EXPECT_EQ(late.actions, std::vector<std::string>{"close 321"});
  EXPECT_TRUE(outside.connects.empty());
}

TEST_F(AppDashboard, ServesTheDashboardsRequests) {
  App app = live();
  // The picker replaces an open login form.
  app.open_modal = AppModal{corvane::screen::accounts::LoginForm{}};
  run(app.update(header(h::Message{h::Message::OpenWindowPicker{}})));
  ASSERT_TRUE(app.open_modal);
  EXPECT_TRUE(std::holds_alternative<AppModal::WindowMenu>(app.open_modal->value));

  // A tile opens its window and closes the picker; the window reports back to the board.
  Outcome opened = run(app.update(modal(ModalMessage{ModalMessage::OpenWindow{dashboard::DashboardWindow::RaceControl}})));
  EXPECT_FALSE(app.open_modal);
  ASSERT_TRUE(opened.opened);
  EXPECT_EQ(opened.opened->size.width, 400);
  EXPECT_EQ(opened.opened->size.height, 500);
  ASSERT_TRUE(opened.opened->max_size);
  EXPECT_EQ(opened.opened->max_size->width, 500);
  EXPECT_FALSE(opened.opened->exit_on_close_request);
  ASSERT_EQ(opened.messages.size(), 1u);
  // `run` only collected the window's report, so it is handed to the app here; the board then
  // lists the window and asks for its focus.
  const Outcome focused = run(app.update(std::move(opened.messages[0])));
  ASSERT_EQ(board_of(app).windows.size(), 1u);
  // The id is not known beforehand, so it is read from the board; the check after Exit needs it
  // again, when the board is gone.
  const gui::window::Id window = board_of(app).windows.begin()->first;
  EXPECT_EQ(focused.actions, std::vector<std::string>{"focus " + id_text(window)});

  // The delay is saved once it settles.
  run(app.update(header(h::Message{h::Message::DelayInput{"12"}})));
  // Booting cleared the list, so an empty one proves that typing alone saved nothing.
  EXPECT_TRUE(f.world->saved_configs.empty());
  run(app.update(header(h::Message{h::Message::DelaySubmit{}})));
  ASSERT_EQ(f.world->saved_configs.size(), 1u);
  EXPECT_EQ(f.world->saved_configs[0].delay, 12);
  EXPECT_EQ(app.config.delay, 12);

  // A double-click on the header row toggles the window it is in.
  const Outcome maximised = run(app.update(board_message(dashboard::Message{dashboard::Message::ToggleMaximize{app.main_window}})));
  EXPECT_EQ(maximised.actions, std::vector<std::string>{"maximise " + id_text(app.main_window)});

  // Exit closes the extra windows and goes home with the home loads.
  const Outcome left = run(app.update(header(h::Message{h::Message::Exit{}})));
  EXPECT_TRUE(app.screen.is<Screen::Home>());
  EXPECT_EQ(left.actions, std::vector<std::string>{"close " + id_text(window)});
  EXPECT_EQ(left.kinds(), (std::vector<std::string>{"HomeLoaded", "PastMeetingsLoaded"}));

  // On another screen a tile only closes the picker.
  app.open_modal = AppModal{AppModal::WindowMenu{}};
  // Exit above left the app on home, so there is no board to own a new window.
  const Outcome none = run(app.update(modal(ModalMessage{ModalMessage::OpenWindow{dashboard::DashboardWindow::Trackmap}})));
  EXPECT_FALSE(app.open_modal);
  EXPECT_FALSE(none.opened);
}

// A live record only waits in the delay buffer: the runtime rebuilds no view for it, nor for a
// tick that releases nothing. What the board shows changing rebuilds its windows.
TEST_F(AppDashboard, LiveRecordsAreQuiet) {
  App app = live();
  const auto& board = board_of(app);
  // Reads the views that the update itself names and drops the task unrun, so follow-up messages
  // play no part.
  const auto views = [&](dashboard::Message m) { return app.update(board_message(std::move(m))).views; };
  const auto record = dashboard_test::frame(data::race_state::Topic::LapCount, nlohmann::json::object(), 0);
  EXPECT_TRUE(views(dashboard_test::live(board, data::client::Connected{})).includes(app.main_window));
  EXPECT_FALSE(views(dashboard_test::update(board, record)).any());
  EXPECT_FALSE(views(dashboard_test::live(board, data::client::Initial{})).any());
  EXPECT_FALSE(views(dashboard_test::live_tick()).any()) << "nothing is due yet";
  EXPECT_TRUE(app.update(header(h::Message{h::Message::DelayInput{"7"}})).views.includes(app.main_window));
}

// The shell rebuilds the windows the board's step names: the main window for an edit of the
// header, an extra window only when its own view changed.
TEST_F(AppDashboard, OnlyTheWindowsTheBoardNamesGetANewView) {
  App app = live();
  app.open_modal = AppModal{AppModal::WindowMenu{}};
  Outcome opened = run(app.update(modal(ModalMessage{ModalMessage::OpenWindow{dashboard::DashboardWindow::RaceControl}})));
  ASSERT_EQ(opened.messages.size(), 1u);
  // The focus task is dropped with the rest of the update; only the rebuilt views matter here.
  const gui::Views entered = app.update(std::move(opened.messages[0])).views;
  ASSERT_EQ(board_of(app).windows.size(), 1u);
  const gui::window::Id window = board_of(app).windows.begin()->first;
  EXPECT_TRUE(entered.includes(window)) << "the window shows the list once entered";
  const gui::Views edited = app.update(header(h::Message{h::Message::DelayInput{"7"}})).views;
  EXPECT_TRUE(edited.includes(app.main_window));
  EXPECT_FALSE(edited.includes(window)) << "the list did not change";
}

TEST_F(AppDashboard, LeavingTheBoardEndsItsConnectionAndDownload) {
  for (const bool replay : {false, true}) {
    for (const bool leave : {false, true}) {
      App app = f.on_screen(onboarded(false));
      app.home.meeting.emplace();
      // The task is kept but not yet run, so the board's work is still pending when Exit is
      // handled below.
      gui::Task<Message> work =
          app.update(session(replay ? HomeMessage{HomeMessage::OpenReplay{"2024/x/"}} : HomeMessage{HomeMessage::OpenLive{}}))
              .task;
      ASSERT_TRUE(app.screen.is<Screen::Dashboard>());
      if (leave) run(app.update(header(h::Message{h::Message::Exit{}})));
      // Kept, the board's work reports; left, it sends nothing.
      EXPECT_EQ(run(std::move(work)).messages.empty(), leave) << "replay " << replay << " left " << leave;
    }
  }
}

TEST_F(AppDashboard, TimersComeFromTheDashboard) {
  App app = live();
  EXPECT_EQ(app.subscription().recipes().size(), 3u) << "connecting: the live tick";
  // The status is set directly, without a message: `subscription` works from the app's present
  // state, so the next call already has the extra recipe.
  board_of(app).status = dashboard::Failed{"x", true, true};
  EXPECT_EQ(app.subscription().recipes().size(), 4u) << "and the reconnect";
}

}  // namespace
