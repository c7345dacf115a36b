// log.hpp (with debug.hpp) first: its quoted() must not meet std::quoted.
#include "base/log.hpp"
#include "gobbet/client.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "records.hpp"
#include "websocket.hpp"

namespace gobbet {
namespace {

namespace asio = boost::asio;
using InvokeResult = base::expected<nlohmann::json, ClientError>;

}  // namespace

// The four factories fill the fields by position. For the kinds other than Transport the transport
// field gets a fixed bad_message value that text() never reads; since the defaulted == compares it
// too, it must be the same in all of them for equal errors to compare equal.
ClientError ClientError::from(TransportError error) { return {Kind::Transport, std::move(error), {}}; }
ClientError ClientError::protocol_violation(std::string text) {
  return {Kind::ProtocolViolation, TransportError::bad_message(), std::move(text)};
}
ClientError ClientError::response_lost(std::string text) {
  return {Kind::ResponseLost, TransportError::bad_message(), std::move(text)};
}
ClientError ClientError::server(std::string text) {
  return {Kind::Server, TransportError::bad_message(), std::move(text)};
}

std::string ClientError::text() const {
  switch (kind) {
    case Kind::Transport: return transport.text();
    case Kind::ProtocolViolation: return "protocol violation: " + detail;
    case Kind::ResponseLost: return "it is no longer possible to receive response: " + detail;
    case Kind::Server: return "error returned from the server: " + detail;
  }
  // Reached only when kind holds a value outside its enumerators.
  return {};
}

Client::Client(WebSocket websocket, bool is_local, Limits limits)
    : websocket_(std::move(websocket)), is_local_(is_local), limits_(limits) {}

// The websocket must hold a connection: its pointer is dereferenced at once, and it is null in a
// default-made WebSocket.
asio::awaitable<InvokeResult> Client::invoke(std::string target, nlohmann::json arguments) {
  co_return co_await on_strand(*websocket_.impl(),
                               invoke_on_strand(std::move(target), std::move(arguments)));
}

asio::awaitable<InvokeResult> Client::invoke_on_strand(std::string target,
                                                       nlohmann::json arguments) {
  // This copy shares ownership of the socket across the suspensions below. The client itself must
  // still outlive the call, because take_completion works on its members.
  auto socket = websocket_.impl();
  std::string id = new_invocation_id();
  // An empty string means the send succeeded; otherwise it is the failure's text.
  if (auto failed = co_await socket->send_text(invocation_message(id, target, arguments));
      !failed.empty())
    co_return base::unexpected(ClientError::from(TransportError::websockets(std::move(failed))));
  // Made after the send, so the time spent sending doesn't count. One watchdog spans all the
  // reads, however many messages come first.
  Watchdog watchdog(socket, limits_.completion);
  for (;;) {
    Received message = co_await socket->read();
    // Tested before the message's kind, so a timeout is reported as ResponseLost whatever the read
    // gave back, even if that was the completion.
    if (watchdog.fired())
      co_return base::unexpected(ClientError::response_lost("no completion in time"));
    switch (message.kind) {
      case Received::Kind::End:
      case Received::Kind::Binary:
      case Received::Kind::Close:
        co_return base::unexpected(ClientError::from(TransportError::bad_message()));
      case Received::Kind::Error:
        co_return base::unexpected(
            ClientError::from(TransportError::websockets(std::string(message.payload))));
      // The completion may still come; a dropped one ends the wait at the watchdog.
      case Received::Kind::Dropped: continue;
      case Received::Kind::Text: break;
    }
    // No outcome means that the message held only pings and invocations, so the loop reads on.
    std::optional<InvokeResult> outcome = take_completion(message.payload, id);
    if (outcome) co_return std::move(*outcome);
  }
}

// For a message of invocation, completion, invocation, the first record goes to early_, the second
// sets the outcome and the third goes to early_ as well.
std::optional<InvokeResult> Client::take_completion(std::string_view message,
                                                    const std::string& id) {
  std::optional<InvokeResult> outcome;
  for_each_record(message, [&](std::string_view record) {
    if (outcome) {
      // Whatever follows the completion belongs to the stream.
      route_record(record, early_);
      return true;
    }
    auto type = read_message_type(record);
    // An unreadable record fails the whole call, even though the completion might have followed
    // it.
    if (!type) {
      outcome = base::unexpected(ClientError::from(TransportError::serialization(type.error().text())));
      return false;
    }
    if (*type == MessageType::Ping) return true;
    if (*type == MessageType::Invocation) {
      route_record(record, early_);
      return true;
    }
    // A Close record ends up here as a protocol violation, while a websocket-level close gives a
    // bad message error in invoke_on_strand.
    if (*type != MessageType::Completion) {
      outcome = base::unexpected(ClientError::protocol_violation("expected completion message"));
      return false;
    }
    // A completion that is judged a failure sets the outcome too, yet the walk goes on so that
    // later invocations are kept.
    outcome = judge_completion(record, id);
    return true;
  });
  return outcome;
}

InvokeResult Client::judge_completion(std::string_view record, const std::string& id) const {
  auto completion = read_completion(record);
  if (!completion)
    return base::unexpected(ClientError::from(TransportError::serialization(completion.error().text())));
  // Checked before the error and the result, so a foreign completion is never taken for this
  // call's answer. A local host may answer with any id.
  if (completion->invocationId != id && !is_local_)
    return base::unexpected(ClientError::protocol_violation(fmt::format(
        "Completion ID: {} does not match invocation ID: {}", completion->invocationId, id)));
  // With the error "boom", text() gives "error returned from the server: Invocation error: boom".
  if (completion->error)
    return base::unexpected(ClientError::server("Invocation error: " + *completion->error));
  // A hub method that returns nothing therefore counts as failed: callers always get a non-null
  // value or an error.
  if (!completion->result || completion->result->is_null())
    return base::unexpected(ClientError::server("No result in completion"));
  return std::move(*completion->result);
}

// Moving the whole client takes early_ along, so invocations that arrived during an invoke go with
// it to the stream.
InvocationStream Client::receive_loop() && { return InvocationStream(std::move(*this)); }

ClientBuilder ClientBuilder::create(std::string_view host, std::string_view hub) {
  ClientBuilder builder;
  builder.host_ = std::string(host);
  builder.hub_ = std::string(hub);
  return builder;
}

ClientBuilder ClientBuilder::with_query_param(std::string name, std::string value) && {
  query_ = QueryPair{std::move(name), std::move(value)};
  return std::move(*this);
}

ClientBuilder ClientBuilder::with_limits(Limits limits) && {
  limits_ = limits;
  return std::move(*this);
}

// The coroutine uses the builder's members after suspending, so await it in the expression that
// makes a temporary builder; an awaitable kept for later would outlive its builder.
asio::awaitable<base::expected<Client, BuildFailure>> ClientBuilder::build() && {
  bool local = is_local(host_);
  if (!local) {
    auto offer = co_await negotiation::negotiate(host_, hub_, limits_.negotiate);
    if (!offer) co_return base::unexpected(BuildFailure(BuilderError{std::move(offer.error())}));
    if (!negotiation::supports_text_websockets(std::move(*offer)))
      co_return base::unexpected(BuildFailure(
          BuilderError{NegotiateFailure{NegotiateFailure::Kind::NoUsableTransport, {}}}));
  }
  // The host and hub were passed as copies above because they are needed again here; the query has
  // its last use and is moved.
  auto connection = co_await connect_websocket(host_, hub_, std::move(query_), limits_);
  if (!connection) co_return base::unexpected(BuildFailure(std::move(connection.error())));
  co_return Client(std::move(connection->websocket), connection->is_local, limits_);
}

}  // namespace gobbet
