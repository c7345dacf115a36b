/*
 * Runs one dashboard, fed by a live connection or a replay: messages go into `update`, and a task,
 * a request to the application and the windows to draw again come out. `update` hands the message
 * to `step`, whose handlers change `race_state` and `track_map` and note in `touched_` and
 * `entered_` which extra windows are affected. Data moves on ticks: received records or downloaded
 * frames wait in the mode's buffer until a tick applies what is due. Results of tasks carry
 * numbers, so those from an earlier dashboard, connection or download can be told apart and
 * dropped.
 */
#include "src/screen/dashboard/dashboard.hpp"


#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "gui/window.hpp"
#include "src/overloaded.hpp"
#include "src/screen/dashboard/header.hpp"

namespace corvane::screen::dashboard {

namespace {

namespace asio = boost::asio;
using data::race_state::RaceState;
using data::race_state::RaceStateChanges;
using data::race_state::View;

constexpr std::string_view TARGET = "corvane::screen::dashboard";
constexpr auto TICK = std::chrono::milliseconds(100);
// The text in `connection_failed` spells this interval out as "10s", so the two have to change
// together.
constexpr auto RECONNECT_AFTER = std::chrono::seconds(10);

// Gives each dashboard its own number, from 1 up. Tasks stamp it on their results: once dashboard
// 2 has replaced dashboard 1, a late result stamped 1 fails the comparison in `step`. Being
// atomic, the counter gives distinct numbers even to dashboards made on different threads.
std::atomic<std::uint64_t> next_instance{1};

// Finishes at once with nothing: `window_opened` needs a coroutine to hang its message on, so that
// the message arrives through `update`.
asio::awaitable<void> opened() { co_return; }

}  // namespace

// The alternatives are visited as mutable references, so their contents can be moved out of the
// by-value parameter.
Message to_message(ViewMessage message) {
  return std::visit([](auto& m) -> Message {
    using M = std::decay_t<decltype(m)>;
    // Header messages are a variant of their own and travel wrapped in `Message::Header`, which
    // `step` unwraps for `on_header`; the other alternatives convert to `Message` directly.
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
  // Read before `sources` is moved: the constructor's arguments below are evaluated in no fixed
  // order, so `*sources->clock` written among them could go through an emptied pointer.
  const base::time::Clock& clock = *sources->clock;
  std::unique_ptr<Dashboard> board(
      new Dashboard(std::move(sources), Live(delay, delay_window, clock, std::move(token)), Loading{}));
  // The parameter is empty by now, so the task gets the board's own `sources_`, along with the
  // instance number that exists only once the board is made.
  auto task = std::get<Live>(board->mode).connect(board->sources_, board->instance);
  return {std::move(board), std::move(task)};
}

std::pair<std::unique_ptr<Dashboard>, gui::Task<Message>> Dashboard::replay(std::shared_ptr<const Sources> sources,
                                                                           std::string session_path) {
  std::unique_ptr<Dashboard> board(new Dashboard(std::move(sources), Replay(std::move(session_path)), Loading{0}));
  auto task = std::get<Replay>(board->mode).download(board->sources_, board->instance);
  return {std::move(board), std::move(task)};
}

std::optional<std::string> Dashboard::token() const {
  if (const auto* live = std::get_if<Live>(&mode)) return live->token();
  return std::nullopt;
}

std::uint64_t Dashboard::connection() const {
  const auto* live = std::get_if<Live>(&mode);
  return live ? live->connection() : 0;
}

std::optional<std::string> Dashboard::session_path() const {
  if (const auto* replay = std::get_if<Replay>(&mode)) return replay->session_path();
  return std::nullopt;
}

// `step` compares this with the number on progress, load and keyframe messages, so a reload is not
// disturbed by what the download before it still sends.
std::uint64_t Dashboard::download_number() const {
  const auto* replay = std::get_if<Replay>(&mode);
  return replay ? replay->download_number() : 0;
}

// Nothing is entered in `windows` here: the `WindowOpened` handler does that, or closes the window
// if another dashboard has taken over by then. The lambda copies the instance number instead of
// holding `this`, as it runs later, when this object may be gone.
gui::Task<Message> Dashboard::window_opened(gui::window::Id id, DashboardWindow kind) const {
  return gui::task::perform(opened(), [instance = instance, id, kind] {
    return Message{Message::WindowOpened{instance, id, kind}};
  });
}

// Erasing first keeps the steps that follow from listing a window that is about to go.
gui::Task<Message> Dashboard::close_window(gui::window::Id id) {
  windows.erase(id);
  return gui::window::close<Message>(id);
}

gui::Task<Message> Dashboard::close_windows() const {
  std::vector<gui::Task<Message>> tasks;
  for (const auto& [id, kind] : windows) tasks.push_back(gui::window::close<Message>(id));
  return gui::Task<Message>::batch(std::move(tasks));
}

// Without effect on a replay. `subscription` adds the reconnect timer only while the status is a
// `Failed` with both flags set, as here.
gui::Task<Message> Dashboard::connection_failed() {
  if (is_live()) status = Failed{fmt::format("{} Retrying in 10s.", "Failed to connect to live timing."), true, true};
  return {};
}

// The key is remembered before the task starts, so asking again while the reply is under way
// starts nothing. Asking for {2024, 7} and then {2024, 9} leaves the second as the requested key,
// and `on_track_loaded` ignores a late reply for the first.
gui::Task<Message> Dashboard::fetch_track(std::int32_t year, std::uint16_t circuit_key) {
  if (!sources_->track) return {};
  const TrackKey key{year, circuit_key};
  if (track_requested_ == key) return {};
  track_requested_ = key;
  // Copied so that the callback holds no pointer to the dashboard, which may be destroyed before
  // the reply comes.
  const std::uint64_t inst = instance;
  auto task = gui::task::perform(sources_->track(year, circuit_key),
                                 [inst, key](base::expected<data::track::SharedResponse, data::track::Error> result) {
                                   return Message{Message::TrackLoaded{inst, key, std::move(result)}};
                                 });
  return gui::task::owned_by(track_job_, std::move(task));
}

// Year and circuit key both come from the session details, so nothing is requested until the state
// has them.
gui::Task<Message> Dashboard::session_track() {
  const auto& session = race_state.session();
  if (!session) return {};
  return fetch_track(session->start_date.year(), session->circuit_key);
}

// A live board asks from `on_live_tick` when an initial state arrives, so this path serves replays
// alone.
gui::Task<Message> Dashboard::fetch_track_if_known(bool session_changed) {
  if (is_live() || !session_changed) return {};
  return session_track();
}

// Call it after `race_state` has taken the changes, since the map reads the state itself. A kind
// may land in `touched_` twice; `update` only searches the list, so that lists no window twice.
void Dashboard::refresh_track_map(const RaceStateChanges& changes) {
  if (track_map.refresh(race_state, changes)) touched_.push_back(DashboardWindow::Trackmap);
  if (changes.contains(View::race_control)) touched_.push_back(DashboardWindow::RaceControl);
}

// With keyframes the target state is made right here and shown in the same step. Without them it
// comes back later as a `Sought` message, and until then `on_replay_tick` holds the clock.
gui::Task<Message> Dashboard::seek(base::time::UtcDateTime target) {
  auto* replay = std::get_if<Replay>(&mode);
  if (!replay) return {};
  // Without keyframes the seek merges every frame up to the target: the board shows its
  // result once the pool has made it.
  if (replay->keyframes().empty()) return replay->seek_off_thread(target, instance);
  show_sought(replay->seek(target));
  return {};
}

void Dashboard::show_sought(RaceState state) {
  race_state = std::move(state);
  // The whole state was replaced, so all views count as changed, whatever the two states have in
  // common.
  refresh_track_map(RaceStateChanges::all());
  log_tower_order();
}

// Full names are compared, even where the log line shortens them.
void Dashboard::log_tower_order() {
  std::vector<std::string> order;
  if (const auto& lines = race_state.lines())
    for (const auto& line : *lines) order.push_back(line.tla);
  if (order == logged_order_) return;
  logged_order_ = std::move(order);
  // A TLA is three letters; outside input may make it any length, so the line keeps a start of each.
  constexpr std::size_t logged_bytes = 16;
  std::string text;
  for (const auto& tla : logged_order_) {
    if (!text.empty()) text += ' ';
    // The limit counts bytes, and the cut falls between characters: a plain 20-letter name is
    // logged as its first 16 letters followed by "…".
    const std::string_view start = base::text::utf8_prefix(tla, logged_bytes);
    text += start;
    if (start.size() < tla.size()) text += "…";
  }
  CORVANE_DEBUG(TARGET, "timing tower order: {}", text);
}

// Timers are picked from mode and status, so handlers need only set `status`. `Reconnect`, for
// instance, sets `Loading`, which leaves the retry timer out of the next list.
gui::Subscription<Message> Dashboard::subscription() const {
  std::vector<gui::Subscription<Message>> subs;
  const bool live = is_live();
  // The live tick runs while connecting and after a failure too: the session clock goes on and
  // frames still held go out on time.
  if (live || std::holds_alternative<Running>(status)) {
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
  if (const auto* feed = std::get_if<Live>(&mode))
    if (auto settling = feed->delay_settling(instance)) subs.push_back(std::move(*settling));
  return gui::Subscription<Message>::batch(std::move(subs));
}

// The clock is compared as text, so two ticks within the same shown second come out equal. In a
// replay `waiting` stays false.
Dashboard::Ticking Dashboard::ticking() const {
  const auto* live = std::get_if<Live>(&mode);
  return {header::shown_clock(*this), live && live->buffer().waiting()};
}

Step Dashboard::update(Message message) {
  // Notes of the step before have to go first, or its windows would be listed again.
  touched_.clear();
  entered_.reset();
  const bool tick = std::holds_alternative<Message::LiveTick>(message.value) ||
                    std::holds_alternative<Message::ReplayTick>(message.value);
  Made made = step(std::move(message));
  // A tick also changes what time alone changes: the clock's text and the buffering overlay.
  if (made.changed || tick) {
    // At ten ticks a second the clock's text changes about once a second; the ticks between leave
    // `changed` as the handler set it.
    Ticking now = ticking();
    if (tick && now != shown_) made.changed = true;
    // Stored on each reported change, tick or not, so the next tick compares with what the board
    // last showed.
    if (made.changed) shown_ = std::move(now);
  }
  Changed changed{made.changed, {}};
  // A window just entered is listed even if its kind was not touched, as it has shown nothing yet.
  // Two windows of one kind are both listed, and a step without a change lists none.
  if (made.changed)
    for (const auto& [id, kind] : windows)
      if (id == entered_ || std::ranges::find(touched_, kind) != touched_.end()) changed.windows.push_back(id);
  return {std::move(made.task), std::move(made.request), std::move(changed)};
}

// Handlers get references into `message` and move its contents out, so nothing may read it after
// the visit.
Dashboard::Made Dashboard::step(Message message) {
  using Result = Made;
  const auto plain = [](gui::Task<Message> task) { return Result{std::move(task)}; };
  // A message of an older connection or download, or a result that changes nothing shown.
  const auto unseen = [](gui::Task<Message> task = {}) { return Result{std::move(task), {}, false}; };
  return std::visit(
      Overloaded{
          [&](Message::ReplayTick&) { return on_replay_tick(); },
          [&](Message::LiveTick&) { return on_live_tick(); },
          [&](Message::Live& m) {
            if (m.instance != instance || m.connection != connection()) return unseen();
            // A record only waits in the delay buffer: the tick that releases it shows it.
            const bool connected = std::holds_alternative<data::client::Connected>(m.event);
            // This moves the event away, which is why `connected` is read before it.
            auto task = on_live(std::move(m.event));
            return connected ? plain(std::move(task)) : unseen(std::move(task));
          },
          [&](Message::LiveFinished& m) {
            if (m.instance != instance || m.connection != connection()) return unseen();
            CORVANE_ERROR(TARGET, "client ended with error: {}", redact(base::debug::compact(m.error), token()));
            return plain(connection_failed());
          },
          [&](Message::ReplayProgress& m) {
            if (m.instance != instance || m.download != download_number()) return unseen();
            // Progress that arrives after the status has moved on is ignored, so a late percentage
            // cannot bring the loading state back.
            if (auto* loading = std::get_if<Loading>(&status); loading && !is_live()) loading->percent = m.percent;
            return plain({});
          },
          [&](Message::ReplayLoaded& m) {
            if (m.instance != instance || m.download != download_number()) return unseen();
            return plain(on_replay_loaded(std::move(m.result)));
          },
          [&](Message::KeyframesBuilt& m) {
            auto* replay = std::get_if<Replay>(&mode);
            if (m.instance != instance || m.download != download_number() || !replay) return unseen();
            // Keyframes only make seeks quick: the board looks the same with them.
            if (!m.keyframes) {
              // Seeks go on from the first frame, off the GUI thread; the build is tried once more.
              CORVANE_ERROR(TARGET, "failed to build keyframes: {}", m.keyframes.error().text);
              // An empty answer means that no further build is made, which ends the attempts.
              auto again = replay->build_again(instance);
              if (!again) return unseen();
              CORVANE_DEBUG(TARGET, "building keyframes again");
              return unseen(std::move(*again));
            }
            replay->take_keyframes(std::move(*m.keyframes));
            return unseen();
          },
          [&](Message::Sought& m) {
            auto* replay = std::get_if<Replay>(&mode);
            if (m.instance != instance || !replay) return unseen();
            // The player decides whether the result still counts; an empty answer leaves the state
            // on the board alone.
            if (auto state = replay->take_sought(std::move(m))) show_sought(std::move(*state));
            return plain({});
          },
          [&](Message::Reconnect&) -> Result {
            auto* live = std::get_if<Live>(&mode);
            if (!live) return plain({});
            // Leaving `Failed` also takes the reconnect timer out of `subscription`, so it starts
            // no second attempt while this one is under way.
            status = Loading{};
            CORVANE_DEBUG(TARGET, "reconnecting to live timing client");
            return plain(live->connect(sources_, instance));
          },
          [&](Message::ReloadReplay&) -> Result {
            auto* replay = std::get_if<Replay>(&mode);
            if (!replay) return plain({});
            status = Loading{0};
            replay->clear();
            race_state = RaceState{};
            track_map = trackmap::TrackMap{};
            // With both keys forgotten, the load that follows asks for the circuit again. Had the
            // requested key stayed, `fetch_track` would skip the same circuit and the fresh map
            // would go without one. A reply already on its way matches no requested key and is
            // ignored.
            track_requested_.reset();
            track_loaded_.reset();
            track_job_.abort();
            // Both kinds of window show data that was just cleared, so they are drawn again in
            // this step.
            touched_ = {DashboardWindow::Trackmap, DashboardWindow::RaceControl};
            return plain(replay->download(sources_, instance));
          },
          [&](Message::TrackLoaded& m) {
            if (m.instance != instance) return unseen();
            return plain(on_track_loaded(std::move(m)));
          },
          [&](Message::WindowOpened& m) {
            // A window opened for another dashboard has nothing to show here.
            if (m.instance != instance) return plain(gui::window::close<Message>(m.id));
            windows[m.id] = m.kind;
            // Makes `update` list the new window in this very step, whatever its kind.
            entered_ = m.id;
            return plain(gui::window::focus<Message>(m.id));
          },
          [&](Message::ToggleMaximize& m) { return plain(gui::window::toggle_maximise<Message>(m.id)); },
          [&](Message::DelaySettled& m) -> Result {
            const auto* live = std::get_if<Live>(&mode);
            // Typing 4 and then 45 makes two edits: the wait that began with the first no longer
            // belongs to the latest and settles nothing.
            if (!live || !live->is_latest_edit(m.edit)) return unseen();
            return {gui::Task<Message>{}, settle_delay()};
          },
          [&](Message::Header& m) { return on_header(std::move(m.message)); },
      },
      message.value);
}

// `Connected` has an overload of its own; the generic one takes the other alternatives and only
// hands them to the feed, so nothing received reaches `race_state` before `on_live_tick` releases
// it.
gui::Task<Message> Dashboard::on_live(LiveItem event) {
  return std::visit(
      Overloaded{
          [&](data::client::Connected&) -> gui::Task<Message> {
            CORVANE_DEBUG(TARGET, "client connected");
            if (is_live()) status = Running{};
            return {};
          },
          [&](auto& received) -> gui::Task<Message> {
            if (auto* live = std::get_if<Live>(&mode)) live->receive(std::move(received));
            return {};
          },
      },
      event);
}

Dashboard::Made Dashboard::on_live_tick() {
  auto* live = std::get_if<Live>(&mode);
  if (!live) return {{}, {}, false};
  data::buffer::Released due = live->release();
  const bool initial = due.initial.has_value();
  if (initial) {
    // Frames released together with an initial state build on it, so it has to go in before
    // `apply`.
    race_state.set_initial(std::move(*due.initial));
    touched_.push_back(DashboardWindow::RaceControl);
  }
  const RaceStateChanges changes = race_state.apply(due.frames);
  refresh_track_map(changes);
  // `changes` covers the frames alone, and an initial state can bring a new order without any,
  // hence the second condition.
  if (changes.contains(View::lines) || initial) log_tower_order();
  if (changes.contains(View::race_control))
    CORVANE_DEBUG(TARGET, "race control list holds {} messages",
                  race_state.race_control() ? race_state.race_control()->size() : 0);
  // The circuit of a live session follows from its initial state.
  return {initial ? session_track() : gui::Task<Message>{}, {}, initial || changes != RaceStateChanges{}};
}

// A tick with nothing due reports no change, yet `update` still compares the clock's text
// afterwards.
Dashboard::Made Dashboard::on_replay_tick() {
  auto* replay = std::get_if<Replay>(&mode);
  if (!replay) return {{}, {}, false};
  // While a seek runs off the GUI thread the clock waits for its result: the frames the ticks
  // passed meanwhile would otherwise all be applied here when it comes, at top pace up to the
  // rest of the race in one step.
  if (replay->seeking()) return {{}, {}, false};
  const auto due = replay->tick();
  if (!due) return {{}, {}, false};
  const auto changes = race_state.apply(*due);
  refresh_track_map(changes);
  if (changes.contains(View::lines)) log_tower_order();
  // Session details may first appear in the middle of playback; the tick that brings them asks for
  // the circuit.
  return {fetch_track_if_known(changes.contains(View::session)), {}, changes != RaceStateChanges{}};
}

gui::Task<Message> Dashboard::on_replay_loaded(base::expected<data::replay::Recording, data::archive::Error> result) {
  auto* replay = std::get_if<Replay>(&mode);
  if (!result) {
    CORVANE_ERROR(TARGET, "archive downloaded failed with error: {}", base::debug::compact(result.error()));
    // A topic beyond a limit (too large, too slow) names the limit and its settings.
    const bool named = result.error().names_limit();
    // The last flag is false, so a replay is downloaded again only on request, not by the timer.
    if (replay) status = Failed{named ? result.error().text() : "Failed to load replay from archive.", true, false};
    return {};
  }
  CORVANE_DEBUG(TARGET, "archive download complete, {} frames", result->frames().size());
  if (!replay) return {};
  // Has to come before `load`, which moves the recording into the player.
  RaceState start = result->take_start();
  auto building = replay->load(std::move(*result), instance);
  // A reload starts from the state at the start, made with the load; the cars jump to their
  // first positions. The replay plays while its keyframes are built.
  race_state = std::move(start);
  // Cleared so that the starting order is logged even if it equals the last one before a reload.
  logged_order_.clear();
  track_map.snap_next = true;
  refresh_track_map(RaceStateChanges::all());
  log_tower_order();
  status = Running{};
  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(std::move(building));
  // The start state may already hold the session details, and then the request is made here
  // without waiting for a tick to report them; otherwise the tick that brings them makes it.
  tasks.push_back(fetch_track_if_known(race_state.session().has_value()));
  return gui::Task<Message>::batch(std::move(tasks));
}

// `track_loaded_` names the circuit the map holds. Going from one circuit to a second and back
// before the second replies brings the first again, and the map, which still has it, is left as it
// is.
gui::Task<Message> Dashboard::on_track_loaded(Message::TrackLoaded loaded) {
  if (track_requested_ != loaded.key) return {};
  if (!loaded.result) {
    CORVANE_ERROR(TARGET, "failed to load track: {}", base::debug::compact(loaded.result.error()));
    // The next initial state (or session) asks again.
    track_requested_.reset();
    return {};
  }
  if (track_loaded_ == loaded.key) return {};
  track_loaded_ = loaded.key;
  track_map.set_track(std::move(*loaded.result));
  touched_.push_back(DashboardWindow::Trackmap);
  return {};
}

// The controls of one mode do nothing in the other, so the handlers test the pointer they need.
// The window picker and the exit are passed on as requests for the application to carry out.
Dashboard::Made Dashboard::on_header(header::Message message) {
  using Result = Made;
  auto* replay = std::get_if<Replay>(&mode);
  auto* live = std::get_if<Live>(&mode);
  // Moves the player's clock first and then seeks to the time it reports, so the board follows the
  // player: in mid-session, Rewind{10} at 14:05:30 leads to a seek to 14:05:20. Without a current
  // time there is nothing to seek to.
  const auto step = [&](auto move) -> Result {
    if (!replay) return {};
    move(*replay);
    if (const auto& now = replay->buffer().current_time()) {
      // Set before the seek, because with keyframes the map is refreshed within that call.
      track_map.snap_next = true;
      return {seek(*now)};
    }
    return {};
  };
  return std::visit(
      Overloaded{
          [&](header::Message::Forward& m) -> Result {
            return step([&](Replay& r) { r.forward(m.seconds); });
          },
          [&](header::Message::Rewind& m) -> Result {
            return step([&](Replay& r) { r.rewind(m.seconds); });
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
            if (live) live->edit_delay(std::move(m.text));
            return {};
          },
          [&](header::Message::DelaySubmit&) -> Result { return {gui::Task<Message>{}, settle_delay()}; },
          [&](header::Message::DelayBlur&) -> Result { return {gui::Task<Message>{}, settle_delay()}; },
          [&](header::Message::OpenWindowPicker&) -> Result {
            return {gui::Task<Message>{}, DashboardRequest{DashboardRequest::OpenWindowPicker{}}};
          },
          [&](header::Message::Exit&) -> Result {
            // Stops what feeds this dashboard, but does not remove it: the application does that
            // on the request.
            if (live) live->stop();
            if (replay) replay->stop();
            track_job_.abort();
            return {gui::Task<Message>{}, DashboardRequest{DashboardRequest::Exit{}}};
          },
      },
      message.value);
}

// Submit, blur and the quiet timer all end here. If the feed has nothing to save, the request is
// empty; otherwise it carries the seconds to store.
DashboardRequest Dashboard::settle_delay() {
  auto* live = std::get_if<Live>(&mode);
  if (!live) return {};
  const auto seconds = live->settle_delay();
  if (!seconds) return {};
  return DashboardRequest{DashboardRequest::SaveDelay{*seconds}};
}

}  // namespace corvane::screen::dashboard
