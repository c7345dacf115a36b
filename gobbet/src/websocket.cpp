// log.hpp (with debug.hpp) first: its quoted() must not meet std::quoted.
#include "base/log.hpp"
#include "websocket.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <type_traits>

#include "base/async.hpp"
#include "base/setting.hpp"
#include "gobbet/detail/asio.hpp"
#include "gobbet/detail/frame_stream.hpp"

namespace gobbet {
namespace {

using namespace detail;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using Clock = std::chrono::steady_clock;

// The most of a message one read step takes from the websocket.
constexpr std::size_t READ_STEP = 64 * 1024;

// One websocket connection over plain TCP or TLS, with FrameStream between Beast's websocket and
// the transport to tell when a whole message has arrived. Its operations belong on the strand,
// since buffers and timestamps have no lock. The payload of a Received is a view into this object,
// valid only until the next read.
template <class Stream>
class StreamImpl final : public WebSocket::Impl {
 public:
  template <class... Args>
  explicit StreamImpl(Strand strand, std::size_t max_message, Args&&... args)
      : strand_(std::move(strand)), max_message_(max_message), ws_(std::forward<Args>(args)...) {
    // Pings and pongs count as signs of life, a close does not. Beast calls this while a read is
    // in progress, so pongs are noticed only if somebody keeps reading. The captured pointer
    // requires the object to stay where it was built.
    ws_.control_callback([this](ws::frame_type kind, beast::string_view) {
      if (kind != ws::frame_type::close) control_ = std::chrono::steady_clock::now();
    });
  }

  Strand& strand() override { return strand_; }
  ws::stream<FrameStream<Stream>>& stream() { return ws_; }
  // Two steps down: the first reaches the FrameStream, the second the TCP or TLS stream under it.
  Stream& transport() { return ws_.next_layer().next_layer(); }
  beast::tcp_stream& tcp() { return beast::get_lowest_layer(ws_); }

  std::optional<Received> read_received() override {
    // The read below is synchronous and would block the strand if part of the message were still
    // on its way, hence the check that it is here in full.
    if (!ws_.next_layer().message_ready()) return std::nullopt;
    buffer_.clear();
    error_code ec;
    ws_.read(buffer_, ec);
    if (!ec && buffer_.size() > max_message_) return dropped(buffer_.size());
    return received(ec);
  }

  // A message is taken a step at a time and the buffer filled no further than the limit: a
  // message that goes on past it is dropped, its further bytes passing through the buffer
  // without being kept.
  asio::awaitable<Received> read() override {
    if (auto ready = read_received()) co_return *ready;
    buffer_.clear();
    error_code ec;
    std::size_t size = 0;
    bool dropping = false;
    do {
      // The step shrinks as the buffer nears the limit. With a limit of 100000 and full steps, the
      // room is 65536, then 34464, then 0, which means the message goes on past the limit. One
      // that ends at exactly 100000 leaves the loop before that and is kept.
      std::size_t room = dropping ? READ_STEP : std::min(READ_STEP, max_message_ - buffer_.size());
      if (room == 0) {
        dropping = true;
        room = READ_STEP;
      }
      // Clearing before each step keeps memory bounded however long the message is, while size
      // goes on counting for the warning. Reading on to the message's end leaves the stream at the
      // start of the next one.
      if (dropping) buffer_.clear();
      size += co_await ws_.async_read_some(buffer_, room, with_error(ec));
      // An error in the middle wins over dropping: the caller learns that the connection failed,
      // not that a message was skipped.
      if (ec) co_return received(ec);
    } while (!ws_.is_message_done());
    co_return dropping ? dropped(size) : received(ec);
  }

  asio::awaitable<std::string> send_text(std::string text) override {
    error_code ec;
    ws_.text(true);
    // The buffer only points at the text, which lives in this coroutine's parameter until the
    // write is done.
    co_await ws_.async_write(asio::buffer(text), with_error(ec));
    co_return ec ? ec.message() : std::string();
  }

  asio::awaitable<std::string> ping() override {
    error_code ec;
    co_await ws_.async_ping({}, with_error(ec));
    co_return ec ? ec.message() : std::string();
  }

