#pragma once
// The negotiation that asks a hub which transports it offers.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "gobbet/transport.hpp"

namespace gobbet {

// One transport the server offers.
struct TransportSpec {
  std::string transport;
  std::vector<std::string> transferFormats;
};

// The negotiation reply.
struct NegotiateResponseV0 {
  std::string connectionId;
  std::uint8_t negotiateVersion = 0;
  std::vector<TransportSpec> availableTransports;
};

// Why the negotiation gave nothing usable; never part of a display text.
struct NegotiateFailure {
  enum class Kind { Http, Body, NoUsableTransport };
  Kind kind;
  // The HTTP client's or the JSON reader's text.
  std::string detail;
  bool operator==(const NegotiateFailure&) const = default;
};

namespace negotiation {

// POST https://{host}/{hub}/negotiate with the User-Agent "corvane", bounded by `limit`
// for the connect and for the whole request.
boost::asio::awaitable<base::expected<NegotiateResponseV0, NegotiateFailure>> negotiate(
    std::string host, std::string hub, std::chrono::milliseconds limit = NEGOTIATE_TIMEOUT);

// The reply as one JSON value.
base::expected<NegotiateResponseV0, NegotiateFailure> read_response(std::string_view body);

// Whether the first "WebSockets" transport offers the "Text" format.
bool supports_text_websockets(NegotiateResponseV0 response);

}  // namespace negotiation
}  // namespace gobbet
