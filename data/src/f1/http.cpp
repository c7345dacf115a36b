/*
 * Fetches text, pieces of text and raw bytes over HTTP, and reports a failure as an Error that
 * carries the URL. Two client slots, each with its own Accept value, are created on first use and
 * hand out copies of the client they hold; text goes through the JSON slot, bytes through the
 * image slot. A whole-body read first passes get_ok, which yields a reply only on a 2xx status,
 * and then reads the body. A read by lines checks the status once the read is over. Leading U+FEFF
 * marks are removed from text in both forms.
 */
#include "data/f1/http.hpp"

#include <mutex>
#include <optional>

#include "base/text.hpp"
#include "data/environment.hpp"

namespace data::f1::http {

namespace {

using base::http::Client;
using BuiltClient = base::expected<Client, base::http::Error>;

// One client per kind, built under a lock on first use; a failed build leaves the slot
// empty for the next caller to try again.
struct Shared {
  std::string_view accept;
  std::mutex mutex;
  std::optional<Client> built;

  // Holds the lock through the build, so callers that arrive together wait for one result instead
  // of each building a client. What goes out is a copy, which the caller can use after the lock is
  // released.
  BuiltClient get() {
    std::lock_guard lock(mutex);
    if (built) return *built;
    auto made = client(accept);
    if (made) built = *made;
    return made;
  }
};

Shared& json_slot() {
  // A function-local static is initialised once even when threads race to it. The slot keeps only
  // a view of the Accept text, so that text must outlive it.
  static Shared shared{JSON_ACCEPT, {}, {}};
  return shared;
}

Shared& image_slot() {
  static Shared shared{IMAGE_ACCEPT, {}, {}};
  return shared;
}

// The first steps of every shared GET: the client, the reply head, a 2xx status.
boost::asio::awaitable<base::expected<base::http::Response, Error>> get_ok(const BuiltClient& built,
                                                                          const std::string& url) {
  // `built` is a reference, so the caller has to keep the client alive until this coroutine has
  // finished.
  if (!built) co_return base::unexpected(Error::request(url, built.error()));
  auto response = co_await built->get(url);
  if (!response) co_return base::unexpected(Error::request(url, response.error()));
  if (!base::http::is_success(response->status()))
    co_return base::unexpected(Error::http_status(url, response->status()));
  co_return std::move(*response);
}

// Removes the U+FEFF characters at the start of `text`.
void skip_marks(std::string& text) {
  std::string_view rest = text;
  // Each pass drops one mark, and the loop ends when a pass removes nothing. Two marks of three
  // bytes followed by "{" make 7 bytes; `rest` ends with size 1, so the first 6 bytes are erased.
  for (auto next = base::text::skip_utf8_mark(rest); next.size() < rest.size(); next = base::text::skip_utf8_mark(rest))
    rest = next;
  text.erase(0, text.size() - rest.size());
}

}  // namespace

Error Error::request(std::string_view url, const base::http::Error& fault) {
  using Fault = base::http::Error::Kind;
  // Only the two limit faults keep a kind of their own; every other client fault becomes Request,
  // with its detail left in the message.
  const Kind kind = fault.kind == Fault::TooLarge  ? Kind::TooLarge
                    : fault.kind == Fault::TooSlow ? Kind::TooSlow
                                                   : Kind::Request;
  return Error{kind, std::string(url), fault.text(), 0};
}

Error Error::http_status(std::string_view url, std::uint16_t status) {
  // The status is the whole detail here, so the message stays empty; the other factories do the
  // reverse and set the status to 0.
  return Error{Kind::HttpStatus, std::string(url), "", status};
}

Error Error::parsing(std::string_view url, std::string message) {
  return Error{Kind::Parsing, std::string(url), std::move(message), 0};
}

std::string Error::text() const {
  switch (kind) {
    case Kind::Request: return "request failed for " + url + ": " + message;
    case Kind::HttpStatus:
      return "unexpected status " + base::http::status_text(status) + " for " + url;
    case Kind::Parsing: return "failed to parse JSON from " + url + ": " + message;
    case Kind::TooLarge: return "reply too large from " + url + ": " + message;
    case Kind::TooSlow: return "reply too slow from " + url + ": " + message;
  }
  return {};
}

base::debug::Value Error::debug_value() const {
  switch (kind) {
    case Kind::Request: return base::debug::record("Request", {{"url", url}, {"message", message}});
    case Kind::HttpStatus:
      return base::debug::record("HttpStatus", {{"url", url}, {"status", status}});
    case Kind::Parsing: return base::debug::record("Parsing", {{"url", url}, {"message", message}});
    case Kind::TooLarge: return base::debug::record("TooLarge", {{"url", url}, {"message", message}});
    case Kind::TooSlow: return base::debug::record("TooSlow", {{"url", url}, {"message", message}});
  }
  return base::debug::unit("Request");
}

BuiltClient client(std::string_view accept) {
  std::string origin = environment::tv_origin();
  base::http::Options options;
  options.headers = {{"Accept", std::string(accept)},
                     {"User-Agent", std::string(USER_AGENT)},
                     {"Origin", origin},
                     {"Referer", origin}};
  options.connect_timeout = std::chrono::seconds(15);
  return Client::create(std::move(options));
}

BuiltClient json_client() { return json_slot().get(); }

BuiltClient image_client() { return image_slot().get(); }

boost::asio::awaitable<base::expected<std::string, Error>> get_text(std::string url) {
  // The temporary from json_client() lives until the full co_await expression ends, which is what
  // lets get_ok take it by reference.
  auto response = co_await get_ok(json_client(), url);
  if (!response) co_return base::unexpected(std::move(response.error()));
  auto text = co_await response->text();
  if (!text) co_return base::unexpected(Error::request(url, text.error()));
  skip_marks(*text);
  co_return std::move(*text);
}

boost::asio::awaitable<base::expected<void, Error>> get_lines(
    std::string url, std::function<void(std::string)> take, std::uint64_t max_body) {
  // Kept in a local so that the client stays in the coroutine frame for the whole read.
  const BuiltClient built = json_client();
  if (!built) co_return base::unexpected(Error::request(url, built.error()));
  // Marks are skipped until the first other text: every piece ends after a line feed, so
  // a piece of marks alone is only ever the whole text.
  std::function<void(std::string)> skipping = [take = std::move(take),
                                               at_start = true](std::string text) mutable {
    if (at_start) {
      skip_marks(text);
      if (text.empty()) return;
      // From here on pieces pass through unchanged, so a U+FEFF further into the text is kept.
      at_start = false;
    }
    take(std::move(text));
  };
  auto status = co_await built->get_lines(url, std::move(skipping), max_body);
  if (!status) co_return base::unexpected(Error::request(url, status.error()));
  // The status is looked at only after the read, and nothing here holds pieces back, so an error
  // result does not mean that `take` was never called.
  if (!base::http::is_success(*status)) co_return base::unexpected(Error::http_status(url, *status));
  co_return base::expected<void, Error>();
}

boost::asio::awaitable<base::expected<std::vector<std::uint8_t>, Error>> get_bytes(
    std::string url) {
  auto response = co_await get_ok(image_client(), url);
  if (!response) co_return base::unexpected(std::move(response.error()));
  auto body = co_await response->bytes();
  if (!body) co_return base::unexpected(Error::request(url, body.error()));
  co_return std::vector<std::uint8_t>(body->begin(), body->end());
}

}  // namespace data::f1::http