  // Ends the waiting socket operations but leaves the socket open, unlike abort.
  void cancel() override {
    error_code ignored;
    tcp().socket().cancel(ignored);
  }

  // Drops the connection at once, without a websocket close frame or a TLS shutdown. Operations
  // still waiting end with an error, which is how a stuck read is released. Errors from the
  // shutdown are ignored, as the peer may have gone already.
  void abort() override {
    error_code ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcp().close();
  }

  std::chrono::steady_clock::time_point last_control_frame() const override { return control_; }

 private:
  Received dropped(std::size_t size) {
    buffer_.clear();
    if (!warned_)
      CORVANE_WARN("gobbet",
                   "dropped a message of {} bytes, more than the {} bytes of {}; later ones on this "
                   "connection are dropped without a word",
                   size, max_message_, base::setting::variable("live_max_update"));
    warned_ = true;
    return {Received::Kind::Dropped, {}};
  }

  // Turns the outcome of a read into a Received. A close frame, the end of the stream and other
  // errors are kept apart because callers report them differently.
  Received received(error_code ec) {
    if (ec == ws::error::closed) return {Received::Kind::Close, {}};
    if (ec) {
      // The text is stored in the object because the payload is only a view; a local string would
      // be gone on return.
      error_ = ec.message();
      // A peer that drops TCP without the TLS closing message gives stream_truncated, which counts
      // as an end just like a plain eof.
      bool ended = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
      return {ended ? Received::Kind::End : Received::Kind::Error, error_};
    }
    auto kind = ws_.got_text() ? Received::Kind::Text : Received::Kind::Binary;
    auto bytes = buffer_.cdata();
    return {kind, std::string_view(static_cast<const char*>(bytes.data()), bytes.size())};
  }

  Strand strand_;
  std::size_t max_message_;
  bool warned_ = false;
  ws::stream<FrameStream<Stream>> ws_;
  beast::flat_buffer buffer_;
  std::string error_;
  // Starts at the clock's epoch, so until the first ping or pong the time of the last message
  // decides in a comparison of the two.
  std::chrono::steady_clock::time_point control_{};
};

using PlainImpl = StreamImpl<beast::tcp_stream>;
using TlsImpl = StreamImpl<beast::ssl_stream<beast::tcp_stream>>;

// The host's name for TCP and TLS (brackets of an IPv6 literal removed) and its port.
struct HostPort {
  std::string name;
  std::string port;
};

// "[::1]:5000" gives "::1" and "5000", and "example.com" gives the default port, 443 with TLS or
// 80 without. A host with several colons and no brackets is taken as a bare IPv6 address and kept
// whole. An empty port, as in "example.com:", also falls back to the default.
HostPort split_host(std::string_view host, bool tls) {
  std::string_view name = host;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close != std::string_view::npos) {
      name = host.substr(1, close - 1);
      if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
    }
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos &&
                                           host.find(':') == colon) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  return {std::string(name), port.empty() ? std::string(tls ? "443" : "80") : std::string(port)};
}

bool is_ip_literal(const std::string& name) {
  error_code ec;
  asio::ip::make_address(name, ec);
  return !ec;
}

// Resolves and connects, both before `deadline`, which then also bounds what follows on
// the stream (TLS and the upgrade).
template <class Impl>
asio::awaitable<error_code> connect_tcp(Impl& impl, const HostPort& where, Clock::time_point deadline) {
  auto endpoints = co_await resolve_before(where.name, where.port, deadline);
  if (!endpoints) co_return endpoints.error();
  // The deadline is a point in time, not a duration, so what the lookup used up is no longer
  // available for connecting.
  impl.tcp().expires_at(deadline);
  error_code ec;
  co_await impl.tcp().async_connect(*endpoints, with_error(ec));
  co_return ec;
}

