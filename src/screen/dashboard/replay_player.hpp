#pragma once
// A replay of one archived session on the board: its download, the playback cursor over the
// recording it gave, and the tasks that build keyframes and seek on the blocking pool.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "data/race_state/race_state.hpp"
#include "data/replay/recording.hpp"
#include "data/replay/replay_buffer.hpp"
#include "gui/task.hpp"
#include "src/screen/dashboard/message.hpp"
#include "src/screen/dashboard/sources.hpp"

namespace corvane::screen::dashboard {

// The recording's keyframes are empty until the build that a load starts has handed them
// over. Seeks meanwhile start from the first frame, which for a long session is too long a
// merge for the GUI thread: they run on the blocking pool, a later one superseding an earlier.
class Replay {
 public:
  explicit Replay(std::string session_path) : session_path_(std::move(session_path)) {}
  Replay(Replay&&) = default;
  Replay& operator=(Replay&&) = delete;

  // The download of the session; a newer one makes the older one's messages stale.
  gui::Task<Message> download(std::shared_ptr<const Sources> sources, std::uint64_t instance);
  // Aborts the running download and keyframe build.
  void stop();
  // Forgets the loaded recording before a reload.
  void clear();
  // Takes over a downloaded recording; returns the task that builds its keyframes on the
  // blocking pool.
  gui::Task<Message> load(data::replay::Recording recording, std::uint64_t instance);
  // Takes the keyframes that the build of the latest load made; a stopped build made none.
  void take_keyframes(std::optional<std::vector<data::race_state::Keyframe>> keyframes);
  // After a failed build: the task that builds the keyframes again, once per load; none
  // after the second failure.
  std::optional<gui::Task<Message>> build_again(std::uint64_t instance);

  // Moves the clock on by one tick and returns the frames now due; nothing once the replay ended.
  std::optional<std::vector<const data::race_state::KnownUpdate*>> tick();
  // Moves the clock to `target` and returns the race state there: the nearest keyframe with
  // the frames after it applied.
  data::race_state::RaceState seek(base::time::UtcDateTime target);
  // Moves the clock to `target` and returns the task that makes the race state there from the
  // first frame on the blocking pool; its result supersedes any seek still running.
  gui::Task<Message> seek_off_thread(base::time::UtcDateTime target, std::uint64_t instance);
  // The state a seek off the GUI thread made; none when a later seek or load superseded it. A failed or stopped one is made
  // here instead.
  std::optional<data::race_state::RaceState> take_sought(Message::Sought sought);
  // Whether a seek off the GUI thread is awaited: the state shown is then stale, and the
  // clock waits for its result.
  bool seeking() const { return seeking_; }
  void forward(std::int64_t seconds) { buffer_.forward(seconds); }
  void rewind(std::int64_t seconds) { buffer_.rewind(seconds); }
  void set_paused(bool paused) { buffer_.paused = paused; }

  const data::buffer::ReplayBuffer& buffer() const { return buffer_; }
  const std::vector<data::race_state::Keyframe>& keyframes() const { return buffer_.recording().keyframes(); }
  const std::string& session_path() const { return session_path_; }
  // The number of the latest download.
  std::uint64_t download_number() const { return download_; }

 private:
  gui::Task<Message> build_keyframes(std::uint64_t instance);
  // Supersedes a seek that runs off the GUI thread.
  void stop_seek();

  data::buffer::ReplayBuffer buffer_;
  std::string session_path_;
  std::uint64_t download_ = 0;
  gui::task::AbortOnDrop job_;
  gui::task::AbortOnDrop keyframes_job_;
  int keyframe_builds_ = 0;  // of the latest load
  gui::task::AbortOnDrop seek_job_;
  // The number of the latest seek off the GUI thread.
  std::uint64_t latest_seek_ = 0;
  bool seeking_ = false;
  bool finished_logged_ = false;
};

}  // namespace corvane::screen::dashboard
