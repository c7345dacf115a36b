#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "data/version/update.hpp"
#include "fakes/http_server.hpp"
#include "fakes/signalr_hub.hpp"
#include "fakes/test_ca.hpp"

namespace {

using namespace app_test;
using namespace std::chrono_literals;
using HomeMessage = corvane::screen::home::Message;
using fakes::Reply;
using Screen = corvane::main::Screen;
namespace dashboard = corvane::screen::dashboard;
namespace hub = fakes::hub;

// Runs the app's tasks on a pool of four threads, as the program's task executor does, and
// hands their messages back to `App::update` on the test's thread, as the GUI thread does.
class Runner {
 public:
  explicit Runner(App& app) : app_(app) {}
  ~Runner() { pool_.join(); }

  void spawn(gui::Task<Message> task) {
    if (task.is_none()) return;
    // Window actions have no windows here; a dropped action lets its task go on.
    gui::TaskContext<Message> ctx{pool_.get_executor(),
                                  [this](Message m) {
                                    std::lock_guard lock(mutex_);
                                    inbox_.push_back(std::move(m));
                                    arrived_.notify_all();
                                  },
                                  [](std::function<void(gui::Windows&)>) {}};
    boost::asio::co_spawn(pool_, task.run(std::move(ctx)), boost::asio::detached);
  }
  void update(Message m) { spawn(app_.update(std::move(m)).task); }

  // Hands the messages to the app as they come until one of them is `wanted` (true), or
  // `limit` has passed (false).
  bool until(const std::function<bool(const Message&)>& wanted, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::vector<Message> came;
      {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_until(lock, end, [&] { return !inbox_.empty(); })) return false;
        came.swap(inbox_);
      }
      bool found = false;
      for (Message& m : came) {
        found = found || wanted(m);
        update(std::move(m));
      }
      if (found) return true;
    }
  }

  // Hands the messages to the app as they come until `holds()`, polled every 20 ms.
  bool until_state(const std::function<bool()>& holds, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
      if (std::chrono::steady_clock::now() > end) return false;
      until([](const Message&) { return true; }, 20ms);
    }
    return true;
  }

  // Waits until no task has work left and returns the messages that came meanwhile, unhandled.
  std::vector<Message> run_dry() {
    pool_.join();
    std::lock_guard lock(mutex_);
    return std::exchange(inbox_, {});
  }

 private:
  App& app_;
  boost::asio::thread_pool pool_{4};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Message> inbox_;
};

Message exit_dashboard() {
  return Message{Message::Dashboard{dashboard::Message{
      dashboard::Message::Header{dashboard::header::Message{dashboard::header::Message::Exit{}}}}}};
}

const dashboard::Message* board_message(const Message& m) {
  const auto* board = std::get_if<Message::Dashboard>(&m.value);
  return board ? &board->message : nullptr;
}
template <class Kind>
bool is_board(const Message& m) {
  const auto* board = board_message(m);
  return board && std::holds_alternative<Kind>(board->value);
}

// The dashboard messages among `messages`, by variant index.
std::vector<std::size_t> board_kinds(const std::vector<Message>& messages) {
  std::vector<std::size_t> out;
  for (const Message& m : messages)
    if (const auto* board = board_message(m)) out.push_back(board->value.index());
  return out;
}

// Lines of one topic's stream, `count` (under an hour's worth) of them a second apart.
std::string stream_lines(const char* data, int count) {
  std::string text = "\xEF\xBB\xBF";
  for (int i = 0; i < count; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "00:%02d:%02d.000", i / 60, i % 60);
    text += time + std::string(data) + "\r\n";
  }
  return text;
}

// An app on home whose dashboards reach the fake archive and hubs through the real sources.
struct AppLeave : testing::Test {
  AppLeave() {
    fakes::use_test_ca();
    f.world->dashboard = dashboard::real_sources();
  }

  App home() { return f.on_screen(onboarded(false)); }
  void open(Runner& runner, App& app, HomeMessage m) {
    app.home.meeting.emplace();
    runner.update(Message{Message::Home{std::move(m)}});
    ASSERT_TRUE(app.screen.is<Screen::Dashboard>());
  }
  // Leaves the dashboard and runs the tasks dry: no message of the left board arrives.
  void leave_and_run_dry(Runner& runner, App& app) {
    runner.update(exit_dashboard());
    EXPECT_TRUE(app.screen.is<Screen::Home>());
    EXPECT_EQ(board_kinds(runner.run_dry()), std::vector<std::size_t>{});
  }

