/*
 * Serves scripted replies over HTTP/1.1 on the loopback interface, plain or with TLS, and records
 * what clients asked. The constructor binds a free port and starts the threads; accept_loop hands
 * each connection to serve, and serve_requests reads a request, gets a Reply from the matching
 * handler and writes it with the framing and pacing the Reply asks for. Routes and records are
 * shared with the test's thread under a mutex, and the counters are atomic. stop() must join the
 * threads before it destroys the io_context they run. A second, simpler server accepts connections
 * and holds them without reading or answering.
 */
#include "fakes/http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "fakes/test_ca.hpp"

namespace fakes {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Connections are served on this many threads, each connection on a strand of its own, so
// that one large reply does not hold up the others; handlers still run one at a time.
constexpr int SERVING_THREADS = 4;

// Compares without regard to case, as HTTP header names require. The casts matter because
// std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view usual_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Any other code gets this word, so a 418 without a reason of its own goes out as "HTTP/1.1
    // 418 Status".
    default: return "Status";
  }
}

std::string head_of(const Reply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? std::string(usual_reason(reply.status)) : reply.reason) +
                     "\r\n";
  for (const auto& h : reply.headers) head += h.name + ": " + h.value + "\r\n";
  switch (reply.framing) {
    case Reply::Framing::Length:
      // A content_length set on the reply wins over the real size, so a test can announce 10 bytes
      // and send 4, leaving the client waiting for the rest. A HEAD request gets the same header
      // as a GET, since the method is not looked at here.
      head += "Content-Length: " +
              std::to_string(reply.content_length.value_or(reply.body.size())) + "\r\n";
      break;
    case Reply::Framing::Chunked: head += "Transfer-Encoding: chunked\r\n"; break;
    // The client learns the end of such a body only from the end of the connection, so
    // serve_requests has to close after it.
    case Reply::Framing::Close: head += "Connection: close\r\n"; break;
  }
  return head + "\r\n";
}

// Parses the request line and headers of `head` (without the blank line).
bool parse_head(std::string_view head, RecordedRequest& out) {
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  // Refuses a line with no space or just one. "GET /a?x=1 HTTP/1.1" has two and gives method GET,
  // path /a and query x=1.
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  out.method = std::string(line.substr(0, sp1));
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  auto q = target.find('?');
  out.path = std::string(target.substr(0, q));
  out.query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view h = head.substr(start, line_end == std::string_view::npos
                                                ? std::string_view::npos
                                                : line_end - start);
    // The caller leaves the last header's line ending in place, so the final turn finds an empty
    // rest.
    if (h.empty()) continue;
    auto colon = h.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    out.headers.push_back({std::string(h.substr(0, colon)), std::string(value)});
  }
  return true;
}

}  // namespace

// Returns the first match when a header was sent more than once; the others stay in headers, in
// the order received.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (same_name(h.name, name)) return h.value;
  return std::nullopt;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.push_back({"Content-Type", std::move(content_type)});
  return reply;
}

Reply Reply::json(std::string body, int status) {
  return text(status, std::move(body), "application/json");
}

// The request is still recorded and the connection stays open; serve_requests just never writes to
// it.
Reply Reply::silent() {
  Reply reply;
  reply.never_answer = true;
  return reply;
}

// Ten bytes with a piece of 4 every 50 ms go out as 4, 4 and 2 bytes, with a pause before each,
// the first included: 150 ms in all.
Reply Reply::trickle(std::string body, std::size_t piece, std::chrono::milliseconds every) {
  Reply reply = text(200, std::move(body));
  reply.chunk_size = piece;
  reply.chunk_delay = every;
  return reply;
}

