#pragma once
// A replay of one archived session: its download, the replay buffer with the keyframes built
// over its frames, playback and seeking.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "data/buffer/replay_buffer.hpp"
#include "data/race_state/race_state.hpp"
#include "data/race_state/timeline.hpp"
#include "gui/task.hpp"
#include "src/screen/dashboard/message.hpp"
#include "src/screen/dashboard/sources.hpp"

namespace corvane::screen::dashboard {

// `keyframes` index the buffer's frames and are empty until a download loaded.
class Replay {
 public:
  explicit Replay(std::string session_path) : session_path_(std::move(session_path)) {}

  // The download of the session; a newer one makes the older one's messages stale.
  gui::Task<Message> download(std::shared_ptr<const Sources> sources, std::uint64_t instance);
  // Aborts the running download.
  void stop() { job_.abort(); }
  // Forgets the loaded frames before a reload.
  void clear();
  // Takes over a download whose buffer and keyframes were made off the GUI thread.
  void load(LoadedReplay loaded);

  // Moves the clock on by one tick and returns the frames now due; nothing once the replay ended.
  std::optional<std::vector<const data::race_state::KnownUpdate*>> tick();
  // Moves the clock to `target` and returns the race state there: the nearest keyframe with
  // the frames after it applied.
  data::race_state::RaceState seek(base::time::UtcDateTime target);
  void forward(std::int64_t seconds) { buffer_.forward(seconds); }
  void rewind(std::int64_t seconds) { buffer_.rewind(seconds); }
  void set_paused(bool paused) { buffer_.paused = paused; }

  const data::buffer::ReplayBuffer& buffer() const { return buffer_; }
  const std::string& session_path() const { return session_path_; }
  // The number of the latest download.
  std::uint64_t download_number() const { return download_; }

 private:
  data::buffer::ReplayBuffer buffer_;
  std::vector<data::race_state::Keyframe> keyframes_;
  std::string session_path_;
  std::uint64_t download_ = 0;
  gui::task::AbortOnDrop job_;
  bool finished_logged_ = false;
};

}  // namespace corvane::screen::dashboard