  // The archive, and the backend of the circuit outlines.
  fakes::HttpServer archive;
  test_support::ScopedVariable host{"CORVANE_LIVETIMING_HOST", archive.authority().c_str()};
  test_support::ScopedVariable backend{"CORVANE_SERVER_URL", ("https://" + archive.authority()).c_str()};
  Fixture f;
};

TEST_F(AppLeave, ReplayLeftWhileOneTopicStillComes) {
  // A low-speed period longer than the test, memcheck's included: the topic still comes
  // when the board is left.
  test_support::ScopedVariable period{"CORVANE_HTTP_IDLE_TIMEOUT", "300"};
  archive.route("GET", "/static/s/Index.json",
                Reply::json(R"({"Feeds":{"SessionInfo":{"StreamPath":"SessionInfo.jsonStream"},)"
                            R"("TimingData":{"StreamPath":"TimingData.jsonStream"}}})"));
  archive.route("GET", "/static/s/SessionInfo.jsonStream", Reply::text(200, stream_lines("{}", 3)));
  archive.route("GET", "/static/s/TimingData.jsonStream",
                Reply::trickle(stream_lines(R"({"Lines":{}})", 600), 4, 1000ms));
  App app = home();
  Runner runner(app);
  open(runner, app, HomeMessage{HomeMessage::OpenReplay{"s/"}});
  // Half the topics are in: the slow one is being read.
  ASSERT_TRUE(runner.until([](const Message& m) {
    const auto* board = board_message(m);
    const auto* progress = board ? std::get_if<dashboard::Message::ReplayProgress>(&board->value) : nullptr;
    return progress && progress->percent == 50;
  }));
  std::this_thread::sleep_for(1500ms);
  leave_and_run_dry(runner, app);
}

TEST_F(AppLeave, ReplayLeftWhileItsCircuitIsAskedFor) {
  archive.route("GET", "/static/s/Index.json",
                Reply::json(R"({"Feeds":{"SessionInfo":{"StreamPath":"SessionInfo.jsonStream"}}})"));
  archive.route("GET", "/static/s/SessionInfo.jsonStream",
                Reply::text(200, "00:00:01.000{\"StartDate\":\"2024-07-05T12:30:00\",\"EndDate\":\"2024-07-05T13:30:00\","
                                 "\"Type\":\"Practice\",\"Meeting\":{\"Name\":\"British Grand Prix\","
                                 "\"Circuit\":{\"Key\":7,\"ShortName\":\"Silverstone\"}}}\r\n"));
  Reply slow = Reply::json("{}");
  slow.delay = 60s;
  archive.route("GET", "/track/2024/7", slow);
  App app = home();
  Runner runner(app);
  open(runner, app, HomeMessage{HomeMessage::OpenReplay{"s/"}});
  ASSERT_TRUE(runner.until(is_board<dashboard::Message::ReplayLoaded>)) << "the replay did not load";
  // The replay plays on until its session, and with it the circuit, is known.
  const auto asked = [&] {
    for (const auto& request : archive.requests())
      if (request.path == "/track/2024/7") return true;
    return false;
  };
  for (int tick = 0; tick < 100 && !asked(); ++tick) {
    runner.update(Message{Message::Dashboard{dashboard::Message{dashboard::Message::ReplayTick{}}}});
    runner.until_state(asked, 50ms);
  }
  ASSERT_TRUE(asked()) << "the circuit was not asked for";
  leave_and_run_dry(runner, app);
}

