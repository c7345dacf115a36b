/*
 * Boots an app over stubs that share one `World`: `services` builds callbacks that note each
 * request there and answer from its fields, and `Fixture` boots the app with them. `run` then
 * carries out a task on its own io_context, with `FakeWindows` taking the window actions, and
 * returns an `Outcome`. Messages end up in that outcome and are not fed back to the app. The stubs
 * read their answers when called, so a test may change them after boot; the dashboard sources are
 * the exception and must be set before it.
 */
#pragma once
// An App with stubbed outside services, and a runner that carries out the tasks `update`
// returns: their messages are collected and their window actions written down.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/main/app.hpp"
#include "support.hpp"
#include "support/environment.hpp"

namespace app_test {

namespace main = corvane::main;
using main::App;
using main::Message;
using HomeResult = corvane::screen::home::Message;

// A result of one of the home screen's calls, as the shell receives it.
template <class R>
Message home_result(R result) {
  return Message{Message::Home{HomeResult{std::move(result)}}};
}

// A home section whose call has answered with `value`.
template <class T>
corvane::screen::home::Section<T> loaded(T value) {
  return {typename corvane::screen::home::Section<T>::Loaded{std::move(value)}};
}

// The value is copied or moved into the coroutine's frame when the stub is called, so a later
// change to the `World` does not alter an answer already handed out.
template <class T>
boost::asio::awaitable<T> ready(T value) {
  co_return value;
}

// Dashboard sources that never answer: for dashboards whose tasks are not run.
inline std::shared_ptr<const corvane::screen::dashboard::Sources> quiet_sources() {
  // One object serves every world that keeps the default; it is const, so no test can change it
  // for another.
  static const auto sources = std::make_shared<const corvane::screen::dashboard::Sources>();
  return sources;
}

// What the stubs saw, and what they answer.
struct World {
  std::vector<data::config::Config> saved_configs;
  std::vector<data::config::Channel> release_checks;
  std::vector<std::pair<std::string, std::string>> logins;
  std::vector<std::string> saved_tokens;
  // By default a login succeeds with the token "tok".
  base::expected<data::f1::auth::Login, data::auth::Error> login_result = data::f1::auth::Login{"tok", {}};
  base::expected<void, data::auth::Error> save_auth_result;
  base::expected<void, data::config::Error> save_config_result;
  base::expected<void, data::auth::Error> reset_auth_result;
  // The order in which config.json saves and removals and token resets were started.
  std::vector<std::string> file_calls;
  // Until a test sets it, home is told that there is no hero.
  base::expected<data::home::HomeHero, data::home::Error> hero = base::unexpected(data::home::Error::not_found());
  std::optional<data::version::Latest> latest;
  // The update steps: the items each sends, its result, and what it was asked.
  std::vector<data::version::update::DownloadProgress> download_items;
  // Just a path: the stubs create no file there.
  base::expected<std::filesystem::path, data::version::update::Error> download_result =
      std::filesystem::path("/tmp/corvane-test.appimage");
  base::expected<std::filesystem::path, data::version::update::Error> extract_result =
      std::filesystem::path("/tmp/corvane-test.appimage");
  base::expected<void, data::version::update::Error> install_result;
  // One line of words per call, written when the step is asked for and not when its task runs.
  std::vector<std::string> update_calls;
  // Picture addresses asked for, and what every picture request answers.
  std::vector<std::string> hero_image_requests;
  std::vector<std::string> meeting_image_requests;
  // Shared by hero and meeting pictures; which of the two was asked for shows only in the request
  // lists.
  base::expected<gui::Image, data::home::Error> image = base::unexpected(data::home::Error::not_found());
  std::vector<std::pair<std::int32_t, std::uint32_t>> meeting_session_requests;
  base::expected<std::vector<data::home::HomeSession>, data::home::Error> meeting_sessions =
      std::vector<data::home::HomeSession>{};
  std::shared_ptr<const corvane::screen::dashboard::Sources> dashboard = quiet_sources();
};

// Sends the items in order, waiting for each send before the next, and only then returns the
// result; with no items it returns the result at once. Everything is taken by value, so the
// coroutine owns its data while suspended and moving the items out leaves the `World` untouched.
template <class Item, class R>
boost::asio::awaitable<R> send_then(base::channel::Sender<Item> sender, std::vector<Item> items, R result) {
  for (auto& item : items) co_await sender.send(std::move(item));
  co_return result;
}

// Each callback that captures `world` holds a share of it, so the `World` lives at least as long
// as the services made here.
inline std::shared_ptr<const main::Services> services(std::shared_ptr<World> world) {
  main::Services s;
  s.login = [world](std::string email, std::string password) {
    world->logins.emplace_back(email, password);
    return ready(world->login_result);
  };
  corvane::screen::home::Sources home;
  home.hero = [world] { return ready(world->hero); };
  // Has no field in the `World`: the answer is always an empty list. The expected type is spelled
  // out because `ready` takes its return type from its argument.
  home.past_meetings = [] {
    return ready(base::expected<std::vector<data::home::PastMeeting>, data::home::Error>(
        std::vector<data::home::PastMeeting>{}));
  };
  home.hero_image = [world](std::string url) {
    world->hero_image_requests.push_back(url);
    return ready(world->image);
  };
  home.meeting_image = [world](std::string url) {
    world->meeting_image_requests.push_back(url);
    return ready(world->image);
  };
  home.meeting_sessions = [world](std::int32_t year, std::uint32_t key) {
    world->meeting_session_requests.emplace_back(year, key);
    return ready(world->meeting_sessions);
  };
  s.home = std::make_shared<const corvane::screen::home::Sources>(std::move(home));
  s.latest = [world](data::config::Channel channel) {
    world->release_checks.push_back(channel);
    return ready(world->latest);
  };
  corvane::screen::update::Sources update;
  update.download = [world](boost::asio::any_io_executor executor, std::string url, std::string checksum,
                              std::string signature, std::optional<std::uint64_t> size) {
    // A missing size is written as the word "none": url "u", checksum "c", signature "s" and no
    // size give "download u c s none", while a size of 5 ends the line with "5".
    world->update_calls.push_back("download " + url + " " + checksum + " " + signature + " " +
                                  (size ? std::to_string(*size) : "none"));
    return base::channel::progress_task<data::version::update::DownloadProgress>(
        std::move(executor),
        [world](auto progress) { return send_then(std::move(progress), world->download_items, world->download_result); });
  };
  update.extract = [world](boost::asio::any_io_executor executor, std::filesystem::path installer) {
    world->update_calls.push_back("extract " + installer.string());
    return base::channel::progress_task<std::uint32_t>(std::move(executor), [world](auto progress) {
      // The percentages are fixed at 0 and 100; only the result can be set by a test.
      return send_then(std::move(progress), std::vector<std::uint32_t>{0, 100}, world->extract_result);
    });
  };
  update.install = [world](std::filesystem::path installer, std::string checksum, std::string signature) {
    world->update_calls.push_back("install " + installer.string() + " " + checksum + " " + signature);
    return ready(world->install_result);
  };
  s.update = std::make_shared<const corvane::screen::update::Sources>(std::move(update));
  s.save_config = [world](data::config::Config config) {
    // Noted twice: the config itself for checks of its content, and a word in `file_calls` for
    // checks of the order against removals and resets.
    world->saved_configs.push_back(config);
    world->file_calls.push_back("save config");
    return ready(world->save_config_result);
  };
  s.remove_config = [world] {
    world->file_calls.push_back("remove config");
    return ready(base::expected<void, data::config::Error>{});
  };
  s.save_auth = [world](std::string token) {
    // Goes to `saved_tokens` only, so `file_calls` says nothing about when a token was saved.
    world->saved_tokens.push_back(std::move(token));
    return ready(world->save_auth_result);
  };
  s.reset_auth = [world] {
    world->file_calls.push_back("reset auth");
    return ready(world->reset_auth_result);
  };
  // Copied here and not looked up per call, so replacing `world->dashboard` later does not reach
  // an app already booted.
  s.dashboard = world->dashboard;
  return std::make_shared<const main::Services>(std::move(s));
}

// Window actions as words: "open 7", "close 3", "minimise 2", "maximise 2", "exit".
class FakeWindows final : public gui::Windows {
 public:
  void open(gui::window::Id id, const gui::window::Settings& settings) override {
    actions.push_back("open " + std::to_string(id.value));
    // Keeps the settings of the latest open only; earlier ones remain just as words in `actions`.
    opened = settings;
  }
  void close(gui::window::Id id) override { actions.push_back("close " + std::to_string(id.value)); }
  void focus(gui::window::Id id) override { actions.push_back("focus " + std::to_string(id.value)); }
  void minimise(gui::window::Id id) override { actions.push_back("minimise " + std::to_string(id.value)); }
  // The fake keeps no window state, so toggling twice writes "maximise" twice.
  void toggle_maximise(gui::window::Id id) override { actions.push_back("maximise " + std::to_string(id.value)); }
  void operate(gui::window::Id, gui::Operation&) override {}
  void exit() override { actions.push_back("exit"); }

