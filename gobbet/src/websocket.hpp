#pragma once
// The websocket behind gobbet::WebSocket: Beast over TCP or TLS, used on its own strand.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gobbet/transport.hpp"

namespace gobbet {

// What one read of the websocket gave. Pings are answered and pongs noted by the
// websocket itself, so a read only returns messages, the close, the end or an error.
// `Dropped` is a message longer than the connection's limit, read past and not kept.
struct Received {
  enum class Kind { Text, Binary, Close, End, Error, Dropped };
  Kind kind;
  // The message's bytes, or the error's text; valid until the next read.
  std::string_view payload;
};

using Strand = boost::asio::strand<boost::asio::any_io_executor>;

// Every operation must run on `strand()`.
struct WebSocket::Impl {
  virtual ~Impl() = default;
  virtual Strand& strand() = 0;
  virtual boost::asio::awaitable<Received> read() = 0;
  // The next message when it has arrived whole and can be read without waiting.
  virtual std::optional<Received> read_received() = 0;
  // Sends one text message; an empty result is success, else the error's text.
  virtual boost::asio::awaitable<std::string> send_text(std::string text) = 0;
  virtual boost::asio::awaitable<std::string> ping() = 0;
  // Cuts pending operations short, sending nothing; the websocket is not used again.
  virtual void cancel() = 0;
  // Ends the connection at once; pending operations fail.
  virtual void abort() = 0;
  // When a ping or pong frame last arrived.
  virtual std::chrono::steady_clock::time_point last_control_frame() const = 0;
};

// A timer on the websocket's strand that aborts the connection when it fires first.
class Watchdog {
 public:
  Watchdog(std::shared_ptr<WebSocket::Impl> socket, std::chrono::milliseconds limit);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog();
  bool fired() const { return *fired_; }

 private:
  std::shared_ptr<bool> fired_;
  boost::asio::steady_timer timer_;
};

// Why opening the websocket failed: the connect deadline passed, or the client's error.
struct OpenFailure {
  bool timed_out;
  std::string text;
};

using OpenResult = base::expected<WebSocket, OpenFailure>;

// Connects TCP (and TLS with peer and host-name checks when `tls`) and upgrades to a
// websocket for `target` ("/hub?query"), all before `limit` has passed.
boost::asio::awaitable<OpenResult> open_websocket(std::string host, std::string target, bool tls,
                                                  std::chrono::milliseconds limit);

// Runs a coroutine on the websocket's strand. (A coroutine call, not a capturing lambda:
// g++ 12 destroys the captures of a spawned lambda coroutine twice.)
template <class T>
boost::asio::awaitable<T> on_strand(WebSocket::Impl& socket, boost::asio::awaitable<T> body) {
  return boost::asio::co_spawn(socket.strand(), std::move(body), boost::asio::use_awaitable);
}

}  // namespace gobbet
