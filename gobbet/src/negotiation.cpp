/*
 * Asks a SignalR-style hub which transports it offers and checks whether text over WebSockets is
 * among them. The negotiate coroutine builds the URL and runs one POST under a time limit; the
 * reply's body then goes through read_response, which can also be used by itself on a body already
 * at hand. Connection trouble, an error status and a timeout come back as Http failures, and a
 * body that cannot be read as a Body failure. The transport check works on the parsed reply and
 * does no I/O.
 */
#include "gobbet/negotiation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "base/async.hpp"
#include "base/http.hpp"
#include "base/record.hpp"

namespace gobbet {

constexpr auto describe(base::record::Tag<TransportSpec>) {
  using base::record::field;
  return base::record::fields("TransportSpec", field("transport", &TransportSpec::transport),
                              field("transferFormats", &TransportSpec::transferFormats));
}

constexpr auto describe(base::record::Tag<NegotiateResponseV0>) {
  using base::record::field;
  return base::record::fields("NegotiateResponseV0",
                              field("connectionId", &NegotiateResponseV0::connectionId),
                              field("negotiateVersion", &NegotiateResponseV0::negotiateVersion),
                              field("availableTransports", &NegotiateResponseV0::availableTransports));
}

namespace negotiation {
namespace {

namespace asio = boost::asio;
using Result = base::expected<NegotiateResponseV0, NegotiateFailure>;

NegotiateFailure http_failure(const base::http::Error& error) {
  return {NegotiateFailure::Kind::Http, error.text()};
}

asio::awaitable<Result> request(std::string url, std::chrono::milliseconds limit) {
  base::http::Options options;
  options.headers = {{"User-Agent", "corvane"}};
  options.connect_timeout = limit;
  auto client = base::http::Client::create(std::move(options));
  if (!client) co_return base::unexpected(http_failure(client.error()));
  base::http::Request post;
  post.method = "POST";
  post.url = std::move(url);
  auto response = co_await client->send(std::move(post));
  if (!response) co_return base::unexpected(http_failure(response.error()));
  // Statuses 400 to 599 fail here with the status text, so the body of an error page is never
  // parsed. Any other status goes on to read_response.
  if (response->status() >= 400 && response->status() <= 599)
    co_return base::unexpected(NegotiateFailure{NegotiateFailure::Kind::Http,
                                                base::http::status_text(response->status())});
  auto body = co_await response->bytes();
  if (!body) co_return base::unexpected(http_failure(body.error()));
  co_return read_response(*body);
}

}  // namespace

asio::awaitable<Result> negotiate(std::string host, std::string hub,
                                  std::chrono::milliseconds limit) {
  // The limit is given twice: inside request it bounds connecting, and here it bounds the whole
  // exchange, including a server that accepts the connection and then answers slowly.
  auto outcome =
      co_await base::async::within(request(fmt::format("https://{}/{}/negotiate", host, hub), limit), limit);
  if (!outcome)
    co_return base::unexpected(NegotiateFailure{NegotiateFailure::Kind::Http, "negotiation timed out"});
  co_return std::move(*outcome);
}

Result read_response(std::string_view body) {
  auto response = base::record::read<NegotiateResponseV0>(body);
  if (!response)
    return base::unexpected(NegotiateFailure{NegotiateFailure::Kind::Body, response.error().text()});
  return std::move(*response);
}

bool supports_text_websockets(NegotiateResponseV0 response) {
  const auto& offered = response.availableTransports;
  // Only the first WebSockets entry counts: if the list held two, the formats of the second would
  // not be looked at. The comparison is exact, including case, and an empty list gives false.
  auto websockets = std::find_if(offered.begin(), offered.end(),
                                 [](const TransportSpec& spec) { return spec.transport == "WebSockets"; });
  if (websockets == offered.end()) return false;
  const auto& formats = websockets->transferFormats;
  return std::find(formats.begin(), formats.end(), "Text") != formats.end();
}

}  // namespace negotiation
}  // namespace gobbet
