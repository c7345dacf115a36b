#pragma once
// The websocket to a SignalR hub, the hub handshake, and the error of both.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.hpp"

namespace gobbet {

// Ends every record of the JSON hub protocol.
inline constexpr char RECORD_SEPARATOR = '\x1e';
// From the start of the connect until the websocket upgrade has completed.
inline constexpr std::chrono::seconds CONNECT_TIMEOUT{30};
// From sending the hub handshake until its reply.
inline constexpr std::chrono::seconds HANDSHAKE_TIMEOUT{30};
// For the whole negotiation request.
inline constexpr std::chrono::seconds NEGOTIATE_TIMEOUT{30};
// From sending an invocation until its completion.
inline constexpr std::chrono::seconds COMPLETION_TIMEOUT{60};
// Between two keep-alive pings of the receive loop.
inline constexpr std::chrono::seconds KEEP_ALIVE_CHECK_INTERVAL{30};
// Longer than this without anything from the server ends the receive loop.
inline constexpr std::chrono::seconds SERVER_SILENCE_LIMIT{60};
// Invocations the receive loop holds for its consumer beside the one it is handing over.
inline constexpr std::size_t INVOCATION_QUEUE_BUFFER = 1;

// The largest message a connection keeps, in bytes, unless CORVANE_LIVE_MAX_UPDATE says
// otherwise: real updates are far smaller (an initial state is about 150 kB).
inline constexpr std::int64_t DEFAULT_MAX_MESSAGE = 4 * 1024 * 1024;

// CORVANE_LIVE_MAX_UPDATE, read afresh; 0 or less keeps the default. A connection reads it
// when it opens, and reads past every longer message and drops it, warning once.
std::size_t max_message_bytes();

// The time limits of one connection; tests shorten them.
struct Limits {
  std::chrono::milliseconds connect = CONNECT_TIMEOUT;
  std::chrono::milliseconds handshake = HANDSHAKE_TIMEOUT;
  std::chrono::milliseconds negotiate = NEGOTIATE_TIMEOUT;
  std::chrono::milliseconds completion = COMPLETION_TIMEOUT;
  std::chrono::milliseconds keep_alive = KEEP_ALIVE_CHECK_INTERVAL;
  std::chrono::milliseconds silence = SERVER_SILENCE_LIMIT;
};

// The one query pair (name, value) that the websocket address may carry.
using QueryPair = std::pair<std::string, std::string>;

// Why opening the websocket or the hub handshake failed.
struct TransportError {
  enum class Kind { Serialization, WebSockets, BadMessage, Handshake };
  Kind kind;
  // Serialization: the JSON reader's text; WebSockets: the websocket client's text;
  // Handshake: what went wrong. Only the first is part of the display text.
  std::string detail;

  static TransportError serialization(std::string json_error);
  static TransportError websockets(std::string detail);
  static TransportError bad_message();
  static TransportError handshake(std::string detail);

  // "serialization error: {}", "WebSockets error", "bad message receive", "handshake error".
  std::string text() const;
  bool operator==(const TransportError&) const = default;
};

// True when the host is "localhost" or a loopback address, with an optional ":port".
bool is_local(std::string_view host);

// "ws://" for a local host, else "wss://", then host, "/", hub, "?" and the pair as
// name=value with both percent-encoded.
std::string websocket_url(std::string_view host, std::string_view hub,
                          const std::optional<QueryPair>& query);

// An open websocket to a hub (or none, when default-made); movable, closed when dropped.
class WebSocket {
 public:
  struct Impl;
  WebSocket() = default;
  explicit WebSocket(std::shared_ptr<Impl> impl);
  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  ~WebSocket();

  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

// The websocket with the host's `is_local`.
struct Connection {
  WebSocket websocket;
  bool is_local;
};

// Opens the websocket (TLS with peer and host-name checks unless local) and performs
// the hub handshake.
boost::asio::awaitable<base::expected<Connection, TransportError>> connect_websocket(
    std::string host, std::string hub, std::optional<QueryPair> query,
    Limits limits = {});

// Sends the JSON protocol handshake and judges the server's reply.
boost::asio::awaitable<base::expected<void, TransportError>> hub_handshake(
    WebSocket& websocket, std::chrono::milliseconds reply_limit = HANDSHAKE_TIMEOUT);

}  // namespace gobbet