template <class Impl>
asio::awaitable<error_code> upgrade(Impl& impl, std::string_view host, std::string target) {
  error_code ec;
  // Only the headers the standard requires: Beast would add its own User-Agent.
  impl.stream().set_option(ws::stream_base::decorator(
      [](ws::request_type& request) { request.erase(beast::http::field::user_agent); }));
  // The host goes in as the caller gave it, port and brackets included, since it becomes the Host
  // header; only TCP and TLS use the split name.
  co_await impl.stream().async_handshake(std::string(host), target, with_error(ec));
  if (ec) co_return ec;
  // The connect deadline ends here; later reads wait as long as the caller wants.
  impl.tcp().expires_never();
  // Switches off Beast's own handshake and idle timeouts and its automatic pings. A quiet
  // connection is then not ended from in here, and judging silence is left to the code that uses
  // it.
  impl.stream().set_option(
      ws::stream_base::timeout{ws::stream_base::none(), ws::stream_base::none(), false});
  co_return ec;
}

OpenFailure failure(error_code ec) {
  // Two codes mean a timeout: Beast's own when the stream's deadline passes, and Asio's timed_out
  // from resolve_before.
  return {ec == beast::error::timeout || ec == asio::error::timed_out, ec.message()};
}

asio::awaitable<OpenResult> open_plain(Strand strand, std::string host, std::string target,
                                       Clock::time_point deadline) {
  // The first strand is kept for callers to dispatch on; the last is passed down to the TCP
  // stream, so that its completions run on the same strand.
  auto impl = std::make_shared<PlainImpl>(strand, max_message_bytes(), strand);
  auto ec = co_await connect_tcp(*impl, split_host(host, false), deadline);
  if (!ec) ec = co_await upgrade(*impl, host, std::move(target));
  if (ec) co_return base::unexpected(failure(ec));
  co_return WebSocket(impl);
}

// The client context with the system's authorities and, when the setting names one, the
// extra authority; read per connection so that a setting changed at run time counts.
base::expected<asio::ssl::context, OpenFailure> tls_context() {
  asio::ssl::context context(asio::ssl::context::tls_client);
  error_code ec;
  context.set_default_verify_paths(ec);
  context.set_verify_mode(asio::ssl::verify_peer);
  // An empty setting leaves only the system's authorities. A file that is named but cannot be
  // loaded fails the connection instead of going on without it.
  if (auto ca = base::setting::text("ca_file", ""); !ca.empty()) {
    context.load_verify_file(ca, ec);
    if (ec) return base::unexpected(OpenFailure{false, "cannot load the certificate authority"});
  }
  return context;
}

asio::awaitable<OpenResult> open_tls(Strand strand, std::string host, std::string target,
                                     Clock::time_point deadline) {
  auto context = tls_context();
  if (!context) co_return base::unexpected(context.error());
  auto where = split_host(host, true);
  // The context is local, but the TLS stream made from it holds its own OpenSSL reference, so the
  // connection can outlive this coroutine.
  auto impl = std::make_shared<TlsImpl>(strand, max_message_bytes(), strand, *context);
  auto& ssl = impl->transport();
  // No server name for an address literal, as TLS wants.
  if (!is_ip_literal(where.name) &&
      !SSL_set_tlsext_host_name(ssl.native_handle(), where.name.c_str()))
    co_return base::unexpected(OpenFailure{false, "cannot set the server name"});
  // Peer verification alone checks the chain, and would accept a valid certificate issued for
  // another host; this adds the name check. It has to be set before the TLS handshake, where it is
  // used.
  ssl.set_verify_callback(asio::ssl::host_name_verification(where.name));
  auto ec = co_await connect_tcp(*impl, where, deadline);
  // Each stage runs only if the one before succeeded, and ec carries the first failure to the end.
  // The order is fixed: TCP, then TLS, then the websocket upgrade inside it.
  if (!ec) co_await ssl.async_handshake(asio::ssl::stream_base::client, with_error(ec));
  if (!ec) ec = co_await upgrade(*impl, host, std::move(target));
  if (ec) co_return base::unexpected(failure(ec));
  co_return WebSocket(impl);
}

