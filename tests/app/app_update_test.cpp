/*
 * Checks how the app's central `update` routes messages that depend on the current screen, window
 * or toast, and which timers its subscription asks for. Each test builds an app from the fixture,
 * sends a message and reads the window actions, stored state, saved configs or log lines that
 * result. Where a state would take many steps to reach, such as a dashboard with open windows, the
 * test writes it into the app directly. Messages that do not belong to the current screen must
 * give no task and leave nothing saved.
 */
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "app_fixture.hpp"

namespace {

using namespace app_test;
using Screen = corvane::main::Screen;
using Toast = corvane::main::Toast;
using corvane::main::Shortcut;
namespace cwindow = corvane::window;
namespace dashboard = corvane::screen::dashboard;

Message window_event(gui::window::Id id, cwindow::Event::Kind kind) {
  return Message{Message::WindowEvent{id, cwindow::Event{kind}}};
}

// `saved({})` is a save that worked, since the expected type holds no value, and
// `base::unexpected` makes one that failed.
Message saved(base::expected<void, data::config::Error> result) { return Message{Message::ConfigSaved{result}}; }

const data::config::Error DISK_FULL{data::config::Error::Kind::Io, "No space left on device (os error 28)"};

TEST(AppUpdate, ScreenBoundMessagesAreDroppedOffTheirScreen) {
  Fixture f;
  App app = f.on_accounts();
  // Welcome's Continue while Accounts shows, and a choice arriving on another screen.
  EXPECT_TRUE(run(app.update(Message{Message::Welcome{}})).none);
  EXPECT_TRUE(app.screen.is<Screen::Accounts>());

  App home = f.on_screen(onboarded(false));
  // Both answers are sent, because each would have its own effect on the Accounts screen. Here
  // neither may open a modal or save a config.
  EXPECT_TRUE(run(home.update(Message{Message::Accounts{false}})).none);
  EXPECT_TRUE(run(home.update(Message{Message::Accounts{true}})).none);
  EXPECT_FALSE(home.open_modal);
  EXPECT_TRUE(f.world->saved_configs.empty());

  // A default config has not been through onboarding, so this app starts on the Welcome screen,
  // where Continue is accepted.
  App welcome = f.on_screen(data::config::Config{});
  run(welcome.update(Message{Message::Welcome{}}));
  EXPECT_TRUE(welcome.screen.is<Screen::Accounts>());
  EXPECT_TRUE(f.world->saved_configs.empty()) << "onboarding is saved only by the accounts choice";
}

TEST(AppUpdate, ShortcutsMinimiseOnlyOnCtrlM) {
  Fixture f;
  App app = f.on_screen(onboarded(false));
  // The app has never seen this id. The shortcut acts on the window named in its message, so it
  // works for windows other than the main one.
  const gui::window::Id extra{987654};
  EXPECT_EQ(run(app.update(Message{Message::Shortcut{extra, Shortcut::CtrlM}})).actions,
            std::vector<std::string>{"minimise 987654"});
  for (Shortcut code : {Shortcut::CtrlC, Shortcut::Escape, Shortcut::LeftPress})
    EXPECT_TRUE(run(app.update(Message{Message::Shortcut{app.main_window, code}})).none);
  EXPECT_EQ(run(app.update(Message{Message::ToggleMaximize{app.main_window}})).actions,
            std::vector<std::string>{"maximise " + id_text(app.main_window)});
}

// What a close request does depends on who owns the window: the main window ends the program, an
// unknown one is just closed, and a dashboard window is closed and also removed from the
// dashboard's list.
TEST(AppUpdate, CloseRequests) {
  Fixture f;
  App app = f.on_screen(onboarded(false));
  const gui::window::Id other{424242};
  EXPECT_EQ(run(app.update(window_event(app.main_window, cwindow::Event::CloseRequested{}))).actions,
            std::vector<std::string>{"exit"});
  // A window nobody claims is closed, so none stays open for good.
  EXPECT_EQ(run(app.update(window_event(other, cwindow::Event::CloseRequested{}))).actions,
            std::vector<std::string>{"close 424242"});
  for (auto kind : {cwindow::Event::Kind{cwindow::Event::Focused{}}, cwindow::Event::Kind{cwindow::Event::Moved{{1, 2}}},
                    cwindow::Event::Kind{cwindow::Event::Resized{{800, 600}}}})
    EXPECT_TRUE(run(app.update(window_event(app.main_window, kind))).none);

  // The windows are registered by hand under made-up ids. `other` is the id that was closed as
  // unknown above, and now it belongs to the dashboard. Only the first part of what `live` returns
  // is kept.
  auto board = dashboard::Dashboard::live(quiet_sources(), std::nullopt, 5, 15).first;
  board->windows[other] = dashboard::DashboardWindow::Trackmap;
  board->windows[gui::window::Id{7}] = dashboard::DashboardWindow::RaceControl;
  app.screen.value = Screen::Dashboard{std::move(board)};
  EXPECT_EQ(run(app.update(window_event(other, cwindow::Event::CloseRequested{}))).actions,
            std::vector<std::string>{"close 424242"});
  const auto& windows = std::get<Screen::Dashboard>(app.screen.value).dashboard->windows;
  // Only the entry of the closed window goes. A stale entry would leave the dashboard counting a
  // window that no longer exists.
  EXPECT_EQ(windows.size(), 1u);
  EXPECT_TRUE(windows.count(gui::window::Id{7}));
}

// There is room for one toast. A failed save always takes that place here, while a good save
// clears only a toast that a save put there, so a login failure stays readable.
TEST(AppUpdate, ToastRules) {
  Fixture f;
  App app = f.on_screen(onboarded(false));
  base::log::Capture capture;
  run(app.update(saved(base::unexpected(DISK_FULL))));
  ASSERT_TRUE(app.toast);
  EXPECT_EQ(app.toast->title(), "Failed to save settings");
  EXPECT_EQ(app.toast->body(), "Your changes were not saved. Please try again.");
  EXPECT_TRUE(capture.contains("failed to save config err=Io(\"No space left on device (os error 28)\")"));
  run(app.update(saved({})));
  EXPECT_FALSE(app.toast) << "a good save removes the save toast";

  // Written straight into the app to avoid going through a failed login.
  app.toast = Toast{Toast::LoginFailed{"Failed to login with webview.", true}};
  run(app.update(saved({})));
  ASSERT_TRUE(app.toast) << "a good save leaves a login toast";
  EXPECT_EQ(app.toast->title(), "Settings login failed");
  run(app.update(saved(base::unexpected(DISK_FULL))));
  EXPECT_TRUE(std::holds_alternative<Toast::SaveFailed>(app.toast->value)) << "a failed save replaces it";

  // Empties the log so that the check below sees only what the failed delete writes.
  capture.clear();
  run(app.update(Message{Message::ConfigDeleted{base::unexpected(DISK_FULL)}}));
  EXPECT_TRUE(capture.contains(base::log::Level::error, "corvane", "failed to delete config during reset"));
  EXPECT_TRUE(std::holds_alternative<Toast::SaveFailed>(app.toast->value));
}

// The app shows Accounts throughout, so home results are kept even while Home is not on screen. An
// error is logged and leaves the data unloaded, and a later good result still fills it in.
TEST(AppUpdate, HomeResultsAreStoredOrLogged) {
  Fixture f;
  App app = f.on_accounts();
  base::log::Capture capture;
  run(app.update(home_result(HomeResult::HomeLoaded{base::unexpected(data::home::Error::not_found())})));
  EXPECT_TRUE(capture.contains("failed to load home data err=NotFound"));
  EXPECT_FALSE(app.home.hero.loaded());
  data::home::HomeHero hero;
  hero.name = "Grand Prix";
  run(app.update(home_result(HomeResult::HomeLoaded{hero})));
  ASSERT_TRUE(app.home.hero.loaded());
  EXPECT_EQ(*app.home.hero.loaded(), hero);
  run(app.update(home_result(HomeResult::PastMeetingsLoaded{std::vector<data::home::PastMeeting>(2)})));
  ASSERT_TRUE(app.home.past_meetings.loaded());
  EXPECT_EQ(app.home.past_meetings.loaded()->size(), 2u);
}

TEST(AppSubscription, TimersFollowTheDashboardStatus) {
  Fixture f;
  App app = f.on_screen(onboarded(false));
  // Builds the subscription anew on each call, so it reflects the state at that moment. The two
  // recipes counted first are always present and form the base for the sums below.
  const auto count = [&] { return app.subscription().recipes().size(); };
  EXPECT_EQ(count(), 2u) << "shortcuts and window events";

  struct Case {
    bool live;
    dashboard::DashboardStatus status;
    std::size_t timers;
  };
  // A live dashboard that failed with both flags set needs a second timer beside its tick, which
  // makes 2 + 2 = 4 recipes. A replay that failed the same way has none, leaving the base of 2.
  const std::vector<Case> cases = {
      // Live, the tick runs whatever the status.
      {true, dashboard::Loading{}, 1},
      {true, dashboard::Running{}, 1},
      {false, dashboard::Running{}, 1},
      {true, dashboard::Failed{"down", true, true}, 2},
      {true, dashboard::Failed{"down", true, false}, 1},
      {false, dashboard::Failed{"down", true, true}, 0},
  };
  const auto shown = [](bool live) {
    return live ? dashboard::Dashboard::live(quiet_sources(), std::nullopt, 5, 15).first
                : dashboard::Dashboard::replay(quiet_sources(), "2024/x/y/").first;
  };
  for (const Case& c : cases) {
    auto board = shown(c.live);
    board->status = c.status;
    app.screen.value = Screen::Dashboard{std::move(board)};
    EXPECT_EQ(count(), 2 + c.timers) << c.live << "/" << c.status.index();
  }
  // Live and replay ticks are two sources: switching mode restarts the timer.
  auto live = shown(true);
  live->status = dashboard::Running{};
  app.screen.value = Screen::Dashboard{std::move(live)};
  // Relies on the dashboard's tick being last in the list, which is why both boards are set to
  // `Running`, where it is the only timer. If the identities were equal, the old timer would carry
  // on after the switch.
  const std::string live_tick = app.subscription().recipes().back().identity;
  auto replay = shown(false);
  replay->status = dashboard::Running{};
  app.screen.value = Screen::Dashboard{std::move(replay)};
  EXPECT_NE(app.subscription().recipes().back().identity, live_tick);
}

}  // namespace
