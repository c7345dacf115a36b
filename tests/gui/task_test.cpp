#include "gui/task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using gui::Task;

// Runs a task to its end on one thread and records its messages and window actions.
struct Runner {
  asio::io_context io;
  std::vector<std::string> messages;
  std::vector<std::string> actions;

  struct Recorder final : gui::Windows {
    std::vector<std::string>* log;
    void open(gui::window::Id id, const gui::window::Settings&) override { log->push_back("open " + std::to_string(id.value)); }
    void close(gui::window::Id id) override { log->push_back("close " + std::to_string(id.value)); }
    void focus(gui::window::Id) override { log->push_back("focus"); }
    void minimise(gui::window::Id) override { log->push_back("minimise"); }
    void toggle_maximise(gui::window::Id) override { log->push_back("maximise"); }
    void operate(gui::window::Id, gui::Operation&) override { log->push_back("operate"); }
    void exit() override { log->push_back("exit"); }
  } recorder;

  gui::TaskContext<std::string> context() {
    recorder.log = &actions;
    return {io.get_executor(), [this](std::string m) { messages.push_back(std::move(m)); },
            [this](std::function<void(gui::Windows&)> a) { a(recorder); }};
  }
  void start(const Task<std::string>& task) {
    asio::co_spawn(io, task.run(context()), asio::detached);
  }
  void operator()(const Task<std::string>& task) {
    start(task);
    io.run();
  }
};

asio::awaitable<int> after(int ms, int value) {
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
  co_await t.async_wait(asio::use_awaitable);
  co_return value;
}

Task<std::string> later(int ms, std::string text) {
  return gui::task::perform(after(ms, 0), [text](int) { return text; });
}

TEST(Task, PerformBatchChainAndMap) {
  Runner run;
  // The batch runs side by side (the slower one ends last); the chain waits for all of it.
  auto t = Task<std::string>::batch({later(30, "slow"), later(1, "fast")}).then(later(0, "after"));
  auto mapped = gui::task::perform(after(0, 7), [](int v) { return v * 2; }).map([](int v) { return std::to_string(v); });
  run(Task<std::string>::batch({std::move(t), std::move(mapped)}));
  // The mapped task and the batch's fast part race each other; the chain's order is fixed.
  auto chain = run.messages;
  std::erase(chain, "14");
  EXPECT_EQ(run.messages.size(), 4u);
  EXPECT_EQ(chain, (std::vector<std::string>{"fast", "slow", "after"}));
  EXPECT_TRUE(Task<std::string>{}.is_none());
}

TEST(Task, WindowActionsKeepTheirOrderWithMessages) {
  Runner run;
  auto [id, open] = gui::window::open<std::string>({});
  auto [id2, open2] = gui::window::open<std::string>({});
  EXPECT_NE(id, id2);  // ids come at once, before anything runs
  run(std::move(open).then(later(0, "opened")).then(gui::window::minimise<std::string>(id)).then(gui::task::exit<std::string>()));
  EXPECT_EQ(run.actions, (std::vector<std::string>{"open " + std::to_string(id.value), "minimise", "exit"}));
  EXPECT_EQ(run.messages, std::vector<std::string>{"opened"});
}

TEST(Task, ActionRunsAnOperationOnItsWindowWithoutAMessage) {
  Runner run;
  gui::Operation operation;
  run(gui::task::act<std::string>([&](gui::Windows& windows) { windows.operate(gui::window::Id{1}, operation); })
          .then(later(0, "after")));
  EXPECT_EQ(run.actions, std::vector<std::string>{"operate"});
  EXPECT_EQ(run.messages, std::vector<std::string>{"after"});
}

// The job logs each completed send; the drain logs each delivered item.
struct Log {
  std::vector<std::string> entries;
  std::vector<bool> sent;
};

// The progress task whose work is `work(sender)`, with one buffered item, as the program's
// jobs make theirs.
template <class Work>
auto progress_job(Work work) {
  return [work](asio::any_io_executor executor) {
    return base::channel::progress_task<int>(std::move(executor), work);
  };
}

asio::awaitable<int> send_five(std::shared_ptr<Log> log, base::channel::Sender<int> tx) {
  int delivered = 0;
  for (int i = 0; i < 5; ++i) {
    const bool ok = co_await tx.send(i);
    log->sent.push_back(ok);
    log->entries.push_back("sent " + std::to_string(i));
    delivered += ok;
  }
  co_return delivered;
}