// The threads and the coroutines refer to this through plain pointers, so it has to stay alive
// until stop() has joined the threads and destroyed the io_context.
struct HttpServer::State {
  Scheme scheme;
  // Destroyed on stop, which closes every connection its coroutines hold.
  std::optional<asio::io_context> io{std::in_place, SERVING_THREADS};
  asio::ssl::context tls{asio::ssl::context::tls_server};
  // Declared after io so that it is destroyed first; an acceptor must not outlive its context.
  std::optional<tcp::acceptor> acceptor{std::in_place, *io};
  std::vector<std::thread> threads;
  // Written once before the threads start, so it is read without a lock, and it can still be asked
  // for after stop().
  std::uint16_t port = 0;
  std::atomic<std::size_t> accepted{0};
  std::atomic<std::size_t> open{0};

  // Guards routes, fallback, recorded and last_reply_written. It is not held while a handler runs,
  // so a handler may itself add routes or read the requests.
  mutable std::mutex mutex;
  std::mutex handling;  // held while a handler runs: tests' handlers need no locks of their own
  // Keyed by method and path without the query. The shared pointer lets a request finish with its
  // handler even if the route is replaced meanwhile.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const Handler>> routes;
  std::shared_ptr<const Handler> fallback;
  std::vector<RecordedRequest> recorded;
  std::optional<std::chrono::steady_clock::time_point> last_reply_written;

  // Records the request before its handler runs, so a test also sees requests that are never
  // answered or match nothing. An exact route comes first, then the fallback, then a 404; a HEAD
  // request does not find a GET route.
  std::shared_ptr<const Handler> handler_for(const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    recorded.push_back(request);
    auto it = routes.find({request.method, request.path});
    if (it != routes.end()) return it->second;
    if (fallback) return fallback;
    return std::make_shared<const Handler>(
        [](const RecordedRequest&) { return Reply::text(404, "not found"); });
  }

  asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
  }

  // Serves requests on one connection until it closes; returns whether to end it cleanly.
  template <class Stream>
  asio::awaitable<bool> serve_requests(Stream& stream) {
    // Lives across requests, because a read can bring in part of the body or of the next request
    // along with a head.
    asio::streambuf input;
    for (;;) {
      // Throws when the client closes, which is how an idle kept-alive connection ends; serve
      // catches it.
      std::size_t head_size = co_await asio::async_read_until(stream, input, "\r\n\r\n",
                                                              asio::use_awaitable);
      // Only the last two of the four bytes found are left out, so every header line in head keeps
      // its line ending.
      std::string head(asio::buffers_begin(input.data()),
                       asio::buffers_begin(input.data()) + static_cast<long>(head_size - 2));
      input.consume(head_size);
      RecordedRequest request;
      if (!parse_head(head, request)) co_return false;
      std::size_t length = 0;
      if (auto value = request.header("Content-Length")) {
        // Text that is not a number leaves length at 0, and the request is then taken to have no
        // body.
        std::from_chars(value->data(), value->data() + value->size(), length);
      }
      // Reads only what is still missing: with a length of 100 and 30 bytes already buffered, 70
      // more.
      if (input.size() < length)
        co_await asio::async_read(stream, input, asio::transfer_exactly(length - input.size()),
                                  asio::use_awaitable);
      request.body.assign(asio::buffers_begin(input.data()),
                          asio::buffers_begin(input.data()) + static_cast<long>(length));
      input.consume(length);
      bool close_requested = request.header("Connection").value_or("") == "close";

      auto handler = handler_for(request);
      // The lock is confined to this lambda because a std::mutex must be released by the thread
      // that took it, and after a co_await the coroutine may go on in another.
      Reply reply = [&] {
        std::lock_guard lock(handling);
        return (*handler)(request);
      }();
      if (reply.never_answer) {
        // Read on (and drop) until the client gives up and closes.
        char sink[256];
        // Left only by the exception of a failed read, or when stop() destroys the suspended
        // coroutine.
        for (;;) co_await stream.async_read_some(asio::buffer(sink), asio::use_awaitable);
      }
      co_await pause(reply.delay);
      const std::string reply_head = head_of(reply);
      std::string_view body = request.method == "HEAD" ? std::string_view() : reply.body;
      std::size_t limit = std::min(body.size(), reply.close_after.value_or(body.size()));
      // A piece of zero bytes would keep the loop below from ever advancing.
      std::size_t piece = std::max<std::size_t>(reply.chunk_size, 1);
      // A plain reply goes out in one write, head and body, as a server that has it at hand
      // sends it; the others in their pieces.
      const bool at_once = reply.framing != Reply::Framing::Chunked && !reply.close_after &&
                           reply.chunk_delay.count() <= 0;
      if (at_once) {
        const std::array<asio::const_buffer, 2> whole{asio::buffer(reply_head), asio::buffer(body)};
        co_await asio::async_write(stream, whole, asio::use_awaitable);
        // Everything is already sent, so the loop over pieces is skipped.
        limit = 0;
      } else {
        co_await asio::async_write(stream, asio::buffer(reply_head), asio::use_awaitable);
      }
      for (std::size_t at = 0; at < limit; at += piece) {
        co_await pause(reply.chunk_delay);
        std::string_view part = body.substr(at, std::min(piece, limit - at));
        if (reply.framing == Reply::Framing::Chunked) {
          char size[32];
          // Chunk sizes are hexadecimal: a piece of 26 bytes is preceded by "1a".
          auto end = std::to_chars(size, size + sizeof size, part.size(), 16).ptr;
          std::string framed = std::string(size, end) + "\r\n" + std::string(part) + "\r\n";
          co_await asio::async_write(stream, asio::buffer(framed), asio::use_awaitable);
        } else {
          co_await asio::async_write(stream, asio::buffer(part), asio::use_awaitable);
        }
      }
      // Cuts the reply off after the given number of bytes. Returning false skips the orderly
      // shutdown in serve, so a TLS client gets no close_notify, and the reply does not count as
      // written.
      if (reply.close_after) co_return false;
      // A chunk of size zero marks the end of the body; the explicit 5 leaves out the literal's
      // terminating null.
      if (reply.framing == Reply::Framing::Chunked)
        co_await asio::async_write(stream, asio::buffer("0\r\n\r\n", 5), asio::use_awaitable);
      {
        // The block releases the lock before the loop comes to its next co_await.
        std::lock_guard lock(mutex);
        last_reply_written = std::chrono::steady_clock::now();
      }
      // In every other case the connection is kept and the loop waits for the next request.
      if (reply.framing == Reply::Framing::Close || close_requested) co_return true;
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    ++open;
    // Counts down in a destructor so that open falls on every way out: a return, an exception, or
    // the destruction of the suspended coroutine in stop().
    struct Closed {
      std::atomic<std::size_t>& open;
      ~Closed() { --open; }
    } closed{open};
    try {
      // Without this the system could hold back small pieces and join them, and a trickled reply
      // would lose its pacing.
      socket.set_option(tcp::no_delay(true));
      if (scheme == Scheme::Http) {
        if (co_await serve_requests(socket)) socket.shutdown(tcp::socket::shutdown_send);
        co_return;
      }
      asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      if (co_await serve_requests(stream)) {
        // Send close_notify so the client sees a clean end, without waiting long for its own.
        asio::steady_timer guard(stream.get_executor(), std::chrono::seconds(1));
        // Whichever finishes first cancels the other, so a client that never answers the shutdown
        // costs one second at most. as_tuple turns errors into values, so neither side throws.
        co_await (stream.async_shutdown(asio::as_tuple(asio::use_awaitable)) ||
                  guard.async_wait(asio::as_tuple(asio::use_awaitable)));
      }
    } catch (const std::exception&) {
      // The peer went away or spoke no HTTP: the connection just ends.
    }
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      // The new socket takes this strand as its executor, so one connection's steps never run at
      // the same time although several threads serve.
      auto strand = asio::make_strand(*io);
      auto [ec, socket] =
          co_await acceptor->async_accept(strand, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      ++accepted;
      asio::co_spawn(strand, serve(std::move(socket)), asio::detached);
    }
  }
};

