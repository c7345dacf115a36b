/*
 * Checks what `App::boot` does with a stored configuration and a login result. Two tests call it
 * directly and one goes through `Fixture`. In the direct calls the services are built on a
 * `World`, where release checks and saved configurations can be read afterwards, and `run` carries
 * out the first task and gives back its actions and messages.
 */
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "app_fixture.hpp"
#include "src/screen/dashboard/sources.hpp"
#include "support/environment.hpp"

namespace {

using namespace app_test;
using data::auth::Error;
using Screen = corvane::main::Screen;

// Keeps only events whose target is `corvane` and writes each as level, message and fields, such
// as `ERROR failed to load auth from keychain err=NotFound`.
std::vector<std::string> corvane_events(const base::log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& e : capture.events()) {
    if (e.target != "corvane") continue;
    std::string line = std::string(base::log::name(e.level)) + " " + e.message;
    for (const auto& f : e.fields) line += " " + f.name + "=" + f.value;
    out.push_back(line);
  }
  return out;
}

// The names are picked by the variant's index, so they must stand in the order of its alternatives
// and cover each of them; a new or moved screen has to be matched here.
std::string screen_name(const Screen& s) {
  static const char* names[] = {"Home", "Welcome", "Accounts", "Dashboard", "Settings"};
  return names[s.value.index()];
}

// One start-up state and what must follow from it. The last two members have defaults, so a row
// that sets `channel` has to spell out `saves_login` as well.
struct Row {
  std::string name;
  base::expected<data::config::Config, data::config::Error> config;
  base::expected<std::string, Error> auth;
  std::string screen;
  std::optional<std::string> token;
  std::vector<std::string> events;
  std::vector<std::string> messages;
  bool saves_login = false;
  data::config::Channel channel = data::config::Channel::ga;
};

TEST(AppBoot, FirstScreenLogLinesAndTasksFollowTheStartUpState) {
  data::config::Config beta = onboarded(true);
  beta.channel = data::config::Channel::beta;
  const data::config::Error damaged{data::config::Error::Kind::Parse, "expected value at line 1 column 1"};
  // `onboarded(false)` with a token is the one case that saves the configuration; without a token
  // it still reaches Home. A damaged configuration leads to Welcome and leaves the token unset
  // although one was found.
  const std::vector<Row> rows = {
      {"first run", data::config::Config{}, base::unexpected(Error::not_found()), "Welcome", std::nullopt,
       {"DEBUG user not onboarded, showing welcome screen"}, {"LatestRelease"}},
      {"logged in", onboarded(true), std::string("tok"), "Home", "tok",
       {"DEBUG user logged in, showing home screen"}, {"HomeLoaded", "PastMeetingsLoaded", "LatestRelease"}},
      {"old configuration", onboarded(false), std::string("tok"), "Home", "tok",
       {"DEBUG user loggedin, old config, updating config and showing home screen"},
       {"ConfigSaved", "HomeLoaded", "PastMeetingsLoaded", "LatestRelease"}, true},
      {"login, no auth", onboarded(true), base::unexpected(Error::invalid("token expired")), "Accounts",
       std::nullopt,
       {"ERROR failed to load auth from keychain err=Invalid(\"token expired\")",
        "DEBUG login, no auth, showing accounts screen"},
       {"LatestRelease"}},
      {"no login, no auth", onboarded(false), base::unexpected(Error::not_found()), "Home", std::nullopt,
       {"ERROR failed to load auth from keychain err=NotFound",
        "DEBUG no login, no auth, showing home screen without login"},
       {"HomeLoaded", "PastMeetingsLoaded", "LatestRelease"}},
      {"damaged config with a token", base::unexpected(damaged), std::string("tok"), "Welcome", std::nullopt,
       {"DEBUG user not onboarded, showing welcome screen"}, {"LatestRelease"}},
      {"beta channel", beta, std::string("tok"), "Home", "tok", {"DEBUG user logged in, showing home screen"},
       {"HomeLoaded", "PastMeetingsLoaded", "LatestRelease"}, false, data::config::Channel::beta},
  };
  load_fonts();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh world for each row limits the recorded checks and saves to this one boot; the
    // capture has to exist before the boot to record its lines.
    auto world = std::make_shared<World>();
    base::log::Capture capture;
    auto [app, first] = App::boot({row.config, row.auth}, services(world));
    const Outcome out = run(std::move(first));

    EXPECT_EQ(screen_name(app.screen), row.screen);
    EXPECT_EQ(app.token, row.token);
    EXPECT_EQ(corvane_events(capture), row.events);
    EXPECT_EQ(out.actions, std::vector<std::string>{"open " + id_text(app.main_window)});
    EXPECT_EQ(out.kinds(), row.messages);
    EXPECT_EQ(world->release_checks, std::vector<data::config::Channel>{row.channel});
    // A configuration that failed to load is expected to become the default one.
    data::config::Config expected = row.config ? *row.config : data::config::Config{};
    // The login flag must end up both in the app and in exactly one saved copy.
    if (row.saves_login) {
      expected.with_formula1_login = true;
      EXPECT_EQ(world->saved_configs, std::vector<data::config::Config>{expected});
    } else {
      EXPECT_TRUE(world->saved_configs.empty());
    }
    EXPECT_EQ(app.config, expected);
    EXPECT_EQ(app.current_version, "0.1.0");
    // `run` gets only the task, so its messages do not reach the app: nothing counts as loaded,
    // even in rows that expect `HomeLoaded`.
    EXPECT_FALSE(app.open_modal || app.toast || app.home.hero.loaded() || app.home.past_meetings.loaded() || app.latest_release);
  }
}

// Without a backend address the program has no release check and no circuit source, and
// the boot starts no check; with one it has both.
TEST(AppBoot, NoBackendAddressMeansNoReleaseCheckAndNoCircuitSource) {
  for (const char* address : {"", "https://backend.invalid/api"}) {
    SCOPED_TRACE(address);
    test_support::ScopedVariable server{"CORVANE_SERVER_URL", address};
    EXPECT_EQ(bool(corvane::main::real_services()->latest), *address != '\0');
    EXPECT_EQ(bool(corvane::screen::dashboard::real_sources()->track), *address != '\0');
  }
  load_fonts();
  auto world = std::make_shared<World>();
  // Copied so that `latest` can be cleared while the other services still work on the same world.
  auto without = std::make_shared<corvane::main::Services>(*services(world));
  without->latest = nullptr;
  auto [app, first] = App::boot({onboarded(false), base::unexpected(Error::not_found())}, without);
  // The same start in the table above also yields `LatestRelease`.
  EXPECT_EQ(run(std::move(first)).kinds(), (std::vector<std::string>{"HomeLoaded", "PastMeetingsLoaded"}));
  EXPECT_TRUE(world->release_checks.empty());
}

TEST(AppBoot, MainWindowIsCentredWithItsMinimumAndLeavesClosingToTheApp) {
  Fixture f;
  f.boot({data::config::Config{}, base::unexpected(Error::not_found())});
  ASSERT_TRUE(f.boot_outcome.opened);
  const gui::window::Settings& s = *f.boot_outcome.opened;
  EXPECT_EQ(s.size, (gui::Size{1024, 668}));
  // This equals `smallest_size`, below which the event filter drops resizes.
  EXPECT_EQ(s.min_size, (gui::Size{426, 240}));
  EXPECT_TRUE(std::holds_alternative<gui::window::Centered>(s.position));
  EXPECT_FALSE(s.exit_on_close_request);
}

}  // namespace
