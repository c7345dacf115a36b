/*
 * Fetches the track data of one circuit in one year as a coroutine: it builds the address, sends a
 * GET, reads the body and decodes it into a shared, read-only Response. The first step to fail
 * ends the coroutine with an Error, whose kind tells a request fault from a body that did not
 * decode.
 */
#include "data/track.hpp"

#include <fmt/core.h>

#include <utility>

#include "data/environment.hpp"

namespace data::track {

Error Error::from_http(const base::http::Error& fault) { return {Kind::Request, fault.text()}; }

Error Error::decoding(std::string_view reason) {
  return {Kind::Parsing, fmt::format("Failed to decode response: {}", reason)};
}

base::debug::Value Error::debug_value() const {
  return base::debug::record(kind == Kind::Request ? "Request" : "Parsing", {{"message", message}});
}

std::string url(std::int32_t year, std::uint16_t circuit_key) {
  return fmt::format("{}/track/{}/{}", environment::SERVER_URL(), year, circuit_key);
}

boost::asio::awaitable<base::expected<SharedResponse, Error>> fetch(std::int32_t year,
                                                                    std::uint16_t circuit_key) {
  auto client = base::http::Client::create();
  if (!client) co_return base::unexpected(Error::from_http(client.error()));
  std::string address = url(year, circuit_key);
  auto reply = co_await client->get(std::move(address));
  if (!reply) co_return base::unexpected(Error::from_http(reply.error()));
  // The body arrives in a second wait, which can fail even though the reply itself came, so it has
  // its own check.
  auto body = co_await reply->bytes();
  if (!body) co_return base::unexpected(Error::from_http(body.error()));
  auto response = base::record::read<Response>(*body);
  if (!response) co_return base::unexpected(Error::decoding(response.error().text()));
  co_return std::make_shared<const Response>(std::move(*response));
}

}  // namespace data::track
