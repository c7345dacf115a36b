#pragma once
// The shared HTTP reads of the outside-service clients: two process-wide clients with the
// headers of a desktop browser on the streaming service's site, a typed JSON GET, a bytes
// GET, and their one error type.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug.hpp"
#include "base/expected.hpp"
#include "base/http.hpp"
#include "base/record.hpp"

namespace data::f1::http {

// The User-Agent every shared client sends.
inline constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";
inline constexpr std::string_view JSON_ACCEPT = "application/json";
// Only the picture formats the program decodes (PNG, JPEG, WebP): a server that picks AVIF
// would send bytes that can never be shown.
inline constexpr std::string_view IMAGE_ACCEPT = "image/webp,image/png,image/jpeg";

// Why a shared request failed. `url` is the address exactly as the caller gave it.
struct Error {
  enum class Kind {
    Request,     // sending, connecting, TLS, no reply head, or reading the body failed
    HttpStatus,  // the status lay outside 200..=299; the body was not read
    Parsing,     // the body is not the expected JSON record
    TooLarge,    // the body passed the read's cap
    TooSlow,     // the reply stayed below the client's floor rate for its period
  };
  Kind kind = Kind::Request;
  std::string url;
  std::string message;       // Request, Parsing, TooLarge and TooSlow
  std::uint16_t status = 0;  // HttpStatus

  // `Request` from the address and a transport fault's display text; `TooLarge` when the
  // fault is a body over its cap, `TooSlow` when the transfer went under the floor rate.
  static Error request(std::string_view url, const base::http::Error& fault);
  static Error http_status(std::string_view url, std::uint16_t status);
  static Error parsing(std::string_view url, std::string message);

  // "request failed for {url}: {message}", "unexpected status {404 Not Found} for {url}",
  // "failed to parse JSON from {url}: {message}", "reply too large from {url}: {message}",
  // "reply too slow from {url}: {message}".
  std::string text() const;
  // Request { url: "...", message: "..." }, HttpStatus { url: "...", status: 404 }, ...
  base::debug::Value debug_value() const;

  bool operator==(const Error&) const = default;
};

// A client whose default headers are, in order, Accept (`accept`), User-Agent, Origin and
// Referer (both the streaming service's web origin), with a 15 s connect time-out.
base::expected<base::http::Client, base::http::Error> client(std::string_view accept);

// The process-wide clients, built at their first use; concurrent first users wait for the
// one build. A build that fails is tried again by the next request.
base::expected<base::http::Client, base::http::Error> json_client();
base::expected<base::http::Client, base::http::Error> image_client();

// GET with the JSON client; the body decoded to text (see base::http::decode_text) with
// every leading U+FEFF skipped. `Request` or `HttpStatus` on failure.
boost::asio::awaitable<base::expected<std::string, Error>> get_text(std::string url);
// The same text handed to `take` as it arrives, a run of whole lines at a time (see
// base::http::Client::get_lines); the pieces together are `get_text`'s result. A body over
// `max_body` bytes is `TooLarge`.
boost::asio::awaitable<base::expected<void, Error>> get_lines(
    std::string url, std::function<void(std::string)> take, std::uint64_t max_body);

// GET with the JSON client, the body read as one JSON record of type `T`.
template <class T>
boost::asio::awaitable<base::expected<T, Error>> get_json(std::string url) {
  auto text = co_await get_text(url);
  if (!text) co_return base::unexpected(std::move(text.error()));
  auto record = base::record::read<T>(*text);
  if (!record) co_return base::unexpected(Error::parsing(url, record.error().text()));
  co_return std::move(*record);
}

// GET with the picture client; the whole body as bytes (empty for an empty 2xx body).
boost::asio::awaitable<base::expected<std::vector<std::uint8_t>, Error>> get_bytes(std::string url);

}  // namespace data::f1::http
