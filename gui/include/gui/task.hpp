#pragma once
// Tasks: work that the runtime runs off the GUI thread and whose results come back as
// messages: none, perform, ordered batch, chain, progress jobs, abortable handles, window
// actions, widget operations and exit.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "gui/event.hpp"
#include "gui/operation.hpp"
#include "gui/window.hpp"

namespace gui {

// What a task may do to the windows; the runtime carries it out on the GUI thread.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual void open(window::Id id, const window::Settings& settings) = 0;
  virtual void close(window::Id id) = 0;
  virtual void focus(window::Id id) = 0;
  virtual void minimise(window::Id id) = 0;
  virtual void toggle_maximise(window::Id id) = 0;
  virtual void operate(window::Id id, Operation& operation) = 0;
  virtual void exit() = 0;
};

// Where a running task sends its messages and window actions. Both go through one queue to
// the GUI thread, so they arrive in the order the task made them; both are thread-safe.
template <class Message>
struct TaskContext {
  boost::asio::any_io_executor executor;
  std::function<void(Message)> emit;
  std::function<void(std::function<void(Windows&)>)> act;
};

namespace task::detail {
// Runs the jobs at once, started in order, and returns when all have ended.
boost::asio::awaitable<void> join(boost::asio::any_io_executor executor, std::vector<boost::asio::awaitable<void>> jobs);
// Runs a progress job and the drain of its items, on one strand of `executor`, until the job
// has ended.
boost::asio::awaitable<void> race(boost::asio::any_io_executor executor, boost::asio::awaitable<void> job,
                                  boost::asio::awaitable<void> drain);
// Hands a window action to the GUI thread and ends once it has run there.
boost::asio::awaitable<void> act_job(std::function<void(Windows&)> action,
                                     std::function<void(std::function<void(Windows&)>)> act);

struct AbortState;
std::shared_ptr<AbortState> make_abort_state();
bool is_aborted(const AbortState& state);
void abort(AbortState& state);
// Runs `make(strand)` on a strand of `executor` so that an abort can cancel it there.
boost::asio::awaitable<void> run_abortable(std::shared_ptr<AbortState> state, boost::asio::any_io_executor executor,
                                           std::function<boost::asio::awaitable<void>(boost::asio::any_io_executor)> make);
}  // namespace task::detail

template <class Message>
class Task {
 public:
  using Job = std::function<boost::asio::awaitable<void>(TaskContext<Message>)>;

  Task() = default;
  static Task from_job(Job job) {
    Task t;
    t.jobs_.push_back(std::move(job));
    return t;
  }

  // The tasks run side by side, started in the order given.
  static Task batch(std::vector<Task> tasks) {
    Task t;
    for (Task& each : tasks)
      for (Job& j : each.jobs_) t.jobs_.push_back(std::move(j));
    return t;
  }

  // Runs `next` once every part of this task has ended.
  Task then(Task next) && {
    if (jobs_.empty()) return next;
    return from_job([first = std::move(*this), next = std::move(next)](TaskContext<Message> ctx) {
      return chained(first, next, std::move(ctx));
    });
  }

  template <class F, class B = std::invoke_result_t<F, Message>>
  Task<B> map(F f) && {
    Task<B> out;
    for (Job& j : jobs_) {
      out = Task<B>::batch({std::move(out), Task<B>::from_job([j = std::move(j), f](TaskContext<B> ctx) {
                              auto emit = std::move(ctx.emit);
                              return j(TaskContext<Message>{ctx.executor, [emit, f](Message m) { emit(f(std::move(m))); },
                                                            std::move(ctx.act)});
                            })});
    }
    return out;
  }

  bool is_none() const { return jobs_.empty(); }

  // All parts at once, ending when the last has ended.
  boost::asio::awaitable<void> run(TaskContext<Message> ctx) const {
    std::vector<boost::asio::awaitable<void>> running;
    running.reserve(jobs_.size());
    for (const Job& j : jobs_) running.push_back(j(ctx));
    return task::detail::join(ctx.executor, std::move(running));
  }

 private:
  static boost::asio::awaitable<void> chained(Task first, Task next, TaskContext<Message> ctx) {
    // Named awaitables: g++ 12 destroys temporaries inside a co_await expression twice.
    auto running_first = first.run(ctx);
    co_await std::move(running_first);
    auto running_next = next.run(std::move(ctx));
    co_await std::move(running_next);
  }

  std::vector<Job> jobs_;
};