TEST(Task, ProgressItemsComeInOrderBeforeTheResult) {
  Runner run;
  auto log = std::make_shared<Log>();
  auto job = progress_job([log](base::channel::Sender<int> tx) { return send_five(log, std::move(tx)); });
  run(gui::task::progress(
      job,
      [log](int i) {
        log->entries.push_back("got " + std::to_string(i));
        return "item " + std::to_string(i);
      },
      [](int n) { return "done " + std::to_string(n); }));
  EXPECT_EQ(run.messages, (std::vector<std::string>{"item 0", "item 1", "item 2", "item 3", "item 4", "done 5"}));
  // Back-pressure: with one slot, send k cannot complete before item k-2 was taken.
  auto at = [&](const std::string& e) { return std::find(log->entries.begin(), log->entries.end(), e) - log->entries.begin(); };
  for (int k = 2; k < 5; ++k) EXPECT_GT(at("sent " + std::to_string(k)), at("got " + std::to_string(k - 2))) << k;
}

// Sends its first item, does its work on another pool thread, sends its last item and ends.
asio::awaitable<int> send_around_work(base::channel::Sender<int> tx, asio::thread_pool& work) {
  co_await tx.send(0);
  co_await asio::post(work, asio::use_awaitable);
  co_await tx.send(100);
  co_return 7;
}

TEST(Task, ProgressTasksOnAThreadPoolAlwaysEnd) {
  // The runtime runs tasks on a pool of threads: the job and the drain of its items end
  // there too, whichever thread each resumes on, and every result arrives.
  constexpr int TASKS = 400;
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0, items = 0;
  asio::thread_pool pool(4), work(2);
  auto job = progress_job([&work](base::channel::Sender<int> tx) { return send_around_work(std::move(tx), work); });
  const auto task = gui::task::progress(job, [](int) { return 0; }, [](int n) { return n; });
  gui::TaskContext<int> ctx{pool.get_executor(),
                            [&](int m) {
                              std::lock_guard lock(mutex);
                              (m == 7 ? done : items) += 1;
                              changed.notify_all();
                            },
                            [](std::function<void(gui::Windows&)>) {}};
  for (int i = 0; i < TASKS; ++i) asio::co_spawn(pool, task.run(ctx), asio::detached);
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return done == TASKS; }))
      << done << " of " << TASKS << " tasks ended";
  EXPECT_EQ(items, 2 * done);
  lock.unlock();
  pool.stop();
  pool.join();
  work.join();
}

asio::awaitable<int> at_once(int value) { co_return value; }

TEST(Task, BatchesOfShortPartsOnAThreadPoolAllEnd) {
  // Parts that end at once, on whichever thread starts them: often while their batch is
  // still being launched. Batches of one to six, chained three deep, then a wait that only
  // an abort ends, run as abortable tasks on a pool of four threads, as the runtime runs
  // them: every part's message arrives, and once aborted every task ends, many times over.
  // A batch that left its cancellation handler in the task's slot after the task had moved
  // on would take the abort meant for the wait.
  constexpr int TASKS = 3000;
  std::mutex mutex;
  std::condition_variable changed;
  long sum = 0, expected = 0;
  int ended = 0;
  asio::thread_pool pool(4);
  gui::TaskContext<int> ctx{pool.get_executor(),
                            [&](int m) {
                              std::lock_guard lock(mutex);
                              sum += m;
                              changed.notify_all();
                            },
                            [](std::function<void(gui::Windows&)>) {}};
  const auto batch = [&](int size) {
    std::vector<Task<int>> parts;
    for (int i = 1; i <= size; ++i) {
      parts.push_back(gui::task::perform(at_once(i), [](int v) { return v; }));
      expected += i;
    }
    return Task<int>::batch(std::move(parts));
  };
  std::vector<Task<int>> tasks;
  std::vector<gui::task::Handle> handles;
  for (int t = 0; t < TASKS; ++t) {
    auto chained = batch(1 + t % 6).then(batch(1 + (t + 2) % 6)).then(batch(1 + (t + 4) % 6));
    auto wait = gui::task::perform(after(3'600'000, 0), [](int v) { return v; });
    auto [task, handle] = gui::task::abortable(std::move(chained).then(std::move(wait)));
    tasks.push_back(std::move(task));
    handles.push_back(std::move(handle));
  }
  for (const auto& task : tasks)
    asio::co_spawn(pool, task.run(ctx), [&](std::exception_ptr) {
      std::lock_guard lock(mutex);
      ++ended;
      changed.notify_all();
    });
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return sum == expected; }))
      << sum << " of " << expected;
  lock.unlock();
  for (const auto& handle : handles) handle.abort();
  lock.lock();
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return ended == TASKS; }))
      << ended << " of " << TASKS << " tasks ended";
  lock.unlock();
  pool.stop();
  pool.join();
}

asio::awaitable<int> send_forever(std::shared_ptr<Log> log, base::channel::Sender<int> tx) {
  for (int i = 0;; ++i) {
    const bool ok = co_await tx.send(i);
    log->sent.push_back(ok);
    if (!ok) co_return i;
  }
}

