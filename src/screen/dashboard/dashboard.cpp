#include "src/screen/dashboard/dashboard.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <span>

#include "base/async.hpp"
#include "base/log.hpp"
#include "gui/window.hpp"
#include "src/overloaded.hpp"

namespace corvane::screen::dashboard {

namespace {

namespace asio = boost::asio;
using data::race_state::RaceState;
using data::race_state::RaceStateChanges;

constexpr std::string_view TARGET = "corvane::screen::dashboard";
constexpr auto TICK = std::chrono::milliseconds(100);
constexpr auto RECONNECT_AFTER = std::chrono::seconds(10);
constexpr auto DELAY_SETTLES_AFTER = std::chrono::seconds(1);

std::atomic<std::uint64_t> next_instance{1};

// The text with the token and any "authToken=" query value replaced, for the log.
std::string redact(std::string text, const std::optional<std::string>& token) {
  constexpr std::string_view hidden = "[redacted]";
  if (token && !token->empty()) {
    for (std::size_t at = text.find(*token); at != std::string::npos; at = text.find(*token, at + hidden.size()))
      text.replace(at, token->size(), hidden);
  }
  constexpr std::string_view key = "authToken=";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t from = at + key.size();
    std::size_t to = from;
    while (to < text.size() && text[to] != '&' && text[to] != '"' && text[to] != '\'' && text[to] != ' ' &&
           text[to] != '#')
      ++to;
    text.replace(from, to - from, hidden);
  }
  return text;
}

asio::awaitable<void> settle_after(std::uint64_t edit, gui::SubscriptionContext<Message> ctx) {
  asio::steady_timer timer(ctx.executor, DELAY_SETTLES_AFTER);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) ctx.emit(Message{Message::DelaySettled{edit}});
}

}  // namespace

Message to_message(ViewMessage message) {
  return std::visit([](auto& m) -> Message {
    using M = std::decay_t<decltype(m)>;
    if constexpr (std::is_same_v<M, header::Message>) {
      return Message{Message::Header{std::move(m)}};
    } else {
      return Message{std::move(m)};
    }
  }, message.value);
}

Dashboard::Dashboard(std::shared_ptr<const Sources> sources, DashboardMode mode_, DashboardStatus status_)
    : mode(std::move(mode_)), status(std::move(status_)), instance(next_instance++), sources_(std::move(sources)) {}

Dashboard::~Dashboard() = default;

std::pair<std::unique_ptr<Dashboard>, gui::Task<Message>> Dashboard::live(std::shared_ptr<const Sources> sources,
                                                                         std::optional<std::string> token,
                                                                         std::int64_t delay,
                                                                         std::int64_t delay_window) {
  const base::time::Clock& clock = *sources->clock;
  std::unique_ptr<Dashboard> board(
      new Dashboard(std::move(sources), Live{data::buffer::DelayBuffer(delay, delay_window, clock)}, Loading{}));
  board->token = std::move(token);
  board->delay_text = std::to_string(delay);
  auto task = board->connect();
  return {std::move(board), std::move(task)};
}

std::pair<std::unique_ptr<Dashboard>, gui::Task<Message>> Dashboard::replay(std::shared_ptr<const Sources> sources,
                                                                           std::string session_path) {
  std::unique_ptr<Dashboard> board(new Dashboard(std::move(sources), Replay(std::move(session_path)), Loading{0}));
  auto task = std::get<Replay>(board->mode).download(board->sources_, board->instance);
  return {std::move(board), std::move(task)};
}

gui::Task<Message> Dashboard::connect() {
  const std::uint64_t inst = instance;
  const std::uint64_t number = ++connection;
  auto start = [sources = sources_, token = token](asio::any_io_executor executor) {
    return sources->connect(std::move(executor), token);
  };
  auto task = gui::task::progress(
      std::move(start),
      [inst, number](data::client::LiveEvent event) {
        return Message{Message::Live{inst, number, std::move(event)}};
      },
      [inst, number](data::client::Error error) {
        return Message{Message::LiveFinished{inst, number, std::move(error)}};
      });
  return live_job_.own(std::move(task));
}

std::optional<std::string> Dashboard::session_path() const {
  if (const auto* replay = std::get_if<Replay>(&mode)) return replay->session_path();
  return std::nullopt;
}

std::uint64_t Dashboard::download_number() const {
  const auto* replay = std::get_if<Replay>(&mode);
  return replay ? replay->download_number() : 0;
}

