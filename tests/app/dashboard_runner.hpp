#pragma once
// Runs a dashboard's tasks on the toolkit's task executor, as the program does, and hands
// their messages to the thread that calls `take`: that thread plays the GUI thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gui/runtime.hpp"
#include "src/screen/dashboard/dashboard.hpp"

namespace dashboard_test {

class TaskRunner {
 public:
  using Message = corvane::screen::dashboard::Message;

  TaskRunner()
      : signal_(std::make_shared<Signal>()),
        inbox_(std::make_shared<gui::Inbox<Message>>([signal = signal_] { signal->ring(); })) {}

  void spawn(gui::Task<Message> task) {
    if (task.is_none()) return;
    auto inbox = inbox_;
    // Window actions (closing or focusing extra windows) have no windows to act on here.
    gui::TaskContext<Message> ctx{gui::task_executor(), [inbox](Message m) { inbox->push(std::move(m)); },
                                  [](std::function<void(gui::Windows&)>) {}};
    gui::runtime::detail::spawn(gui::task_executor(), task.run(std::move(ctx)));
  }

  // The messages that arrived, in order; waits up to `limit` for the first when none has
  // (with no limit, not at all).
  std::vector<Message> take(std::chrono::milliseconds limit) {
    signal_->wait(limit);
    std::vector<Message> out;
    for (auto& item : inbox_->take())
      if (auto* m = std::get_if<Message>(&item)) out.push_back(std::move(*m));
    return out;
  }

 private:
  struct Signal {
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t rung = 0, seen = 0;

    void ring() {
      {
        std::lock_guard lock(mutex);
        ++rung;
      }
      cv.notify_all();
    }
    void wait(std::chrono::milliseconds limit) {
      std::unique_lock lock(mutex);
      // No limit only looks: a timed wait of nothing still gives the processor away, for
      // a tenth of a millisecond or more on a busy machine.
      if (limit.count() > 0) cv.wait_for(lock, limit, [&] { return rung != seen; });
      seen = rung;
    }
  };

  std::shared_ptr<Signal> signal_;
  std::shared_ptr<gui::Inbox<Message>> inbox_;
};

}  // namespace dashboard_test