// The live board left while its connection negotiates, upgrades to a websocket, subscribes
// and receives.
TEST_F(AppLeave, LiveLeftAtEachStageOfItsConnection) {
  using Hub = fakes::SignalRHub;
  struct Case {
    const char* stage;
    fakes::HubOptions options;
    std::vector<fakes::HubStep> script;
    std::function<bool(const Hub&)> reached;
  };
  fakes::HubOptions stalled;
  stalled.stall = true;
  std::vector<fakes::HubStep> unsubscribed = hub::accept_handshake();
  unsubscribed.push_back(hub::hang());
  std::vector<fakes::HubStep> receiving = hub::subscribed();
  receiving.push_back(hub::feed_now("Heartbeat", "{}"));
  receiving.push_back(hub::serve());
  const std::vector<Case> cases = {
      {"negotiate", stalled, {}, [](const Hub&) { return true; }},
      {"websocket", {}, {hub::hang()}, [](const Hub& h) { return !h.upgrade_targets().empty(); }},
      {"subscribe", {}, unsubscribed, [](const Hub& h) { return !h.received().empty(); }},
      {"receiving", {}, receiving, [](const Hub& h) { return h.received().size() >= 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    Hub fake(c.options, c.script);
    test_support::ScopedVariable live_host("CORVANE_LIVETIMING_HOST", fake.address().c_str());
    App app = home();
    Runner runner(app);
    open(runner, app, HomeMessage{HomeMessage::OpenLive{}});
    ASSERT_TRUE(runner.until_state([&] { return c.reached(fake); }));
    // The stage's next step would be under way by now, had the hub answered.
    runner.until_state([] { return false; }, 500ms);
    leave_and_run_dry(runner, app);
  }
}

// Home's loads are home's own: they go on when the user opens another screen, and what they
// bring is kept for home without touching the screen shown.
TEST_F(AppLeave, HomeLeftWhileItsRequestsRun) {
  archive.fallback([](const fakes::RecordedRequest&) {
    Reply late = Reply::text(404, "not found");
    late.delay = 1500ms;
    return late;
  });
  test_support::ScopedVariable tv("CORVANE_TV_ORIGIN", ("https://" + archive.authority()).c_str());
  main::Services real = *services(f.world);
  real.home = corvane::screen::home::real_sources();
  auto [app, first] = App::boot({onboarded(false), base::unexpected(data::auth::Error::not_found())},
                                std::make_shared<const main::Services>(std::move(real)));
  Runner runner(app);
  runner.spawn(std::move(first));
  ASSERT_TRUE(runner.until_state([&] { return !archive.requests().empty(); })) << "home asked for nothing";
  runner.update(Message{Message::Home{corvane::screen::home::Message{corvane::screen::home::Message::OpenSettings{}}}});
  ASSERT_TRUE(app.screen.is<Screen::Settings>());
  for (Message& late : runner.run_dry()) app.update(std::move(late));
  EXPECT_TRUE(app.screen.is<Screen::Settings>());
}

TEST_F(AppLeave, UpdateDownloadCancelledWhileItRuns) {
  using U = corvane::screen::update::Message;
  archive.route("GET", "/corvane.appimage", Reply::trickle(std::string(1 << 20, 'x'), 256, 100ms));
  main::Services real = *services(f.world);
  corvane::screen::update::Sources steps = *real.update;
  steps.download = data::version::update::download_task;
  real.update = std::make_shared<const corvane::screen::update::Sources>(std::move(steps));
  auto [app, first] = App::boot({onboarded(false), base::unexpected(data::auth::Error::not_found())},
                                std::make_shared<const main::Services>(std::move(real)));
  Runner runner(app);
  runner.spawn(std::move(first));
  data::version::Latest latest;
  latest.version = "99.0.0";
  latest.url = "https://" + archive.authority() + "/corvane.appimage";
  latest.checksum = std::string(64, '0');
  latest.signature = "sig";
  runner.update(Message{Message::LatestRelease{latest}});
  ASSERT_TRUE(app.update_dialog);
  runner.update(Message{Message::Update{U{U::Download{}}}});
  ASSERT_TRUE(runner.until([](const Message& m) {
    const auto* update = std::get_if<Message::Update>(&m.value);
    const auto* progress = update ? std::get_if<U::DownloadProgress>(&update->message.value) : nullptr;
    return progress && std::holds_alternative<data::version::update::Downloaded>(progress->item);
  })) << "the download wrote nothing";
  const auto part = f.home.folder() / "install" / (data::version::update::installer_name() + ".part");
  ASSERT_TRUE(std::filesystem::exists(part));
  runner.update(Message{Message::Update{U{U::Cancel{}}}});
  EXPECT_FALSE(app.update_dialog);
  // Cancel ends the transfer, which would trickle on for minutes, and removes its file.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while ((archive.open_connections() > 0 || std::filesystem::exists(part)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(archive.open_connections(), 0u) << "the transfer runs on";
  EXPECT_FALSE(std::filesystem::exists(part));
  for (const Message& late : runner.run_dry())
    EXPECT_FALSE(std::holds_alternative<Message::Update>(late.value)) << "a message of the cancelled download came";
}

}  // namespace