gui::Task<Message> Dashboard::close_window(gui::window::Id id) {
  windows.erase(id);
  return gui::window::close<Message>(id);
}

gui::Task<Message> Dashboard::close_windows() const {
  std::vector<gui::Task<Message>> tasks;
  for (const auto& [id, kind] : windows) tasks.push_back(gui::window::close<Message>(id));
  return gui::Task<Message>::batch(std::move(tasks));
}

gui::Task<Message> Dashboard::connection_failed() {
  if (is_live()) status = Failed{fmt::format("{} Retrying in 10s.", "Failed to connect to live timing."), true, true};
  return {};
}

gui::Task<Message> Dashboard::fetch_track(std::int32_t year, std::uint16_t circuit_key) {
  if (!sources_->track) return {};
  const TrackKey key{year, circuit_key};
  if (track_requested_ == key) return {};
  track_requested_ = key;
  const std::uint64_t inst = instance;
  auto task = gui::task::perform(sources_->track(year, circuit_key),
                                 [inst, key](base::expected<data::track::SharedResponse, data::track::Error> result) {
                                   return Message{Message::TrackLoaded{inst, key, std::move(result)}};
                                 });
  return track_job_.own(std::move(task));
}

gui::Task<Message> Dashboard::session_track() {
  const auto& session = race_state.session();
  if (!session) return {};
  return fetch_track(session->start_date.year(), session->circuit_key);
}

gui::Task<Message> Dashboard::fetch_track_if_known(bool session_changed) {
  if (is_live() || !session_changed) return {};
  return session_track();
}

void Dashboard::refresh_track_map(const RaceStateChanges& changes) { track_map.refresh(race_state, changes); }

void Dashboard::seek(base::time::UtcDateTime target) {
  auto* replay = std::get_if<Replay>(&mode);
  if (!replay) return;
  race_state = replay->seek(target);
  refresh_track_map(RaceStateChanges::all());
  log_tower_order();
}

void Dashboard::log_tower_order() {
  std::vector<std::string> order;
  if (const auto& lines = race_state.lines())
    for (const auto& line : *lines) order.push_back(line.tla);
  if (order == logged_order_) return;
  logged_order_ = std::move(order);
  std::string text;
  for (const auto& tla : logged_order_) text += (text.empty() ? "" : " ") + tla;
  CORVANE_DEBUG(TARGET, "timing tower order: {}", text);
}

gui::Subscription<Message> Dashboard::subscription() const {
  std::vector<gui::Subscription<Message>> subs;
  const bool live = is_live();
  if (std::holds_alternative<Running>(status)) {
    if (live) {
      subs.push_back(gui::subscription::every(TICK, [](gui::Clock::time_point at) {
        return Message{Message::LiveTick{at}};
      }));
    } else {
      subs.push_back(gui::subscription::every(TICK, [](gui::Clock::time_point at) {
        return Message{Message::ReplayTick{at}};
      }));
    }
  }
  const auto* failed = std::get_if<Failed>(&status);
  if (live && failed && failed->can_retry && failed->auto_retry) {
    subs.push_back(gui::subscription::every(RECONNECT_AFTER, [](gui::Clock::time_point) {
      return Message{Message::Reconnect{}};
    }));
  }
  if (live && delay_edit_ != settled_edit_) {
    const std::uint64_t edit = delay_edit_;
    subs.push_back(gui::subscription::run<Message>(
        "dashboard-delay/" + std::to_string(instance) + "/" + std::to_string(edit),
        [edit](gui::SubscriptionContext<Message> ctx) { return settle_after(edit, std::move(ctx)); }));
  }
  return gui::Subscription<Message>::batch(std::move(subs));
}

