#pragma once
// HTTP(S) client over libcurl: awaitable requests, many at once on one background loop,
// each cancellable through its coroutine's cancellation slot.
//
// A request first yields the reply head (`Response`: status and headers); the body is then
// read whole (`bytes`, `text`, bounded by the client's body cap) or piece by piece as it
// arrives (`chunk`). A GET can also be read as text a run of lines at a time from its first
// byte on (`Client::get_lines`). Cancelling the awaiting coroutine ends a pending step with
// boost::asio::error::operation_aborted, as every Asio operation does, and releases the
// transfer; dropping a `Response` releases it too. Nothing here writes to the log.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace base::http {

// A transport fault; `message` is its display text.
struct Error {
  enum class Kind {
    Build,           // the client could not be set up
    Url,             // not an absolute http or https address with a host
    Header,          // a header name or value that cannot be sent
    Connect,         // name resolution or connecting failed
    ConnectTimeout,  // connecting, TLS handshake included, took longer than allowed
    Tls,             // TLS handshake or certificate verification failed
    TooSlow,         // the transfer stayed below its floor rate for its period
    TooLarge,        // a whole-body read passed the body cap
    Redirect,        // a redirect to a scheme the transfer may not follow (from https: anything but https)
    Status,          // built by `status_error` for callers that treat a status as a fault
    Transfer,        // the connection broke or the reply was malformed
  };
  Kind kind = Kind::Transfer;
  std::string message;

  const std::string& text() const { return message; }
  bool operator==(const Error&) const = default;
};

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// CORVANE_HTTP_IDLE_TIMEOUT and CORVANE_HTTP_LOW_SPEED_BYTES: a transfer that stays below
// the floor rate (bytes a second, as libcurl measures over its last few seconds) for the
// whole period fails with `TooSlow`, silence being the slowest case. Defaults 30 s and
// 1024 bytes; a period of 0 turns the check off, a floor under 1 is 1 (silence alone). A
// body that waits for its reader does not count.
std::chrono::seconds default_idle_timeout();
std::uint64_t default_low_speed_bytes();
// CORVANE_HTTP_MAX_BODY: the largest body a whole-body read accepts, in bytes (default 64 MiB).
std::uint64_t default_max_body();

// How a client behaves; every request made through it shares these.
struct Options {
  // Sent with every request in this order, unless the request sets a header of the same
  // name (compared without regard to case), which then takes the default's place.
  Headers headers{};
  // Bound on connecting including the TLS handshake; none leaves libcurl's own (300 s).
  std::optional<std::chrono::milliseconds> connect_timeout{};
  // The period and the floor rate of the low-speed check; none takes the setting as it
  // stands when each request starts.
  std::optional<std::chrono::seconds> idle_timeout{};
  std::optional<std::uint64_t> low_speed_bytes{};
  std::uint64_t max_body = default_max_body();
  // Redirects followed (http and https only; from an https address, https only); 0 turns
  // following off.
  int max_redirects = 10;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers{};                  // after the client's defaults, in this order
  std::optional<std::string> body{};  // sent as is; a POST without one sends an empty body
};

struct Transfer;

// A reply whose head has arrived; its body is read through it at most once.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  std::uint16_t status() const { return status_; }
  // The first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The announced body length, when the reply gives a valid one.
  std::optional<std::uint64_t> content_length() const;

  // The whole body; more than the client's body cap is a `TooLarge` error.
  boost::asio::awaitable<expected<std::string, Error>> bytes();
  // The whole body decoded to UTF-8 (see `decode_text`), under the same cap.
  boost::asio::awaitable<expected<std::string, Error>> text();
  // The next piece of the body as it arrives; none once the body has ended. Not capped:
  // a download writes each piece away before asking for the next.
  boost::asio::awaitable<expected<std::optional<std::string>, Error>> chunk();

 private:
  friend class Client;
  Response(std::shared_ptr<Transfer> transfer, std::uint16_t status, Headers headers,
           std::uint64_t max_body);
  // Releases the transfer and gives the `TooLarge` error of this reply.
  Error too_large();

  std::shared_ptr<Transfer> transfer_;
  std::uint16_t status_ = 0;
  Headers headers_;
  std::uint64_t max_body_ = 0;
};

// A set of options for requests; cheap to copy. TLS peer and host verification is always
// on; CORVANE_CA_FILE names a PEM file whose authorities are trusted besides the system's.
class Client {
 public:
  // Fails with `Build` when the CA file cannot be read or libcurl cannot be set up.
  static expected<Client, Error> create(Options options = {});

  // Sends the request and waits for the head of the final reply (after redirects).
  boost::asio::awaitable<expected<Response, Error>> send(Request request) const;
  boost::asio::awaitable<expected<Response, Error>> get(std::string url) const;
  // A GET read as lines; the final reply's status once it has ended. The body of a 2xx
  // reply is decoded as `Response::text` decodes it and handed to `take` a run of whole
  // lines at a time from its first byte on; other bodies are dropped. The caller holds no
  // whole body, so the cap is its own: a body over `max_body` bytes is a `TooLarge` error.
  // Every piece but the last ends after a line feed, and the pieces together are `text`'s
  // result. `take` is called on the HTTP loop's thread, the last piece on the caller's,
  // one call after another: it must be quick and never block. A fault it throws stops the
  // body and comes out here.
  boost::asio::awaitable<expected<std::uint16_t, Error>> get_lines(std::string url,
                                                                   std::function<void(std::string)> take,
                                                                   std::uint64_t max_body) const;

 private:
  struct Prepared;
  explicit Client(std::shared_ptr<const Prepared> prepared, std::shared_ptr<const Options> options);
  // A transfer of the request with the client's headers, not yet started.
  expected<std::shared_ptr<Transfer>, Error> transfer(Request request) const;
  std::shared_ptr<const Prepared> prepared_;
  std::shared_ptr<const Options> options_;
};

// Whether a status is a success (2xx).
constexpr bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }
// The canonical reason phrase of a status ("Not Found"), empty when the code has none.
std::string_view reason_phrase(std::uint16_t status);
// The number, a space and the reason phrase, or "<unknown status code>" in its place:
// "404 Not Found", "599 <unknown status code>".
std::string status_text(std::uint16_t status);
// A `Status` error for a reply that a caller refuses:
// "HTTP status client error (404 Not Found) for url (https://host/path)".
Error status_error(std::string_view url, std::uint16_t status);

// Body bytes to UTF-8 text: a leading byte-order mark (UTF-8, UTF-16LE, UTF-16BE) picks the
// decoding and is consumed; else the charset parameter of `content_type`; else UTF-8.
// Malformed sequences become U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view content_type);

}  // namespace base::http