// All setup is done before the first thread starts, and the socket is already listening, so a
// client can connect as soon as this returns.
HttpServer::HttpServer(Scheme scheme) : state_(std::make_shared<State>()) {
  state_->scheme = scheme;
  if (scheme == Scheme::Https) {
    const TestCa& ca = test_ca();
    state_->tls.use_certificate_chain(asio::buffer(ca.server_cert_pem));
    state_->tls.use_private_key(asio::buffer(ca.server_key_pem), asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free port, so servers running side by side do not collide; the
  // number is read back after the bind.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  tcp::acceptor& acceptor = *state_->acceptor;
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  state_->port = acceptor.local_endpoint().port();
  // Has to precede the threads: run() returns at once when the io_context has no work.
  asio::co_spawn(asio::make_strand(*state_->io), state_->accept_loop(), asio::detached);
  for (int i = 0; i < SERVING_THREADS; ++i)
    state_->threads.emplace_back([state = state_.get()] { state->io->run(); });
}

HttpServer::~HttpServer() { stop(); }

// Must not be called from a handler, which runs on one of the threads joined here.
void HttpServer::stop() {
  // Makes a second call harmless, such as the destructor's after a test stopped the server itself;
  // io is empty by then.
  if (state_->threads.empty()) return;
  state_->io->stop();
  for (auto& thread : state_->threads) thread.join();
  state_->threads.clear();
  state_->acceptor.reset();
  // Destroys the coroutines still suspended, which closes their sockets and brings open back to
  // zero. No thread may be inside run() at this point, hence the joins above.
  state_->io.reset();
}

// The stored reply is copied for each request, so it can be served any number of times.
void HttpServer::route(std::string method, std::string path, Reply reply) {
  route(std::move(method), std::move(path),
        [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

// A second route for the same method and path replaces the first, also while the server runs.
void HttpServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[{std::move(method), std::move(path)}] =
      std::make_shared<const Handler>(std::move(handler));
}

void HttpServer::fallback(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::make_shared<const Handler>(std::move(handler));
}

std::uint16_t HttpServer::port() const { return state_->port; }

std::string HttpServer::authority() const { return "127.0.0.1:" + std::to_string(port()); }

std::string HttpServer::url(std::string_view path_and_query) const {
  return std::string(state_->scheme == Scheme::Https ? "https://" : "http://") + authority() +
         std::string(path_and_query);
}

// Returns a copy, so a test can go through it while connections add more.
std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded;
}

// Empty until a reply has been written in full; silent replies and those cut short by close_after
// do not count.
std::optional<std::chrono::steady_clock::time_point> HttpServer::last_reply_written() const {
  std::lock_guard lock(state_->mutex);
  return state_->last_reply_written;
}

// Counts every connection since the start and never falls, unlike open_connections().
std::size_t HttpServer::connections() const { return state_->accepted; }

std::size_t HttpServer::open_connections() const { return state_->open; }

struct SilentServer::State {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  // Keeping the sockets here is what holds the connections open; a socket that went out of scope
  // would close.
  std::vector<tcp::socket> held;
  std::atomic<std::size_t> accepted{0};
  std::thread thread;

  // Starts itself again after each connection. A client's connect succeeds but no byte follows,
  // which lets a test reach its timeout for a reply. An error ends the chain.
  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      held.push_back(std::move(socket));
      ++accepted;
      accept();
    });
  }
};

SilentServer::SilentServer() : state_(std::make_unique<State>()) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // Queued before the thread starts, or run() would find nothing to do and return.
  state_->accept();
  state_->thread = std::thread([this] { state_->io.run(); });
}

// The thread has to be joined before the state goes, since it uses the state and destroying a
// joinable std::thread ends the process.
SilentServer::~SilentServer() {
  state_->io.stop();
  state_->thread.join();
}

std::uint16_t SilentServer::port() const { return state_->acceptor.local_endpoint().port(); }

std::size_t SilentServer::connections() const { return state_->accepted; }

}  // namespace fakes