  std::vector<std::string> actions;
  std::optional<gui::window::Settings> opened;
};

struct Outcome {
  std::vector<Message> messages;
  std::vector<std::string> actions;
  std::optional<gui::window::Settings> opened;
  // Tells an absent task from one that ran and produced nothing, as both leave the lists empty.
  bool none = false;  // the task was none

  // The variant names of the messages, in the order they came.
  std::vector<std::string> kinds() const;
};

// A home result is named by its own variant, and so is a login's result.
inline std::string kind(const Message& m) {
  // Both tables are indexed by the variant's index, so their order must follow the order of the
  // alternatives. An alternative added in the middle needs its name at the same place, or the
  // later names shift. For example, a home message with index 6 is named "HomeLoaded".
  static const char* names[] = {"Home", "Welcome", "Accounts", "Dashboard", "Settings", "ToggleMaximize",
                                "Modal", "Shortcut", "LatestRelease", "Update", "ConfigSaved",
                                "ConfigDeleted", "WindowEvent", "AuthSaved", "AuthReset"};
  static const char* home_names[] = {"OpenLive", "OpenReplay", "OpenMeeting", "LoadPicture", "OpenSettings",
                                     "CloseMeeting", "HomeLoaded", "HeroPictureLoaded", "PastMeetingsLoaded",
                                     "CardPictureLoaded", "MeetingSessionsLoaded"};
  using Login = corvane::screen::accounts::LoginMessage;
  if (const auto* home = std::get_if<Message::Home>(&m.value)) return home_names[home->message.value.index()];
  if (const auto* modal = std::get_if<Message::Modal>(&m.value)) {
    const auto* login = std::get_if<Login>(&modal->message.value);
    // Other login messages, like the rest of the modal ones, fall through to "Modal".
    if (login && std::holds_alternative<Login::Finished>(login->value)) return "LoginFinished";
  }
  return names[m.value.index()];
}

inline std::vector<std::string> Outcome::kinds() const {
  std::vector<std::string> out;
  for (const Message& m : messages) out.push_back(kind(m));
  return out;
}

// Runs the task to its end on a fresh single-threaded run time.
inline Outcome run(gui::Task<Message> task) {
  Outcome out;
  // Asked before the task is started, since `Outcome` has to describe the task as `update`
  // returned it.
  out.none = task.is_none();
  FakeWindows windows;
  boost::asio::io_context io;
  // The callbacks refer to `out` and `windows` on this stack frame, which works because `io.run()`
  // below returns before they go out of scope.
  gui::TaskContext<Message> ctx{io.get_executor(), [&](Message m) { out.messages.push_back(std::move(m)); },
                                [&](std::function<void(gui::Windows&)> action) { action(windows); }};
  boost::asio::co_spawn(io, task.run(ctx), boost::asio::detached);
  // `co_spawn` only queues the task; this call does the work and blocks until nothing is pending,
  // timers included. The window records are complete only afterwards, so they are copied below it.
  io.run();
  out.actions = windows.actions;
  out.opened = windows.opened;
  return out;
}

// Runs an update's task; what it changed is the runtime's business.
inline Outcome run(gui::Update<Message> update) { return run(std::move(update.task)); }

// The flag also picks the first screen in these tests: `on_accounts` passes true, while the tests
// that start on home pass false.
inline data::config::Config onboarded(bool with_login) {
  data::config::Config c;
  c.onboarded = true;
  c.with_formula1_login = with_login;
  return c;
}

// Same number format as in `FakeWindows`, so "close " + `id_text(id)` can be compared with a
// recorded action.
inline std::string id_text(gui::window::Id id) { return std::to_string(id.value); }

// A booted App over stubs in a private per-user folder.
struct Fixture {
  Fixture() { load_fonts(); }

  // Runs the app's first task and keeps its outcome in `boot_outcome`, without handing its
  // messages to the app. The three lists are then cleared so that a test counts only what happens
  // after boot; the other records stay, also across several boots from one fixture, which share
  // the `World`.
  App boot(main::StartupState state) {
    auto [app, first] = App::boot(std::move(state), services(world));
    boot_outcome = run(std::move(first));
    world->saved_configs.clear();
    world->release_checks.clear();
    world->file_calls.clear();
    // `app` is a structured binding, which a return statement does not move from by itself, so the
    // move is written out.
    return std::move(app);
  }
  // Boots with no stored login: the token lookup is given as "not found".
  App on_screen(data::config::Config config) { return boot({config, base::unexpected(data::auth::Error::not_found())}); }
  App on_accounts() { return on_screen(onboarded(true)); }

  // Declared first, so the config folder is set up before the other members and outlasts them.
  test_support::ConfigHome home;
  std::shared_ptr<World> world = std::make_shared<World>();
  Outcome boot_outcome;
};

}  // namespace app_test