// One lookup, holding the function that makes it until it has answered.
asio::awaitable<std::pair<error_code, Endpoints>> lookup(ResolveFn resolve, asio::any_io_executor executor,
                                                         std::string name, std::string port) {
  co_return co_await resolve(executor, std::move(name), std::move(port));
}

}  // namespace

namespace detail {

asio::awaitable<std::pair<error_code, Endpoints>> system_resolve(asio::any_io_executor executor,
                                                                 std::string name,
                                                                 std::string port) {
  tcp::resolver resolver(executor);
  error_code ec;
  Endpoints endpoints = co_await resolver.async_resolve(name, port, with_error(ec));
  co_return std::pair(ec, std::move(endpoints));
}

asio::awaitable<base::expected<Endpoints, error_code>> resolve_before(
    std::string name, std::string port, Clock::time_point deadline, ResolveFn resolve) {
  auto executor = co_await asio::this_coro::executor;
  // The system's resolver cannot be interrupted, so a late answer is dropped instead of
  // being waited for.
  auto answer = co_await base::async::answer_within(
      executor, lookup(std::move(resolve), executor, std::move(name), std::move(port)), deadline);
  // A timeout gets the code that failure() recognises as timed out; any other lack of an answer
  // becomes a general I/O error.
  if (!answer)
    co_return base::unexpected(answer.error() == base::async::NoAnswer::TimedOut
                                   ? error_code(asio::error::timed_out)
                                   : boost::system::errc::make_error_code(boost::system::errc::io_error));
  auto [ec, endpoints] = std::move(*answer);
  if (ec) co_return base::unexpected(ec);
  co_return std::move(endpoints);
}

}  // namespace detail

std::size_t max_message_bytes() {
  const std::int64_t value = base::setting::integer("live_max_update", DEFAULT_MAX_MESSAGE);
  // Zero and negative settings fall back to the default. Cast directly, -1 would become the
  // largest size and lift the limit altogether.
  return static_cast<std::size_t>(value > 0 ? value : DEFAULT_MAX_MESSAGE);
}

WebSocket::WebSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::WebSocket(WebSocket&&) noexcept = default;
WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    // The old connection is aborted before the new one takes its place. The lambda's copy of the
    // pointer keeps it alive until the strand has run the abort.
    if (impl_) asio::dispatch(impl_->strand(), [impl = impl_] { impl->abort(); });
    impl_ = std::move(other.impl_);
  }
  return *this;
}
// May run on any thread, so the abort is dispatched to the strand. A moved-from object holds no
// pointer and does nothing.
WebSocket::~WebSocket() {
  if (impl_) asio::dispatch(impl_->strand(), [impl = impl_] { impl->abort(); });
}

// Aborts the socket unless destroyed within the limit. The flag is shared with the handler, which
// may still run after this object has gone, and it is a plain bool, so it must be read on the
// strand.
Watchdog::Watchdog(std::shared_ptr<WebSocket::Impl> socket, std::chrono::milliseconds limit)
    : fired_(std::make_shared<bool>(false)), timer_(socket->strand(), limit) {
  timer_.async_wait([socket, fired = fired_](error_code ec) {
    // Cancelling from the destructor arrives here as an error, and the socket is left alone.
    if (ec) return;
    *fired = true;
    // The flag is set before the abort so that a read released by it finds fired() true.
    socket->abort();
  });
}

Watchdog::~Watchdog() { timer_.cancel(); }

asio::awaitable<OpenResult> open_websocket(std::string host, std::string target, bool tls,
                                           std::chrono::milliseconds limit) {
  // One deadline, taken before any work, covers lookup, TCP, TLS and upgrade together.
  auto deadline = Clock::now() + limit;
  // Each connection gets its own strand, on which opening already runs, so that its handlers never
  // overlap even when the executor has several threads.
  Strand strand = asio::make_strand(co_await asio::this_coro::executor);
  if (tls)
    co_return co_await asio::co_spawn(strand, open_tls(strand, host, target, deadline),
                                      asio::use_awaitable);
  co_return co_await asio::co_spawn(strand, open_plain(strand, host, target, deadline),
                                    asio::use_awaitable);
}

}  // namespace gobbet