TEST(Task, AbortStopsTheTaskAndDropsItsMessages) {
  Runner run;
  auto log = std::make_shared<Log>();
  auto job = progress_job([log](base::channel::Sender<int> tx) { return send_forever(log, std::move(tx)); });
  auto [task, handle] = gui::task::abortable(
      gui::task::progress(job, [](int i) { return std::to_string(i); }, [](int) { return std::string("done"); }));
  run.start(task);
  run.io.run_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(run.messages.empty());
  handle.abort();
  const auto seen = run.messages.size();
  run.io.restart();
  run.io.run_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(run.io.stopped());  // the endless job is over
  EXPECT_EQ(run.messages.size(), seen);

  // Aborted before it starts, a task does nothing.
  Runner second;
  auto [never, h] = gui::task::abortable(later(0, "never"));
  h.abort();
  second(never);
  EXPECT_TRUE(second.messages.empty());
}

TEST(Task, AbortedAsItStartsATaskEndsAndNothingEscapes) {
  // The abort comes while the task is being set up, before its coroutine first runs: the
  // cancellation then reached the job's coroutine before it started, and the spawn threw
  // out of the executor's run (on the program's pool, the end of the program).
  Runner run;
  gui::task::Handle handle;
  bool started = false;
  auto aborts_itself = Task<std::string>::from_job([&](gui::TaskContext<std::string> ctx) {
    handle.abort();
    return [](bool& started, gui::TaskContext<std::string> ctx) -> asio::awaitable<void> {
      started = true;
      ctx.emit("ran");
      co_return;
    }(started, std::move(ctx));
  });
  auto [task, h] = gui::task::abortable(std::move(aborts_itself));
  handle = h;
  EXPECT_NO_THROW(run(task));
  EXPECT_FALSE(started);
  EXPECT_TRUE(run.messages.empty());
}

TEST(Task, AnOwnedTaskEndsWithItsOwnerOrWhenReplaced) {
  // Dropped while the task waits: nothing arrives.
  {
    Runner run;
    auto owner = std::make_unique<gui::task::AbortOnDrop>();
    run.start(gui::task::owned_by(*owner, later(10, "late")));
    run.io.run_for(std::chrono::milliseconds(2));
    owner.reset();
    run.io.restart();
    run.io.run();
    EXPECT_TRUE(run.messages.empty());
  }
  // Replaced: the first is aborted, the second runs; moving the owner keeps it alive.
  {
    Runner run;
    gui::task::AbortOnDrop owner;
    auto first = gui::task::owned_by(owner, later(5, "first"));
    auto second = gui::task::owned_by(owner, later(5, "second"));
    gui::task::AbortOnDrop moved = std::move(owner);
    run.start(first);
    run(second);
    EXPECT_EQ(run.messages, std::vector<std::string>{"second"});
  }
}

TEST(Task, IconNeedsFourBytesPerPixel) {
  EXPECT_TRUE(gui::window::icon_from_rgba(std::vector<std::uint8_t>(16), 2, 2));
  EXPECT_FALSE(gui::window::icon_from_rgba(std::vector<std::uint8_t>(15), 2, 2));
  EXPECT_FALSE(gui::window::icon_from_rgba(std::vector<std::uint8_t>(16), 4, 2));
  EXPECT_FALSE(gui::window::icon_from_rgba({}, 0, 0));
}

// Only what the window system is given is kept: a large picture is shrunk by a whole
// factor, each pixel the average of its block; one that fits is kept as it is.
TEST(Task, IconLargerThanTheWindowSystemShowsIsShrunk) {
  struct Case {
    std::uint32_t width, height, kept_width, kept_height;
  };
  for (const Case c : {Case{256, 100, 256, 100}, Case{512, 512, 256, 256}, Case{950, 950, 237, 237}, Case{1000, 4, 250, 1}}) {
    std::vector<std::uint8_t> rgba(std::size_t(c.width) * c.height * 4);
    // Columns alternate 0 and 200 in every channel: a block averages to 100.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i / 4) % 2 ? 200 : 0;
    const auto icon = gui::window::icon_from_rgba(std::move(rgba), c.width, c.height);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, c.kept_width) << c.width;
    EXPECT_EQ(icon->height, c.kept_height) << c.width;
    ASSERT_EQ(icon->rgba.size(), std::size_t(c.kept_width) * c.kept_height * 4);
    if (c.kept_width != c.width) {
      EXPECT_EQ(icon->rgba.front(), 100) << c.width;
      EXPECT_EQ(icon->rgba.back(), 100) << c.width;
    }
  }
}

}  // namespace