std::pair<gui::Task<Message>, DashboardRequest> Dashboard::update(Message message) {
  using Result = std::pair<gui::Task<Message>, DashboardRequest>;
  const auto plain = [](gui::Task<Message> task) { return Result{std::move(task), DashboardRequest{}}; };
  return std::visit(
      Overloaded{
          [&](Message::ReplayTick&) { return plain(on_replay_tick()); },
          [&](Message::LiveTick&) { return plain(on_live_tick()); },
          [&](Message::Live& m) {
            if (m.instance != instance || m.connection != connection) return plain({});
            return plain(on_live(std::move(m.event)));
          },
          [&](Message::LiveFinished& m) {
            if (m.instance != instance || m.connection != connection) return plain({});
            CORVANE_ERROR(TARGET, "client ended with error: {}", redact(m.error.debug(), token));
            return plain(connection_failed());
          },
          [&](Message::ReplayProgress& m) {
            if (m.instance != instance || m.download != download_number()) return plain({});
            if (auto* loading = std::get_if<Loading>(&status); loading && !is_live()) loading->percent = m.percent;
            return plain({});
          },
          [&](Message::ReplayLoaded& m) {
            if (m.instance != instance || m.download != download_number()) return plain({});
            return plain(on_replay_loaded(std::move(m.result)));
          },
          [&](Message::Reconnect&) -> Result {
            if (!is_live()) return plain({});
            status = Loading{};
            CORVANE_DEBUG(TARGET, "reconnecting to live timing client");
            return plain(connect());
          },
          [&](Message::ReloadReplay&) -> Result {
            auto* replay = std::get_if<Replay>(&mode);
            if (!replay) return plain({});
            status = Loading{0};
            replay->clear();
            race_state = RaceState{};
            track_map = trackmap::TrackMap{};
            track_requested_.reset();
            track_loaded_.reset();
            track_job_.abort();
            return plain(replay->download(sources_, instance));
          },
          [&](Message::TrackLoaded& m) {
            if (m.instance != instance) return plain({});
            return plain(on_track_loaded(std::move(m)));
          },
          [&](Message::WindowOpened& m) {
            // A window opened for another dashboard has nothing to show here.
            if (m.instance != instance) return plain(gui::window::close<Message>(m.id));
            windows[m.id] = m.kind;
            return plain(gui::window::focus<Message>(m.id));
          },
          [&](Message::ToggleMaximize& m) { return plain(gui::window::toggle_maximise<Message>(m.id)); },
          [&](Message::DelaySettled& m) -> Result {
            if (m.edit != delay_edit_) return plain({});
            return {gui::Task<Message>{}, settle_delay()};
          },
          [&](Message::Header& m) { return on_header(std::move(m.message)); },
      },
      message.value);
}

gui::Task<Message> Dashboard::on_live(data::client::LiveEvent event) {
  return std::visit(
      Overloaded{
          [&](data::client::Connected&) -> gui::Task<Message> {
            CORVANE_DEBUG(TARGET, "client connected");
            if (is_live()) status = Running{};
            return {};
          },
          [&](data::client::Update& u) -> gui::Task<Message> {
            CORVANE_TRACE(TARGET, "recived update: {}", data::race_state::debug_string(u.update));
            auto* live = std::get_if<Live>(&mode);
            if (!live) return {};
            const auto topic = u.update.topic;
            const auto outcome = live->buffer.push(std::move(u.update));
            using Kind = data::buffer::IngestOutcome::Kind;
            if (outcome.kind == Kind::Partial) {
              CORVANE_TRACE_WITH(TARGET,
                                 (base::log::field("topic", topic.name()), base::log::field("reason", outcome.message)),
                                 "partially parsed live update");
            } else if (outcome.kind == Kind::Failed) {
              // One bad frame is dropped; the feed goes on.
              CORVANE_WARN_WITH(TARGET, (base::log::field("topic", topic.name())),
                                "dropped live update that failed to decode");
            }
            return {};
          },
          [&](data::client::Initial& i) -> gui::Task<Message> {
            CORVANE_TRACE(TARGET, "recived initial: {}", i.state.dump());
            auto* live = std::get_if<Live>(&mode);
            if (!live) return {};
            // The initial state waits out the delay like the updates after it.
            live->buffer.push_initial(std::move(i.state));
            return {};
          },
      },
      event);
}

gui::Task<Message> Dashboard::on_live_tick() {
  auto* live = std::get_if<Live>(&mode);
  if (!live) return {};
  data::buffer::Released due = live->buffer.release();
  const bool initial = due.initial.has_value();
  if (initial) race_state.set_initial(std::move(*due.initial));
  const RaceStateChanges changes = race_state.apply(due.frames);
  refresh_track_map(changes);
  if (changes.lines || initial) log_tower_order();
  if (live->buffer.waiting() != buffering_) {
    buffering_ = live->buffer.waiting();
    CORVANE_DEBUG(TARGET, "{}", buffering_ ? "buffering live timing" : "live timing delay passed");
  }
  if (changes.race_control)
    CORVANE_DEBUG(TARGET, "race control list holds {} messages",
                  race_state.race_control() ? race_state.race_control()->size() : 0);
  // The circuit of a live session follows from its initial state.
  return initial ? session_track() : gui::Task<Message>{};
}

