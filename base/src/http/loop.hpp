#pragma once
// The background loop that drives every libcurl transfer of the process: one curl multi
// handle on one io_context thread. Transfers and their state are touched only on that
// thread; awaiting coroutines hand work over by posting to it and get their results back
// as completions on their own executors.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"

namespace base::http {

// What one wait on a transfer hands back: the head, a piece of the body, its end, or a fault.
struct Delivery {
  std::optional<Error> error;
  std::uint16_t status = 0;
  Headers headers;
  std::string data;
  bool end = false;
};

// An executor of the context that `executor` runs on which refers to nothing but that context:
// posting to it and dropping a copy of it touch no state that the context's destruction frees,
// unlike a strand, whose last copy unregisters it from the context's strand service.
boost::asio::any_io_executor plain_executor_of(const boost::asio::any_io_executor& executor);

// A type-erased completion handler, completed at most once, on its own executor.
class Waiter {
 public:
  Waiter() = default;
  template <class Handler>
  explicit Waiter(Handler handler)
      : impl_(std::make_unique<Impl<Handler>>(std::move(handler))) {}

  void complete(boost::system::error_code ec, Delivery delivery) {
    auto impl = std::move(impl_);
    if (impl) impl->complete(ec, std::move(delivery));
  }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void complete(boost::system::error_code ec, Delivery delivery) = 0;
  };
  template <class Handler>
  struct Impl : Base {
    explicit Impl(Handler h)
        : work(boost::asio::make_work_guard(plain_executor_of(boost::asio::get_associated_executor(h)))),
          handler(std::move(h)) {}
    // The loop thread hands the handler, and the work that keeps its context running, to a
    // plain executor of that context; there the handler is posted to its own executor. So
    // every copy of that executor (a strand, say) is made and dropped on the context's
    // threads while the context still has work, and none is left on the loop thread when the
    // context may end.
    void complete(boost::system::error_code ec, Delivery delivery) override {
      auto plain = work.get_executor();
      boost::asio::post(plain, [h = std::move(handler), w = std::move(work), ec,
                                d = std::move(delivery)]() mutable {
        auto own = boost::asio::get_associated_executor(h);
        boost::asio::post(own, [h = std::move(h), ec, d = std::move(d)]() mutable {
          auto slot = boost::asio::get_associated_cancellation_slot(h);
          if (slot.is_connected()) slot.clear();
          std::move(h)(ec, std::move(d));
        });
      });
    }
    // Declared first, so that a handler dropped without completion goes before the work.
    boost::asio::executor_work_guard<boost::asio::any_io_executor> work;
    Handler handler;
  };
  std::unique_ptr<Base> impl_;
};

class Loop;

// Takes body bytes on the loop thread as they arrive; false ends the transfer.
using Sink = std::function<bool(std::string_view)>;

// One request in flight; owned jointly by the loop and the awaiting side.
struct Transfer {
  Loop* loop = nullptr;
  std::string ca_file;  // an extra authority file, empty for the system's only
  std::shared_ptr<const Options> options;
  // The low-speed check of this transfer: the options', else the settings' at its start.
  std::chrono::seconds idle_timeout{};
  std::uint64_t low_speed_bytes = 0;
  Request request;
  Headers merged_headers;

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};

  Headers block;           // the header block being received
  bool maybe_redirect = false;
  bool https_only = false;  // redirects may lead to https addresses only
  bool head_delivered = false;
  std::string buffer;      // body bytes not yet handed over
  Sink sink;               // takes the body bytes from the next on, instead of `buffer`
  // Called on the loop thread with the final reply's head; a sink it gives takes the body
  // from its first byte on.
  std::function<Sink(std::uint16_t status, const Headers& headers)> head_sink;
  bool paused = false;
  bool finished = false;   // libcurl is done with it (successfully or not)
  bool aborted = false;
  std::optional<Error> failure;
  Waiter waiter;  // the pending wait of the awaiting side, if any

  ~Transfer();
  // Frees the libcurl handle once it is out of the multi handle (on the loop thread).
  void release_handle();
};

class Loop {
 public:
  // The process-wide loop, started on first use.
  static expected<Loop*, Error> get();

  boost::asio::io_context& io() { return io_; }

  // These run on the loop thread only.
  void start(const std::shared_ptr<Transfer>& transfer, Waiter waiter);
  void next(const std::shared_ptr<Transfer>& transfer, Waiter waiter);
  // Hands the rest of the body to `sink` (none: the one installed at the head) and waits
  // for its end.
  void drain(const std::shared_ptr<Transfer>& transfer, Sink sink, Waiter waiter);
  void abort(const std::shared_ptr<Transfer>& transfer);

  enum class Step {
    Start,  // the head
    Next,   // the next piece of the body
    Drain,  // the end of the body, every byte of it given to the sink
  };

  // Awaits one delivery of `transfer` for `step`. Cancelling the awaiting coroutine aborts
  // the transfer.
  static boost::asio::awaitable<Delivery> wait(std::shared_ptr<Transfer> transfer, Step step,
                                               Sink sink = {}) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                       void(boost::system::error_code, Delivery)>(
        [](auto handler, std::shared_ptr<Transfer> t, Step step, Sink sink) {
          Loop* loop = t->loop;
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          if (slot.is_connected()) {
            slot.assign([loop, weak = std::weak_ptr<Transfer>(t)](boost::asio::cancellation_type) {
              boost::asio::post(loop->io(), [loop, weak] {
                if (auto alive = weak.lock()) loop->abort(alive);
              });
            });
          }
          boost::asio::post(loop->io(), [loop, t = std::move(t), step, sink = std::move(sink),
                                         w = Waiter(std::move(handler))]() mutable {
            switch (step) {
              case Step::Start: loop->start(t, std::move(w)); break;
              case Step::Next: loop->next(t, std::move(w)); break;
              case Step::Drain: loop->drain(t, std::move(sink), std::move(w)); break;
            }
          });
        },
        boost::asio::use_awaitable, std::move(transfer), step, std::move(sink));
  }

  // Hands `transfer` to the loop for release (the awaiting side is done with it).
  static void release(std::shared_ptr<Transfer> transfer);

  struct Impl;

 private:
  Loop();
  boost::asio::io_context io_{1};
  Impl* impl_ = nullptr;
};

}  // namespace base::http
