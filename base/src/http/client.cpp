/*
 * Sends HTTP requests through libcurl on a Loop and hands the replies to coroutines.
 * Client::create checks the settings and default headers once; transfer then checks each request
 * and packs it into a Transfer, which does nothing until a coroutine waits on it with Step::Start.
 * From there send returns a Response whose body is pulled piece by piece, whereas get_lines
 * installs a sink beforehand, so the loop's thread decodes the body as it arrives. A Response
 * holds its Transfer and releases it when destroyed, assigned over or found too large.
 */
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <charconv>
#include <exception>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/http.hpp"
#include "base/setting.hpp"
#include "http/header_text.hpp"
#include "http/loop.hpp"

namespace base::http {

namespace {

// Accepts a header name of visible ASCII without separators: "X-Id" passes, while "X Id", "X:Id"
// and an empty name fail.
bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// A CR or LF would end the header line early and let the value start another one, and a NUL would
// cut a C string short. An empty value passes, and so do trailing blanks.
bool is_header_value(std::string_view value) {
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return value.empty() || (value.front() != ' ' && value.front() != '\t');
}

// The client's defaults in order, each replaced in place by a request header of the same
// name, then the request's other headers in order.
expected<Headers, Error> merge(const Headers& defaults, const Headers& own) {
  Headers out;
  // Marks the request headers that have already replaced a default. With the default "A: 1" and
  // the request headers "B: 2", "A: 3", "A: 4", the result is "A: 3", "B: 2", "A: 4".
  std::vector<bool> used(own.size(), false);
  for (const auto& d : defaults) {
    Header chosen = d;
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (!used[i] && same_name(own[i].name, d.name)) {
        chosen = own[i];
        used[i] = true;
        break;
      }
    }
    out.push_back(std::move(chosen));
  }
  for (std::size_t i = 0; i < own.size(); ++i)
    if (!used[i]) out.push_back(own[i]);
  // The check runs on the merged list, so defaults and request headers meet the same rules, and a
  // default that was replaced is not looked at.
  for (const auto& h : out) {
    if (!is_token(h.name)) return unexpected(Error{Error::Kind::Header, "invalid header name"});
    if (!is_header_value(h.value))
      return unexpected(Error{Error::Kind::Header, "invalid header value for " + h.name});
  }
  return out;
}

// An absolute http or https address with a host; the rest is libcurl's to judge.
expected<void, Error> check_url(const std::string& url) {
  if (url.empty()) return unexpected(Error{Error::Kind::Url, "empty URL"});
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return unexpected(Error{Error::Kind::Build, "out of memory"});
  CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  std::optional<Error> fault;
  if (code != CURLUE_OK) {
    fault = Error{Error::Kind::Url, std::string("invalid URL: ") + curl_url_strerror(code)};
  } else {
    // Both start as null because a part that is absent leaves its pointer unset. The strings
    // belong to this function, which is why faults are collected in `fault` and returned only
    // after the clean-up.
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed, CURLUPART_HOST, &host, 0);
    std::string s = scheme != nullptr ? scheme : "";
    if (s != "http" && s != "https") {
      fault = Error{Error::Kind::Url, "unsupported URL scheme \"" + s + "\""};
    } else if (host == nullptr || *host == '\0') {
      fault = Error{Error::Kind::Url, "invalid URL: no host"};
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  if (fault) return unexpected(std::move(*fault));
  return {};
}

// Checks that `path` holds at least one PEM certificate.
expected<void, Error> check_authorities(const std::string& path) {
  auto fail = [&](std::string why) {
    return unexpected(Error{Error::Kind::Build,
                            "cannot use the certificate authority file " + path + ": " + why});
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot be opened");
  std::stringstream content;
  content << in.rdbuf();
  std::string pem = content.str();
  // The BIO reads straight from `pem` without copying it, so `pem` has to outlive it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return fail("out of memory");
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (certificate == nullptr) return fail("no PEM certificate in it");
  X509_free(certificate);
  return {};
}

// The first header of that name, compared without regard to case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers)
    if (same_name(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::optional<std::uint64_t> announced_length(const Headers& headers) {
  auto value = find_header(headers, "Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  // The whole value must be digits that fit 64 bits: "120" gives 120, while "120, 120", "12x" and
  // an empty value count as no announced length. Callers then rely on counting the bytes received.
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (value->empty() || ec != std::errc() || end != value->data() + value->size())
    return std::nullopt;
  return length;
}

Error too_large_error(std::uint64_t max_body) {
  return Error{Error::Kind::TooLarge, "body larger than " + std::to_string(max_body) + " bytes"};
}

// A body read as lines, between the loop's thread, which decodes it as it arrives, and the
// caller's, which ends it. A fault of `take` or of decoding stops the body and is kept for
// the caller: it must not pass through libcurl.
struct LineReading {
  std::function<void(std::string)> take;
  std::uint64_t max_body = 0;
  std::optional<LineDecoder> decoder;
  std::uint64_t received = 0;
  bool too_large = false;
  std::exception_ptr fault;
};

// The sink of a 2xx reply's body, made on the loop's thread when its head arrives.
Sink line_sink(const std::shared_ptr<LineReading>& reading, const Headers& headers) {
  // A reply that announces too much is refused before a byte is decoded; a length equal to the
  // limit is let through. The decoder stays empty on this path.
  if (auto announced = announced_length(headers); announced && *announced > reading->max_body) {
    reading->too_large = true;
    return [](std::string_view) { return false; };
  }
  reading->decoder.emplace(std::string(find_header(headers, "Content-Type").value_or("")));
  // The sink shares ownership of `reading`, so the state lives as long as the sink does. With a
  // limit of 10, pieces of 6 and 5 bytes stop at the second (11 > 10), but text from the first may
  // already have gone to `take`.
  return [reading](std::string_view bytes) {
    reading->received += bytes.size();
    if (reading->received > reading->max_body) {
      reading->too_large = true;
      return false;
    }
    try {
      std::string text = reading->decoder->take(bytes);
      if (!text.empty()) reading->take(std::move(text));
    } catch (...) {
      reading->fault = std::current_exception();
      return false;
    }
    return true;
  };
}

}  // namespace

std::chrono::seconds default_idle_timeout() {
  return std::chrono::seconds(std::max<std::int64_t>(0, setting::integer("http_idle_timeout", 30)));
}

// Negative settings count as 0; cast directly, -1 would turn into 2^64 - 1.
std::uint64_t default_low_speed_bytes() {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, setting::integer("http_low_speed_bytes", 1024)));
}

std::uint64_t default_max_body() {
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, setting::integer("http_max_body", 64LL * 1024 * 1024)));
}

// Fixed when the client is created and copied from there into each transfer.
struct Client::Prepared {
  Loop* loop = nullptr;
  std::string ca_file;
};

Client::Client(std::shared_ptr<const Prepared> prepared, std::shared_ptr<const Options> options)
    : prepared_(std::move(prepared)), options_(std::move(options)) {}

expected<Client, Error> Client::create(Options options) {
  auto loop = Loop::get();
  if (!loop) return unexpected(loop.error());
  std::string ca_file = setting::text("ca_file", "");
  if (!ca_file.empty())
    if (auto checked = check_authorities(ca_file); !checked) return unexpected(checked.error());
  // Merging with no request headers serves only to validate the defaults, so a bad one fails here
  // and not at the first request. It has to come before `options` is moved from below.
  if (auto merged = merge(options.headers, {}); !merged) return unexpected(merged.error());
  auto prepared = std::make_shared<Prepared>();
  prepared->loop = *loop;
  prepared->ca_file = std::move(ca_file);
  return Client(std::move(prepared), std::make_shared<const Options>(std::move(options)));
}

boost::asio::awaitable<expected<Response, Error>> Client::get(std::string url) const {
  Request request;
  request.url = std::move(url);
  co_return co_await send(std::move(request));
}

// Builds a transfer without starting it. Idle timeout and low-speed limit come from the client's
// options where set, otherwise from the settings. The transfer shares the options, so it does not
// depend on the client staying alive.
expected<std::shared_ptr<Transfer>, Error> Client::transfer(Request request) const {
  if (auto checked = check_url(request.url); !checked) return unexpected(checked.error());
  auto merged = merge(options_->headers, request.headers);
  if (!merged) return unexpected(merged.error());
  auto transfer = std::make_shared<Transfer>();
  transfer->loop = prepared_->loop;
  transfer->ca_file = prepared_->ca_file;
  transfer->options = options_;
  transfer->idle_timeout = options_->idle_timeout.value_or(default_idle_timeout());
  transfer->low_speed_bytes = options_->low_speed_bytes.value_or(default_low_speed_bytes());
  // Moved only now, because the URL check and the merge above read from it.
  transfer->request = std::move(request);
  transfer->merged_headers = std::move(*merged);
  return transfer;
}

// Returns as soon as the head is in; the body is left to the Response. An error status such as 404
// is still a Response, not an Error.
boost::asio::awaitable<expected<Response, Error>> Client::send(Request request) const {
  auto made = transfer(std::move(request));
  if (!made) co_return unexpected(made.error());
  Delivery head = co_await Loop::wait(*made, Loop::Step::Start);
  if (head.error) co_return unexpected(std::move(*head.error));
  co_return Response(std::move(*made), head.status, std::move(head.headers), options_->max_body);
}

boost::asio::awaitable<expected<std::uint16_t, Error>> Client::get_lines(
    std::string url, std::function<void(std::string)> take, std::uint64_t max_body) const {
  Request request;
  request.url = std::move(url);
  auto made = transfer(std::move(request));
  if (!made) co_return unexpected(made.error());
  // The sink goes in with the head, on the loop's thread, so that no byte of the body waits
  // for this coroutine to run.
  auto reading = std::make_shared<LineReading>();
  reading->take = std::move(take);
  // The limit for lines is this argument; the options' `max_body` goes to the Response below,
  // whose own body readers are not used here.
  reading->max_body = max_body;
  (*made)->head_sink = [reading](std::uint16_t status, const Headers& headers) -> Sink {
    return is_success(status) ? line_sink(reading, headers) : Sink{};
  };
  Delivery head = co_await Loop::wait(*made, Loop::Step::Start);
  if (head.error) co_return unexpected(std::move(*head.error));
  // Released when this coroutine ends or is dropped, as a reply is.
  Response response(std::move(*made), head.status, std::move(head.headers), options_->max_body);
  // For a status outside 2xx the caller gets the status alone, and `take` is not called.
  if (!is_success(head.status)) co_return head.status;
  Delivery end = co_await Loop::wait(response.transfer_, Loop::Step::Drain);
  // What the sink recorded is looked at before `end.error`, so the caller learns why the body was
  // stopped and not just that the transfer ended early.
  if (reading->fault) std::rethrow_exception(reading->fault);
  if (reading->too_large) co_return unexpected(too_large_error(reading->max_body));
  if (end.error) co_return unexpected(std::move(*end.error));
  // The decoder exists here because a reply refused for its announced length has returned above.
  // This last call to `take` runs in the coroutine rather than on the loop's thread, so an
  // exception from it goes straight to the caller.
  std::string rest = reading->decoder->finish();
  if (!rest.empty()) reading->take(std::move(rest));
  co_return head.status;
}

Response::Response(std::shared_ptr<Transfer> transfer, std::uint16_t status, Headers headers,
                   std::uint64_t max_body)
    : transfer_(std::move(transfer)), status_(status), headers_(std::move(headers)),
      max_body_(max_body) {}

// Moving leaves the source's pointer null, so only the new owner releases the transfer.
Response::Response(Response&&) noexcept = default;

Response& Response::operator=(Response&& other) noexcept {
  // Without this test a self-assignment would release the transfer it is meant to keep.
  if (this != &other) {
    if (transfer_) Loop::release(std::move(transfer_));
    transfer_ = std::move(other.transfer_);
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    max_body_ = other.max_body_;
  }
  return *this;
}

Response::~Response() {
  if (transfer_) Loop::release(std::move(transfer_));
}

// The view points into this reply's headers and must not be used after the reply is destroyed or
// assigned to.
std::optional<std::string_view> Response::header(std::string_view name) const {
  return find_header(headers_, name);
}

std::optional<std::uint64_t> Response::content_length() const { return announced_length(headers_); }

// An empty optional marks the end of the body, apart from an Error. A moved-from reply also reads
// as ended.
boost::asio::awaitable<expected<std::optional<std::string>, Error>> Response::chunk() {
  if (!transfer_) co_return std::optional<std::string>();
  Delivery piece = co_await Loop::wait(transfer_, Loop::Step::Next);
  if (piece.error) co_return unexpected(std::move(*piece.error));
  if (piece.end) co_return std::optional<std::string>();
  co_return std::optional<std::string>(std::move(piece.data));
}

Error Response::too_large() {
  if (transfer_) Loop::release(std::move(transfer_));
  return too_large_error(max_body_);
}

boost::asio::awaitable<expected<std::string, Error>> Response::bytes() {
  auto announced = content_length();
  if (announced && *announced > max_body_) co_return unexpected(too_large());
  std::string body;
  // Reserved only after the check above, so a server's announced length cannot claim more memory
  // than `max_body_`.
  if (announced) body.reserve(static_cast<std::size_t>(*announced));
  for (;;) {
    auto piece = co_await chunk();
    if (!piece) co_return unexpected(std::move(piece.error()));
    if (!*piece) break;
    // The announced length may be absent or wrong, so the real size is checked before each piece
    // is added.
    if (body.size() + (*piece)->size() > max_body_) co_return unexpected(too_large());
    // Without a reservation a large first piece is taken over instead of copied; with one, pieces
    // are appended to keep the reserved space.
    if (body.empty() && body.capacity() < (*piece)->size()) {
      body = std::move(**piece);
    } else {
      body += **piece;
    }
  }
  co_return body;
}

// Collects the body under the same limit as bytes(), then decodes it by its Content-Type; a
// missing header is passed on as empty text.
boost::asio::awaitable<expected<std::string, Error>> Response::text() {
  auto body = co_await bytes();
  if (!body) co_return unexpected(std::move(body.error()));
  co_return decode_text(*body, header("Content-Type").value_or(""));
}

}  // namespace base::http
