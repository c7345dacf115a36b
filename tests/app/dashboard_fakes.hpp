#pragma once
// Fake outside world of the dashboard (live job, archive, circuit data, clock), frame
// builders and a runner for the dashboard's own tasks.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "app_fixture.hpp"
#include "src/screen/dashboard/dashboard.hpp"

namespace dashboard_test {

namespace dashboard = corvane::screen::dashboard;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

inline base::time::UtcDateTime at(double seconds) {
  return *base::time::UtcDateTime::from_civil(2024, 7, 5, 11, 30, 0) +
         base::time::Duration::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

inline KnownUpdate frame(Topic topic, json data, double seconds) { return KnownUpdate{topic, std::move(data), at(seconds)}; }

inline json session_info(int circuit_key, const char* start = "2024-07-05T12:30:00") {
  return json{{"StartDate", start},
              {"EndDate", "2024-07-05T13:30:00"},
              {"Type", "Practice"},
              {"Meeting", {{"Name", "British Grand Prix"}, {"Circuit", {{"Key", circuit_key}, {"ShortName", "Silverstone"}}}}}};
}

inline json race_control(int n) {
  return json{{"Messages", {{std::to_string(n), {{"Utc", "2024-07-05T11:30:00"}, {"Category", "Other"}, {"Message", "M" + std::to_string(n)}}}}}};
}

// What the fakes saw, and what they answer.
struct Outside {
  base::time::FakeClock clock{at(0)};
  std::vector<std::optional<std::string>> connects;
  std::vector<std::string> downloads;
  std::vector<dashboard::TrackKey> tracks;
  std::atomic<int> cancelled_jobs{0};
  // The live job: these events, then this end; `hang` keeps it waiting after the events.
  std::vector<data::client::LiveEvent> events;
  data::client::Error end = data::client::Error::disconnected();
  bool hang = false;
  std::vector<KnownUpdate> frames;
  std::optional<data::archive::Error> download_error;
  base::expected<data::track::SharedResponse, data::track::Error> track_result =
      data::track::SharedResponse(std::make_shared<const data::track::Response>());

  std::shared_ptr<const dashboard::Sources> sources();
};

// g++ 12 misreads the frames of the coroutines below as freed by a mismatched delete where
// it inlines them into their callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace detail {

inline boost::asio::awaitable<void> wait_forever(Outside* outside) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
  boost::system::error_code ec;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  if (ec) ++outside->cancelled_jobs;
}

inline boost::asio::awaitable<data::client::Error> live_job(Outside* outside,
                                                            base::channel::Sender<data::client::LiveEvent> events) {
  for (const auto& event : outside->events) co_await events.send(event);
  if (outside->hang) co_await wait_forever(outside);
  co_return outside->end;
}

inline boost::asio::awaitable<data::archive::Result> download_job(Outside* outside,
                                                                  base::channel::Sender<std::uint32_t> progress) {
  co_await progress.send(50);
  if (outside->hang) co_await wait_forever(outside);
  co_await progress.send(100);
  if (outside->download_error) co_return base::unexpected(*outside->download_error);
  co_return data::replay::Recording(outside->frames);
}

template <class T>
boost::asio::awaitable<T> ready(T value) {
  co_return value;
}

}  // namespace detail

inline std::shared_ptr<const dashboard::Sources> Outside::sources() {
  dashboard::Sources s;
  s.connect = [this](boost::asio::any_io_executor executor, std::optional<std::string> token) {
    connects.push_back(token);
    return base::channel::progress_task<data::client::LiveEvent>(
        std::move(executor), [this](auto events) { return detail::live_job(this, std::move(events)); });
  };
  s.download = [this](boost::asio::any_io_executor executor, std::string path) {
    downloads.push_back(path);
    return base::channel::progress_task<std::uint32_t>(
        std::move(executor), [this](auto progress) { return detail::download_job(this, std::move(progress)); });
  };
  s.track = [this](std::int32_t year, std::uint16_t key) {
    tracks.push_back({year, key});
    return detail::ready(track_result);
  };
  s.clock = &clock;
  return std::make_shared<const dashboard::Sources>(std::move(s));
}

// What a dashboard task made: its messages and its window actions.
struct Ran {
  std::vector<dashboard::Message> messages;
  std::vector<std::string> actions;
};

// Runs the task to its end on a fresh single-threaded run time.
inline Ran run(gui::Task<dashboard::Message> task) {
  Ran out;
  app_test::FakeWindows windows;
  boost::asio::io_context io;
  gui::TaskContext<dashboard::Message> ctx{io.get_executor(),
                                           [&](dashboard::Message m) { out.messages.push_back(std::move(m)); },
                                           [&](std::function<void(gui::Windows&)> action) { action(windows); }};
  boost::asio::co_spawn(io, task.run(ctx), boost::asio::detached);
  io.run_for(std::chrono::seconds(20));
  out.actions = windows.actions;
  return out;
}
inline Ran run(dashboard::Step step) { return run(std::move(step.task)); }

// Hands every message back to the board, and the messages of the tasks that makes, until
// none is left; returns the requests in order.
inline std::vector<dashboard::DashboardRequest> feed(dashboard::Dashboard& board, std::vector<dashboard::Message> messages) {
  std::vector<dashboard::DashboardRequest> requests;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    auto [task, request, changed] = board.update(std::move(messages[i]));
    requests.push_back(std::move(request));
    for (auto& m : run(std::move(task)).messages) messages.push_back(std::move(m));
  }
  return requests;
}

inline std::vector<dashboard::DashboardRequest> feed(dashboard::Dashboard& board, dashboard::Message message) {
  std::vector<dashboard::Message> messages;
  messages.push_back(std::move(message));
  return feed(board, std::move(messages));
}

// An event of the board's connection, made ready as its task makes it.
inline dashboard::Message live(const dashboard::Dashboard& board, data::client::LiveEvent event) {
  return dashboard::Message{dashboard::Message::Live{board.instance, board.connection(), dashboard::prepare(std::move(event))}};
}
inline dashboard::Message update(const dashboard::Dashboard& board, KnownUpdate frame) {
  return live(board, data::client::Update{std::move(frame)});
}
inline dashboard::Message header(dashboard::header::Message m) {
  return dashboard::Message{dashboard::Message::Header{std::move(m)}};
}
inline dashboard::Message live_tick() { return dashboard::Message{dashboard::Message::LiveTick{}}; }
inline dashboard::Message replay_tick() { return dashboard::Message{dashboard::Message::ReplayTick{}}; }

// The loaded list as the download task makes it. Filled in place, with no result of its own
// moved in: from one, g++ 12 warns falsely that its error's text may be read uninitialised.
inline dashboard::Message loaded(const dashboard::Dashboard& board, std::vector<KnownUpdate> frames) {
  dashboard::Message message{dashboard::Message::ReplayTick{}};
  auto& loaded = message.value.emplace<dashboard::Message::ReplayLoaded>();
  loaded.instance = board.instance;
  loaded.download = board.download_number();
  data::replay::Recording recording(std::move(frames));
  recording.make_start();
  loaded.result = std::move(recording);
  return message;
}

// The state after the first `n` frames, applied one by one.
inline data::race_state::RaceStateSnapshot straight(const std::vector<KnownUpdate>& frames, std::size_t n) {
  data::race_state::RaceState state;
  for (std::size_t i = 0; i < n; ++i) state.apply({&frames[i]});
  return state.snapshot();
}

#pragma GCC diagnostic pop

}  // namespace dashboard_test