namespace task {

namespace detail {
template <class T, class F, class Message>
boost::asio::awaitable<void> perform_job(std::shared_ptr<std::optional<boost::asio::awaitable<T>>> work, F f,
                                         TaskContext<Message> ctx) {
  if (!*work) co_return;  // a task runs once
  boost::asio::awaitable<T> a = std::move(**work);
  work->reset();
  if constexpr (std::is_void_v<T>) {
    co_await std::move(a);
    ctx.emit(f());
  } else {
    T value = co_await std::move(a);
    ctx.emit(f(std::move(value)));
  }
}
}  // namespace detail

template <class T, class F>
struct PerformResult {
  using type = std::invoke_result_t<F, T>;
};
template <class F>
struct PerformResult<void, F> {
  using type = std::invoke_result_t<F>;
};

// Runs the coroutine and turns its result into a message.
template <class T, class F, class Message = typename PerformResult<T, F>::type>
Task<Message> perform(boost::asio::awaitable<T> work, F f) {
  auto shared = std::make_shared<std::optional<boost::asio::awaitable<T>>>(std::move(work));
  return Task<Message>::from_job([shared, f](TaskContext<Message> ctx) {
    return detail::perform_job<T, F, Message>(shared, f, std::move(ctx));
  });
}

namespace detail {
template <class R>
boost::asio::awaitable<void> produce(boost::asio::awaitable<R> work, std::shared_ptr<std::optional<R>> result) {
  *result = co_await std::move(work);
}

template <class Item, class OnItem, class Message>
boost::asio::awaitable<void> drain(base::channel::Receiver<Item>* receiver, OnItem on_item,
                                   std::function<void(Message)> emit) {
  while (auto item = co_await receiver->receive()) emit(on_item(std::move(*item)));
}

template <class Job, class Start, class OnItem, class OnDone, class Message>
boost::asio::awaitable<void> progress_job(std::shared_ptr<Start> start, OnItem on_item, OnDone on_done,
                                          TaskContext<Message> ctx) {
  using Item = typename Job::item_type;
  using R = typename Job::result_type;
  Job job = (*start)(ctx.executor);
  auto result = std::make_shared<std::optional<R>>();
  auto producing = produce<R>(std::move(job.work), result);
  auto draining = drain<Item, OnItem, Message>(&job.progress, on_item, ctx.emit);
  auto both = race(ctx.executor, std::move(producing), std::move(draining));
  co_await std::move(both);
  // Items still buffered when the job ended come before its result.
  while (auto item = job.progress.try_receive()) ctx.emit(on_item(std::move(*item)));
  if (*result) ctx.emit(on_done(std::move(**result)));
}
}  // namespace detail

// A job that reports progress: `start(executor)` makes it (a `base::channel::ProgressTask`,
// whose channel bound is the job's own) each time the task runs. Each item becomes
// `on_item(item)`, the result `on_done(result)` after the last item. Once the task is
// aborted the job's sends drop their items and return false.
template <class Start, class OnItem, class OnDone,
          class Job = std::invoke_result_t<Start&, boost::asio::any_io_executor>,
          class Message = std::invoke_result_t<OnItem, typename Job::item_type>>
Task<Message> progress(Start start, OnItem on_item, OnDone on_done) {
  auto shared = std::make_shared<Start>(std::move(start));
  return Task<Message>::from_job([shared, on_item, on_done](TaskContext<Message> ctx) {
    return detail::progress_job<Job, Start, OnItem, OnDone, Message>(shared, on_item, on_done, std::move(ctx));
  });
}

// Stops a task made by `abortable`: it is cancelled where it waits, and any message or
// window action it makes after `abort` is dropped.
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<detail::AbortState> state) : state_(std::move(state)) {}
  void abort() const {
    if (state_) detail::abort(*state_);
  }

 private:
  std::shared_ptr<detail::AbortState> state_;
};

// The handle of a task its holder started: the task ends with the holder (a screen's state),
// or when another takes its place. A message the task sent just before is still on its way.
class AbortOnDrop {
 public:
  AbortOnDrop() = default;
  explicit AbortOnDrop(Handle handle) : handle_(std::move(handle)) {}
  AbortOnDrop(AbortOnDrop&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  AbortOnDrop& operator=(AbortOnDrop&& other) noexcept {
    if (this != &other) std::exchange(handle_, std::exchange(other.handle_, {})).abort();
    return *this;
  }
  AbortOnDrop(const AbortOnDrop&) = delete;
  AbortOnDrop& operator=(const AbortOnDrop&) = delete;
  ~AbortOnDrop() { handle_.abort(); }

  void abort() { std::exchange(handle_, {}).abort(); }

 private:
  Handle handle_;
};

// The task, and a handle that aborts it (also before it starts).
template <class Message>
std::pair<Task<Message>, Handle> abortable(Task<Message> task) {
  auto state = detail::make_abort_state();
  auto job = [task = std::move(task), state](TaskContext<Message> ctx) {
    return detail::run_abortable(state, ctx.executor, [task, state, ctx](boost::asio::any_io_executor strand) {
      const auto emit = ctx.emit;
      const auto act = ctx.act;
      return task.run(TaskContext<Message>{
          strand, [state, emit](Message m) { if (!detail::is_aborted(*state)) emit(std::move(m)); },
          [state, act](std::function<void(Windows&)> a) { if (!detail::is_aborted(*state)) act(std::move(a)); }});
    });
  };
  return {Task<Message>::from_job(std::move(job)), Handle(state)};
}

// The task made abortable, its handle held by `owner`: the task `owner` held before is aborted.
template <class Message>
Task<Message> owned_by(AbortOnDrop& owner, Task<Message> task) {
  auto [abortable_task, handle] = abortable(std::move(task));
  owner = AbortOnDrop(std::move(handle));
  return std::move(abortable_task);
}

// A window action as a task that makes no message.
template <class Message>
Task<Message> act(std::function<void(Windows&)> action) {
  return Task<Message>::from_job([action](TaskContext<Message> ctx) { return detail::act_job(action, std::move(ctx.act)); });
}

// Ends the application: every window closes.
template <class Message>
Task<Message> exit() {
  return act<Message>([](Windows& w) { w.exit(); });
}

}  // namespace task

namespace window {
// Opens a window: its id at once, and the task that opens it.
template <class Message>
std::pair<Id, Task<Message>> open(Settings settings) {
  const Id id = unique_id();
  return {id, task::act<Message>([id, settings](Windows& w) { w.open(id, settings); })};
}
template <class Message>
Task<Message> close(Id id) {
  return task::act<Message>([id](Windows& w) { w.close(id); });
}
template <class Message>
Task<Message> focus(Id id) {
  return task::act<Message>([id](Windows& w) { w.focus(id); });
}
template <class Message>
Task<Message> minimise(Id id) {
  return task::act<Message>([id](Windows& w) { w.minimise(id); });
}
template <class Message>
Task<Message> toggle_maximise(Id id) {
  return task::act<Message>([id](Windows& w) { w.toggle_maximise(id); });
}
}  // namespace window

}  // namespace gui
