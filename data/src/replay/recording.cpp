#include "data/replay/recording.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>

namespace data::replay {

namespace {

using base::time::UtcDateTime;
using Frames = std::vector<KnownUpdate>;

constexpr auto KEYFRAME_STEP = std::chrono::seconds(30);

// The number of leading frames of a time-ordered list that are earlier than `time`, or
// at it too when `with_equal`. Searched from the front in growing steps, so that a short run
// costs a few comparisons however long the list: lists whose frames take turns make many.
std::size_t leading(std::span<const KnownUpdate> frames, const UtcDateTime& time, bool with_equal) {
  const auto before = [&](const KnownUpdate& f) {
    return f.timestamp < time || (with_equal && !(time < f.timestamp));
  };
  std::size_t known = 0;  // the frames known to come before
  std::size_t step = 1;
  while (known + step <= frames.size() && before(frames[known + step - 1])) {
    known += step;
    step *= 2;
  }
  const auto end = frames.begin() + static_cast<std::ptrdiff_t>(std::min(known + step, frames.size()));
  return static_cast<std::size_t>(
      std::partition_point(frames.begin() + static_cast<std::ptrdiff_t>(known), end, before) - frames.begin());
}

// Runs of one topic, each in time order, that follow on from each other: the join takes
// their frames in this order, and frees each run as soon as it is used up.
struct Chain {
  std::vector<Frames> runs;
  std::size_t run = 0;
  std::size_t at = 0;

  bool done() const { return run == runs.size(); }
  const KnownUpdate& next() const { return runs[run][at]; }
  std::span<KnownUpdate> rest_of_run() { return std::span<KnownUpdate>(runs[run]).subspan(at); }
  void pass(std::size_t count) {
    at += count;
    if (at < runs[run].size()) return;
    runs[run] = Frames();
    ++run;
    at = 0;
  }
};

// Puts each run in order with a stable sort of its own frames (a topic is nearly always read
// in order; a compressed line past midnight is not), and starts a new chain wherever a run
// begins before the run read before it ends. The chains come in the order of the topics
// and runs they hold, and the total number of frames is added to `total`.
std::vector<Chain> chains_of(std::vector<Recording::Runs> topics, std::size_t& total) {
  std::vector<Chain> chains;
  for (Recording::Runs& runs : topics) {
    bool open = false;  // whether the last chain holds this topic's runs
    for (Frames& run : runs) {
      if (run.empty()) continue;
      total += run.size();
      if (!std::is_sorted(run.begin(), run.end(), race_state::earlier)) race_state::sort_in_order(run);
      if (!open || race_state::earlier(run.front(), chains.back().runs.back().back())) chains.emplace_back();
      open = true;
      chains.back().runs.push_back(std::move(run));
    }
  }
  return chains;
}

// One stable merge of the chains, earlier chains first among equal times, which is what one
// stable sort of all the frames, the topics and their runs end to end, gives. Each frame is
// moved once, the frames of one run that come before every other chain's next frame
// together, and no list of a whole topic is made: the runs' lists and the joined list are
// all that exist while it runs. A single run in order is the list itself.
Frames join_in_order(std::vector<Recording::Runs> topics) {
  std::size_t total = 0;
  std::vector<Chain> chains = chains_of(std::move(topics), total);
  if (chains.empty()) return {};
  if (chains.size() == 1 && chains.front().runs.size() == 1) return std::move(chains.front().runs.front());
  Frames joined;
  joined.reserve(total);
  // A chain goes before another when its next frame is earlier, or as early and it came first.
  const auto after = [&](std::size_t a, std::size_t b) {
    const auto& ta = chains[a].next().timestamp;
    const auto& tb = chains[b].next().timestamp;
    return tb < ta || (!(ta < tb) && b < a);
  };
  std::vector<std::size_t> heads(chains.size());  // a heap of the chains with frames left, the first on top
  for (std::size_t i = 0; i < chains.size(); ++i) heads[i] = i;
  std::make_heap(heads.begin(), heads.end(), after);
  while (!heads.empty()) {
    std::pop_heap(heads.begin(), heads.end(), after);
    const std::size_t first = heads.back();
    heads.pop_back();
    Chain& chain = chains[first];
    const std::span<KnownUpdate> rest = chain.rest_of_run();
    std::size_t count = rest.size();
    if (!heads.empty()) {
      // Up to the next chain's next frame; its equals too when this chain came first.
      const std::size_t second = heads.front();
      count = leading(rest, chains[second].next().timestamp, first < second);
    }
    joined.insert(joined.end(), std::make_move_iterator(rest.begin()),
                  std::make_move_iterator(rest.begin() + static_cast<std::ptrdiff_t>(count)));
    chain.pass(count);
    if (!chain.done()) {
      heads.push_back(first);
      std::push_heap(heads.begin(), heads.end(), after);
    }
  }
  return joined;
}

std::vector<Recording::Runs> one_run(Frames frames) {
  std::vector<Recording::Runs> topics(1);
  topics.front().push_back(std::move(frames));
  return topics;
}

std::optional<UtcDateTime> start_time(const std::vector<KnownUpdate>& frames) {
  if (frames.empty()) return std::nullopt;
  for (const auto& frame : frames) {
    if (frame.topic != race_state::Topic::SessionInfo) continue;
    const bool started = frame.data.read([](const nlohmann::json& data) {
      if (!data.is_object()) return false;
      const auto status = data.find("SessionStatus");
      return status != data.end() && status->is_string() &&
             status->get_ref<const std::string&>() == "Started";
    });
    if (started) return frame.timestamp;
  }
  return frames.front().timestamp;
}

}  // namespace

Recording::Recording(std::vector<Runs> topics) {
  Frames frames = join_in_order(std::move(topics));
  start_time_ = replay::start_time(frames);
  frames_ = std::make_shared<const Frames>(std::move(frames));
}

Recording::Recording(std::vector<KnownUpdate> frames) : Recording(one_run(std::move(frames))) {}

std::span<const KnownUpdate> Recording::frames() const {
  if (!frames_) return {};
  return *frames_;
}

void Recording::make_start(std::stop_token stop) {
  if (!start_time_) return;
  const std::uint64_t count = race_state::later_than(frames(), *start_time_);
  auto state = race_state::timeline::seek({}, frames(), count, std::move(stop));
  if (!state) return;
  start_ = std::move(*state);
  start_count_ = count;
}

RaceState Recording::take_start() {
  RaceState start = start_ ? std::move(*start_) : RaceState{};
  start_.reset();
  return start;
}

Recording::KeyframeJob Recording::keyframe_job() const {
  return [frames = frames_](std::stop_token stop) -> std::optional<std::vector<Keyframe>> {
    const auto step = base::time::Duration::from_chrono(std::chrono::nanoseconds(KEYFRAME_STEP));
    if (!frames) return std::vector<Keyframe>{};
    return race_state::timeline::build(*frames, step, std::move(stop));
  };
}

RaceState Recording::seek(std::uint64_t count) const {
  // Never stopped: the GUI thread's seek runs to its end.
  return *race_state::timeline::seek(keyframes_, frames(), count);
}

Recording::SeekJob Recording::seek_job(std::uint64_t count) const {
  return [frames = frames_, count](std::stop_token stop) -> std::optional<RaceState> {
    if (!frames) return RaceState{};
    return race_state::timeline::seek({}, *frames, count, std::move(stop));
  };
}

}  // namespace data::replay
