#pragma once
// Reading a stream file into frames, while it arrives or given whole: runs of whole lines
// are read on the blocking pool as they come in, and by the caller at the end.

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "data/race_state/known_update.hpp"

namespace data::json_stream {

class Feed {
 public:
  explicit Feed(race_state::Topic topic);
  // Runs not started yet are dropped; those being read end on their own.
  ~Feed();
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  // Takes the next text of the stream file; it may end anywhere, even inside a line.
  void push(std::string text);
  // The frames of all the text taken, in line order, with the log events that `parse`
  // names; reads the runs no thread has started and waits for those in progress. Called
  // once, from a job of the blocking pool or any thread that may block. Once `stop` is
  // asked for, the runs not started are dropped and the result is empty.
  std::vector<race_state::KnownUpdate> finish(std::stop_token stop = {});
  // The same frames as the lists of the runs they were read in, in line order, each run's
  // list as it was made: no list of them all is made beside them. Runs without frames are
  // left out.
  std::vector<std::vector<race_state::KnownUpdate>> finish_runs(std::stop_token stop = {});

 private:
  struct Run;
  struct Shared;
  void hand_out(std::shared_ptr<Run> run);

  std::string pending_;  // text after the last run, not yet long enough to hand out
  std::size_t last_break_ = std::string::npos;  // of `pending_`'s last line feed
  std::vector<std::shared_ptr<Run>> runs_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace data::json_stream
