#include "src/screen/dashboard/replay_player.hpp"

#include "base/async.hpp"
#include "base/log.hpp"
#include "src/screen/dashboard/tower.hpp"

namespace corvane::screen::dashboard {

namespace {

namespace asio = boost::asio;
using data::race_state::KnownUpdate;
using data::replay::Recording;

constexpr std::string_view TARGET = "corvane::screen::dashboard";

using Loaded = base::expected<Recording, data::archive::Error>;

// The driver lines that the replay's first tick to give any shows, played on a buffer of
// its own over the recording; none within the first 600 ticks (a minute).
std::optional<std::vector<data::race_state::DriverLine>> first_lines(Recording& recording) {
  const auto* start = recording.start();
  if (!start) return std::nullopt;
  auto state = *start;
  data::buffer::ReplayBuffer buffer;
  buffer.load(std::move(recording));
  for (int i = 0; i < 600 && !state.lines() && !buffer.finished(); ++i) {
    buffer.tick();
    state.apply(buffer.due());
  }
  recording = std::move(buffer.recording());
  return state.lines();
}

// The download, then the state at the recording's start made on the blocking pool, so that
// the GUI thread only takes the recording over, and the first tower prepared there, so that
// its first draw costs the GUI thread what a later one does.
asio::awaitable<Loaded> load_replay(asio::awaitable<data::archive::Result> downloading) {
  data::archive::Result result = co_await std::move(downloading);
  if (!result) co_return base::unexpected(std::move(result.error()));
  auto start = [recording = std::move(*result)](std::stop_token stop) mutable {
    recording.make_start(std::move(stop));
    if (const auto lines = first_lines(recording)) prepare_tower(*lines);
    return std::move(recording);
  };
  auto started = co_await base::async::offload(std::move(start));
  if (!started) co_return base::unexpected(data::archive::Error::parse_task("frames", std::string(started.error().text)));
  co_return std::move(*started);
}

}  // namespace

gui::Task<Message> Replay::download(std::shared_ptr<const Sources> sources, std::uint64_t instance) {
  const std::uint64_t number = ++download_;
  auto start = [sources = std::move(sources), path = session_path_](asio::any_io_executor executor) {
    data::archive::DownloadTask download = sources->download(std::move(executor), path);
    return base::channel::ProgressTask<std::uint32_t, Loaded>{std::move(download.progress),
                                                              load_replay(std::move(download.work))};
  };
  auto task = gui::task::progress(
      std::move(start),
      [instance, number](std::uint32_t percent) { return Message{Message::ReplayProgress{instance, number, percent}}; },
      [instance, number](Loaded result) {
        return Message{Message::ReplayLoaded{instance, number, std::move(result)}};
      });
  return gui::task::owned_by(job_, std::move(task));
}

void Replay::stop() {
  job_.abort();
  keyframes_job_.abort();
  stop_seek();
}

void Replay::clear() {
  buffer_ = data::buffer::ReplayBuffer{};
  keyframes_job_.abort();
  stop_seek();
}

void Replay::stop_seek() {
  seek_job_.abort();
  ++latest_seek_;
  seeking_ = false;
}

gui::Task<Message> Replay::load(Recording recording, std::uint64_t instance) {
  buffer_.load(std::move(recording));
  keyframes_job_.abort();
  stop_seek();
  keyframe_builds_ = 0;
  finished_logged_ = false;
  if (buffer_.frames().empty()) return {};
  return build_keyframes(instance);
}

gui::Task<Message> Replay::build_keyframes(std::uint64_t instance) {
  ++keyframe_builds_;
  auto task = gui::task::perform(base::async::offload(buffer_.recording().keyframe_job()),
                                 [instance, number = download_](auto keyframes) {
                                   return Message{Message::KeyframesBuilt{instance, number, std::move(keyframes)}};
                                 });
  return gui::task::owned_by(keyframes_job_, std::move(task));
}

std::optional<gui::Task<Message>> Replay::build_again(std::uint64_t instance) {
  if (keyframe_builds_ >= 2 || buffer_.frames().empty()) return std::nullopt;
  return build_keyframes(instance);
}

void Replay::take_keyframes(std::optional<std::vector<data::race_state::Keyframe>> keyframes) {
  if (keyframes) buffer_.recording().set_keyframes(std::move(*keyframes));
}

std::optional<std::vector<const KnownUpdate*>> Replay::tick() {
  if (buffer_.finished()) {
    if (!finished_logged_) CORVANE_DEBUG(TARGET, "replay mode finished");
    finished_logged_ = true;
    return std::nullopt;
  }
  finished_logged_ = false;
  buffer_.tick();
  return buffer_.due();
}

data::race_state::RaceState Replay::seek(base::time::UtcDateTime target) {
  stop_seek();
  buffer_.set_time(target);
  return buffer_.recording().seek(buffer_.cursor());
}

gui::Task<Message> Replay::seek_off_thread(base::time::UtcDateTime target, std::uint64_t instance) {
  stop_seek();
  buffer_.set_time(target);
  seeking_ = true;
  const std::uint64_t number = latest_seek_;
  const std::uint64_t count = buffer_.cursor();
  auto task = gui::task::perform(base::async::offload(buffer_.recording().seek_job(count)),
                                 [instance, download = download_, number](auto state) {
                                   return Message{Message::Sought{instance, download, number, std::move(state)}};
                                 });
  return gui::task::owned_by(seek_job_, std::move(task));
}

std::optional<data::race_state::RaceState> Replay::take_sought(Message::Sought sought) {
  if (!seeking_ || sought.download != download_ || sought.seek != latest_seek_) return std::nullopt;
  seeking_ = false;
  // A failed seek is made here. So is a stopped one, should its result come: a seek stops
  // only when its task is aborted.
  if (!sought.state || !*sought.state) {
    if (!sought.state) CORVANE_ERROR(TARGET, "failed to seek off the GUI thread: {}", sought.state.error().text);
    return buffer_.recording().seek(buffer_.cursor());
  }
  // The clock waited for the seek (the board ticks nothing meanwhile), so the state is the clock's.
  return std::move(**sought.state);
}

}  // namespace corvane::screen::dashboard