gui::Task<Message> Dashboard::on_replay_tick() {
  auto* replay = std::get_if<Replay>(&mode);
  if (!replay) return {};
  const auto due = replay->tick();
  if (!due) return {};
  const auto changes = race_state.apply(*due);
  refresh_track_map(changes);
  if (changes.lines) log_tower_order();
  return fetch_track_if_known(changes.session);
}

gui::Task<Message> Dashboard::on_replay_loaded(base::expected<LoadedReplay, data::archive::Error> result) {
  auto* replay = std::get_if<Replay>(&mode);
  if (!result) {
    CORVANE_ERROR(TARGET, "archive downloaded failed with error: {}", result.error().debug());
    if (replay) status = Failed{"Failed to load replay from archive.", true, false};
    return {};
  }
  CORVANE_DEBUG(TARGET, "archive download complete, {} frames", result->frames.size());
  if (!replay) return {};
  if (auto loaded = replay->load(std::move(*result)); !loaded) {
    CORVANE_ERROR(TARGET, "failed to load replay frames: {}", data::buffer::ReplayLoadError::text);
    status = Failed{"Failed to load replay frames.", true, false};
    return {};
  }
  // A reload starts from an empty state; the cars jump to their first positions.
  race_state = RaceState{};
  logged_order_.clear();
  track_map.snap_next = true;
  status = Running{};
  return {};
}

gui::Task<Message> Dashboard::on_track_loaded(Message::TrackLoaded loaded) {
  if (track_requested_ != loaded.key) return {};
  if (!loaded.result) {
    CORVANE_ERROR(TARGET, "failed to load track: {}", loaded.result.error().debug());
    // The next initial state (or session) asks again.
    track_requested_.reset();
    return {};
  }
  if (track_loaded_ == loaded.key) return {};
  track_loaded_ = loaded.key;
  track_map.set_track(std::move(*loaded.result));
  return {};
}

std::pair<gui::Task<Message>, DashboardRequest> Dashboard::on_header(header::Message message) {
  using Result = std::pair<gui::Task<Message>, DashboardRequest>;
  auto* replay = std::get_if<Replay>(&mode);
  auto* live = std::get_if<Live>(&mode);
  const auto step = [&](auto move) {
    if (!replay) return;
    move(*replay);
    if (const auto& now = replay->buffer().current_time()) {
      track_map.snap_next = true;
      seek(*now);
    }
  };
  return std::visit(
      Overloaded{
          [&](header::Message::Forward& m) -> Result {
            step([&](Replay& r) { r.forward(m.seconds); });
            return {};
          },
          [&](header::Message::Rewind& m) -> Result {
            step([&](Replay& r) { r.rewind(m.seconds); });
            return {};
          },
          [&](header::Message::Play&) -> Result {
            if (replay) replay->set_paused(false);
            return {};
          },
          [&](header::Message::Pause&) -> Result {
            if (replay) replay->set_paused(true);
            return {};
          },
          [&](header::Message::DelayInput& m) -> Result {
            if (!live) return {};
            delay_text = std::move(m.text);
            ++delay_edit_;
            return {};
          },
          [&](header::Message::DelaySubmit&) -> Result { return {gui::Task<Message>{}, settle_delay()}; },
          [&](header::Message::DelayBlur&) -> Result { return {gui::Task<Message>{}, settle_delay()}; },
          [&](header::Message::OpenWindowPicker&) -> Result {
            return {gui::Task<Message>{}, DashboardRequest{DashboardRequest::OpenWindowPicker{}}};
          },
          [&](header::Message::Exit&) -> Result {
            live_job_.abort();
            if (replay) replay->stop();
            track_job_.abort();
            return {gui::Task<Message>{}, DashboardRequest{DashboardRequest::Exit{}}};
          },
      },
      message.value);
}

DashboardRequest Dashboard::settle_delay() {
  auto* live = std::get_if<Live>(&mode);
  if (!live || delay_edit_ == settled_edit_) return {};
  settled_edit_ = delay_edit_;
  const auto seconds = data::config::parse_delay(delay_text);
  const bool changed = seconds && base::time::Duration::seconds(*seconds) != live->buffer.delay();
  if (changed) live->buffer.set_delay(*seconds);
  // A refused text gives way to the delay in force.
  delay_text = std::to_string(live->buffer.delay().whole_seconds());
  if (!changed) return {};
  return DashboardRequest{DashboardRequest::SaveDelay{*seconds}};
}

}  // namespace corvane::screen::dashboard
