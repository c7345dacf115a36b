#include "gui/task.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>

#include "base/join.hpp"
#include "image_decode.hpp"

namespace gui {

namespace window {
Id unique_id() {
  static std::atomic<std::uint64_t> next{1};
  return Id{next.fetch_add(1)};
}

namespace {

// Window systems show icons small and copy them into every window's properties: a larger
// picture is kept shrunk to this many pixels a side, not whole.
constexpr std::uint32_t MAX_ICON_SIDE = 256;

// Shrinks by whole factors, each pixel the average of its block, to at most MAX_ICON_SIDE a side.
Icon shrunk(Icon icon) {
  const std::uint32_t factor = (std::max(icon.width, icon.height) + MAX_ICON_SIDE - 1) / MAX_ICON_SIDE;
  if (factor <= 1) return icon;
  const std::uint32_t width = std::max<std::uint32_t>(1, icon.width / factor);
  const std::uint32_t height = std::max<std::uint32_t>(1, icon.height / factor);
  Icon out{std::vector<std::uint8_t>(std::size_t(width) * height * 4), width, height};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < 4; ++c) {
        std::uint32_t sum = 0, count = 0;
        for (std::uint32_t dy = 0; dy < factor && y * factor + dy < icon.height; ++dy)
          for (std::uint32_t dx = 0; dx < factor && x * factor + dx < icon.width; ++dx, ++count)
            sum += icon.rgba[(std::size_t(y * factor + dy) * icon.width + x * factor + dx) * 4 + c];
        out.rgba[(std::size_t(y) * width + x) * 4 + c] = std::uint8_t(sum / count);
      }
  return out;
}

}  // namespace

base::expected<Icon, IconError> icon_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                               std::uint32_t height) {
  if (rgba.size() % 4 != 0 || rgba.size() != std::size_t{4} * width * height || rgba.empty())
    return base::unexpected(IconError::ByteCount);
  return shrunk(Icon{std::move(rgba), width, height});
}

std::optional<Icon> icon_from_image(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_image(bytes);
  if (!decoded) return std::nullopt;
  auto icon = icon_from_rgba(std::move(decoded->rgba), decoded->width, decoded->height);
  if (!icon) return std::nullopt;
  return std::move(*icon);
}
}  // namespace window

namespace task::detail {

namespace asio = boost::asio;

asio::awaitable<void> join(asio::any_io_executor executor, std::vector<asio::awaitable<void>> jobs) {
  if (jobs.empty()) co_return;
  if (jobs.size() == 1) {
    co_await std::move(jobs.front());
    co_return;
  }
  // A part that throws ends only itself; the others run on.
  auto all = base::join::all(std::move(executor), std::move(jobs));
  co_await std::move(all);
}

namespace {
asio::awaitable<void> first_of(asio::awaitable<void> job, asio::awaitable<void> drain) {
  using namespace asio::experimental::awaitable_operators;
  auto either = std::move(job) || std::move(drain);
  co_await std::move(either);
}
}  // namespace

asio::awaitable<void> race(asio::any_io_executor executor, asio::awaitable<void> job, asio::awaitable<void> drain) {
  // The one that ends first cancels the other. On a pool of threads that cancellation could
  // meet the other one resuming on another thread and be lost, leaving the race waiting for
  // ever: both run on one strand.
  auto both = asio::co_spawn(asio::make_strand(executor), first_of(std::move(job), std::move(drain)),
                             asio::use_awaitable);
  co_await std::move(both);
}

asio::awaitable<void> act_job(std::function<void(Windows&)> action,
                              std::function<void(std::function<void(Windows&)>)> act) {
  auto initiate = [&](auto handler) {
    using Handler = decltype(handler);
    // Resumes the job once the action has run on the GUI thread, or once it is dropped (an
    // aborted task, a runtime that ended), so that no job waits for ever.
    struct Resume {
      std::optional<Handler> handler;
      ~Resume() {
        if (!handler) return;
        auto executor = asio::get_associated_executor(*handler);
        asio::post(executor, std::move(*handler));
      }
    };
    auto resume = std::make_shared<Resume>();
    resume->handler.emplace(std::move(handler));
    act([action = std::move(action), resume](Windows& windows) mutable {
      action(windows);
      resume.reset();
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiate, asio::use_awaitable);
}

struct AbortState : std::enable_shared_from_this<AbortState> {
  std::atomic<bool> aborted{false};
  // Recursive: an emit that ends the run at once clears the fields under the same lock.
  std::recursive_mutex mutex;
  // Set while the task runs; both belong to its run, which clears them when it ends.
  std::optional<asio::strand<asio::any_io_executor>> strand;
  asio::cancellation_signal* signal = nullptr;
};

std::shared_ptr<AbortState> make_abort_state() { return std::make_shared<AbortState>(); }

bool is_aborted(const AbortState& state) { return state.aborted.load(); }

void abort(AbortState& state) {
  state.aborted = true;
  std::lock_guard lock(state.mutex);
  if (!state.strand) return;
  // The signal belongs to the strand the task runs on.
  asio::post(*state.strand, [self = state.shared_from_this()] {
    std::lock_guard lock(self->mutex);
    if (self->signal) self->signal->emit(asio::cancellation_type::terminal);
  });
}

namespace {
// The job, once its coroutine runs on the strand: only then may an abort cancel it. A
// cancellation that reaches a spawned coroutine before it first runs makes the spawn throw
// past its own handler, out of the executor's run.
asio::awaitable<void> when_started(AbortState& state, asio::cancellation_signal& signal, asio::awaitable<void> job) {
  {
    std::lock_guard lock(state.mutex);
    if (state.aborted) co_return;
    state.signal = &signal;
  }
  co_await std::move(job);
}
}  // namespace

asio::awaitable<void> run_abortable(std::shared_ptr<AbortState> state, asio::any_io_executor executor,
                                    std::function<asio::awaitable<void>(asio::any_io_executor)> make) {
  asio::strand<asio::any_io_executor> strand = asio::make_strand(executor);
  // The signal and the strand live no longer than this run, also when the run time drops
  // it unfinished: a handle may outlive the run time, and must then hold neither.
  asio::cancellation_signal signal;
  struct Release {
    AbortState& state;
    ~Release() {
      std::lock_guard lock(state.mutex);
      state.signal = nullptr;
      state.strand.reset();
    }
  };
  {
    std::lock_guard lock(state->mutex);
    if (state->aborted) co_return;
    state->strand = strand;
  }
  const Release release{*state};
  auto job = when_started(*state, signal, make(strand));
  try {
    auto spawned = asio::co_spawn(strand, std::move(job), asio::bind_cancellation_slot(signal.slot(), asio::use_awaitable));
    co_await std::move(spawned);
  } catch (const std::exception&) {
    // Cancelled by abort, or failed: either way the task is over.
  }
}

}  // namespace task::detail
}  // namespace gui
