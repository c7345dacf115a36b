#pragma once
// The SignalR Core client: connection settings, the connected client, its invocation of a
// hub method and the stream of the server's invocations.

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "gobbet/negotiation.hpp"
#include "gobbet/protocol.hpp"
#include "gobbet/transport.hpp"

namespace gobbet {

// The negotiation failed; its display text is "negotiate error" whatever the cause.
struct BuilderError {
  NegotiateFailure cause;
  std::string text() const { return "negotiate error"; }
  bool operator==(const BuilderError&) const = default;
};

// How a build fails: negotiation, or the websocket and hub handshake.
using BuildFailure = std::variant<BuilderError, TransportError>;

// Why an invocation gave no result.
struct ClientError {
  enum class Kind { Transport, ProtocolViolation, ResponseLost, Server };
  Kind kind;
  TransportError transport{TransportError::Kind::BadMessage, {}};  // for Transport
  std::string detail;                                               // for the others

  static ClientError from(TransportError error);
  static ClientError protocol_violation(std::string text);
  static ClientError response_lost(std::string text);
  static ClientError server(std::string text);

  // The transport error's text, "protocol violation: {}",
  // "it is no longer possible to receive response: {}" or "error returned from the server: {}".
  std::string text() const;
  bool operator==(const ClientError&) const = default;
};

class InvocationStream;

// A connected client; owns its websocket alone.
class Client {
 public:
  Client(WebSocket websocket, bool is_local, Limits limits);

  // Calls a hub method and waits for its completion; `arguments` is a JSON array.
  boost::asio::awaitable<base::expected<nlohmann::json, ClientError>> invoke(
      std::string target, nlohmann::json arguments);

  // The server's invocations from now on; the stream takes the client over.
  InvocationStream receive_loop() &&;

 private:
  friend class InvocationStream;
  boost::asio::awaitable<base::expected<nlohmann::json, ClientError>> invoke_on_strand(
      std::string target, nlohmann::json arguments);
  // Handles the records of one message; the call's outcome once the completion came.
  std::optional<base::expected<nlohmann::json, ClientError>> take_completion(
      std::string_view message, const std::string& id);
  base::expected<nlohmann::json, ClientError> judge_completion(std::string_view record,
                                                               const std::string& id) const;

  WebSocket websocket_;
  bool is_local_;
  Limits limits_;
  // Invocations that arrived while an invocation waited for its completion.
  std::deque<Invocation> early_;
};

// Connection settings, consumed by `build`.
class ClientBuilder {
 public:
  static ClientBuilder create(std::string_view host, std::string_view hub);
  // A later call replaces the pair.
  ClientBuilder with_query_param(std::string name, std::string value) &&;
  ClientBuilder with_limits(Limits limits) &&;

  // Negotiates (unless the host is local), opens the websocket and shakes hands.
  boost::asio::awaitable<base::expected<Client, BuildFailure>> build() &&;

 private:
  std::string host_;
  std::string hub_;
  std::optional<QueryPair> query_;
  Limits limits_;
};

// The invocations the server sends, in arrival order, with keep-alive pings; ends when the
// connection closes, ends or falls silent. The first pull starts the reading, which then
// runs at most two rounds ahead of the pulls.
class InvocationStream {
 public:
  explicit InvocationStream(Client client);
  InvocationStream(const InvocationStream&) = delete;
  InvocationStream& operator=(const InvocationStream&) = delete;
  ~InvocationStream();

  // The next invocation; none once the connection is over.
  boost::asio::awaitable<std::optional<Invocation>> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace gobbet
