/*
 * Opens a hub connection and holds the rules for its address and its errors. The host decides
 * between plain and TLS: loopback hosts get ws, others wss. connect_websocket builds the URL,
 * opens the socket with the path and query taken from it, and then runs the hub handshake, which
 * must succeed before a Connection is handed out. Opening and handshake have separate time limits,
 * and failures of either are turned into a TransportError.
 */
#include "gobbet/transport.hpp"

#include <boost/asio/ip/address.hpp>

#include <fmt/format.h>

#include "base/text.hpp"
#include "gobbet/protocol.hpp"
#include "websocket.hpp"

namespace gobbet {
namespace {

namespace asio = boost::asio;

bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The error code overload keeps a name that is no address, such as a DNS name, from throwing; it
// simply counts as not loopback. Names are not resolved here.
bool is_loopback_address(std::string_view name) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(std::string(name), ec);
  return !ec && address.is_loopback();
}

}  // namespace

TransportError TransportError::serialization(std::string json_error) {
  return {Kind::Serialization, std::move(json_error)};
}
TransportError TransportError::websockets(std::string detail) {
  return {Kind::WebSockets, std::move(detail)};
}
TransportError TransportError::bad_message() { return {Kind::BadMessage, {}}; }
TransportError TransportError::handshake(std::string detail) {
  return {Kind::Handshake, std::move(detail)};
}

// Only a serialization error shows its detail in the text. For the other kinds the detail stays in
// the field, so code that needs the cause must read it there.
std::string TransportError::text() const {
  switch (kind) {
    case Kind::Serialization: return "serialization error: " + detail;
    case Kind::WebSockets: return "WebSockets error";
    case Kind::BadMessage: return "bad message receive";
    case Kind::Handshake: return "handshake error";
  }
  return {};
}

// Decides whether the connection goes without TLS, so a malformed host gives false and falls to
// wss. An optional port is split off first.
bool is_local(std::string_view host) {
  std::string_view name = host;
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:5000" the bracket closes at index 4, so the name is the 3 characters "::1" and
    // the rest is ":5000".
    name = host.substr(1, close - 1);
    auto rest = host.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !is_port(rest.substr(1)))) return false;
    return is_loopback_address(name) && name.find(':') != std::string_view::npos;
  }
  if (auto colon = host.find(':'); colon != std::string_view::npos) {
    if (host.find(':', colon + 1) != std::string_view::npos)
      return is_loopback_address(host);  // a bare IPv6 literal has no port
    if (!is_port(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  return name == "localhost" || (name.find(':') == std::string_view::npos && is_loopback_address(name));
}

std::string websocket_url(std::string_view host, std::string_view hub,
                          const std::optional<QueryPair>& query) {
  // The question mark is written even without a query, so a hub named "chat" gives a target of
  // "/chat?".
  std::string url = fmt::format("{}://{}/{}?", is_local(host) ? "ws" : "wss", host, hub);
  if (query) {
    base::text::append_percent_encoded(url, query->first);
    url += '=';
    base::text::append_percent_encoded(url, query->second);
  }
  return url;
}

asio::awaitable<base::expected<Connection, TransportError>> connect_websocket(
    std::string host, std::string hub, std::optional<QueryPair> query, Limits limits) {
  bool local = is_local(host);
  std::string url = websocket_url(host, hub, query);
  std::string target = url.substr(url.find('/', url.find("://") + 3));
  auto opened = co_await open_websocket(host, std::move(target), !local, limits.connect);
  if (!opened) {
    if (opened.error().timed_out)
      co_return base::unexpected(TransportError::handshake("WebSocket connect timed out"));
    co_return base::unexpected(TransportError::websockets(std::move(opened.error().text)));
  }
  WebSocket websocket = std::move(*opened);
  auto shaken = co_await hub_handshake(websocket, limits.handshake);
  if (!shaken) co_return base::unexpected(std::move(shaken.error()));
  co_return Connection{std::move(websocket), local};
}

namespace {

asio::awaitable<base::expected<void, TransportError>> handshake_on_strand(
    std::shared_ptr<WebSocket::Impl> socket, std::chrono::milliseconds reply_limit) {
  if (auto failed = co_await socket->send_text(handshake_request()); !failed.empty())
    co_return base::unexpected(TransportError::websockets(std::move(failed)));
  // The clock starts once the request has been sent, so the limit covers only the wait for the
  // reply.
  Watchdog watchdog(socket, reply_limit);
  Received reply = co_await socket->read();
  // Tested before the reply's kind: the watchdog aborts the socket, which makes the read fail, and
  // that failure would otherwise be reported as a connection error instead of a timeout.
  if (watchdog.fired())
    co_return base::unexpected(TransportError::handshake("no handshake reply in time"));
  switch (reply.kind) {
    case Received::Kind::End: co_return base::unexpected(TransportError::bad_message());
    case Received::Kind::Error:
      co_return base::unexpected(TransportError::websockets(std::string(reply.payload)));
    case Received::Kind::Binary:
    case Received::Kind::Close:
    case Received::Kind::Dropped:
      co_return base::unexpected(TransportError::handshake("incomprehensible handshake response"));
    case Received::Kind::Text: break;
  }
  auto response = read_handshake_response(strip_separators(reply.payload));
  if (!response) co_return base::unexpected(TransportError::serialization(response.error().text()));
  // Any error string means refusal, even an empty one.
  if (*response) co_return base::unexpected(TransportError::handshake(std::move(**response)));
  co_return base::expected<void, TransportError>{};
}

}  // namespace

asio::awaitable<base::expected<void, TransportError>> hub_handshake(
    WebSocket& websocket, std::chrono::milliseconds reply_limit) {
  auto socket = websocket.impl();
  co_return co_await on_strand(*socket, handshake_on_strand(socket, reply_limit));
}

}  // namespace gobbet
