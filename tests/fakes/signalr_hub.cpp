#include "fakes/signalr_hub.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "fakes/test_ca.hpp"
#include "gobbet/detail/asio.hpp"

namespace fakes {

namespace hub {
HubStep read() { return {HubStep::Kind::Read, {}}; }
HubStep send(std::string text) { return {HubStep::Kind::Send, std::move(text)}; }
HubStep binary(std::string bytes) { return {HubStep::Kind::Binary, std::move(bytes)}; }
HubStep ping() { return {HubStep::Kind::Ping, {}}; }
HubStep complete(std::string completion_template) {
  return {HubStep::Kind::Complete, std::move(completion_template)};
}
HubStep wait(std::chrono::milliseconds delay) { return {HubStep::Kind::Wait, {}, delay}; }
HubStep serve() { return {HubStep::Kind::Serve, {}}; }
HubStep answer() { return {HubStep::Kind::Answer, {}}; }
HubStep hang() { return {HubStep::Kind::Hang, {}}; }
HubStep close() { return {HubStep::Kind::Close, {}}; }
HubStep drop() { return {HubStep::Kind::Drop, {}}; }
HubStep reset() { return {HubStep::Kind::Reset, {}}; }

// The client's handshake is read but not checked. An empty object without an error accepts it, and
// the byte 0x1e ends a record.
std::vector<HubStep> accept_handshake() { return {read(), send("{}\x1e")}; }

std::vector<HubStep> subscribed(std::string result) {
  auto steps = accept_handshake();
  // `result` is inserted as raw JSON, so it must be valid on its own. The {id} mark stays in the
  // text until the Complete step has read the invocation it answers.
  steps.push_back(complete(R"({"type":3,"invocationId":"{id}","result":)" + result + "}\x1e"));
  return steps;
}

std::string feed(std::string_view name, std::string_view data_json, std::string_view time) {
  // The name and time are dumped as JSON strings, which quotes and escapes them; data_json goes in
  // unchanged and must already be JSON.
  return R"({"type":1,"target":"feed","arguments":[)" + nlohmann::json(name).dump() + "," +
         std::string(data_json) + "," + nlohmann::json(time).dump() + "]}\x1e";
}
HubStep feed_now(std::string_view name, std::string_view data_json) {
  // The mark is replaced when the step runs, not when the script is built, so waits before it
  // count towards the stamp.
  return {HubStep::Kind::Stamped, feed(name, data_json, "{now}")};
}
}  // namespace hub

namespace {

using namespace gobbet::detail;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;

// Whether every record of the message is a hub ping (type 6), which a hub ignores.
bool only_hub_pings(const std::string& message) {
  // Stays false for an empty message, which therefore does not count as a ping.
  bool any = false;
  std::size_t start = 0;
  while (start < message.size()) {
    auto end = message.find('\x1e', start);
    // A last record without its separator runs to the end of the message.
    if (end == std::string::npos) end = message.size();
    auto record = nlohmann::json::parse(message.substr(start, end - start), nullptr, false);
    // One record that is broken or of another type settles it: a ping batched with an invocation
    // must not be skipped.
    if (!record.is_object() || !record.contains("type") || record["type"] != 6) return false;
    any = true;
    start = end + 1;
  }
  return any;
}

// The current UTC time shifted by `ahead`, to the millisecond. A count of 1700000000123 splits
// into 1700000000 seconds for the calendar fields and 123 for the fraction.
std::string utc_now(std::chrono::milliseconds ahead) {
  const auto now = std::chrono::system_clock::now() + ahead;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000));
  return text;
}

// Looks at the first record only. The result is empty when that record does not parse, has no id,
// or has one that is not a string.
std::string invocation_id(const std::string& message) {
  auto text = message.substr(0, message.find('\x1e'));
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("invocationId") ||
      !parsed["invocationId"].is_string())
    return {};
  return parsed["invocationId"].get<std::string>();
}

}  // namespace

struct SignalRHub::Impl {
  HubOptions options;
  std::vector<std::vector<HubStep>> scripts;
  // Counts connections that reached run_script, so refused upgrades and plain requests do not use
  // up the first script.
  std::size_t connections = 0;
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  std::thread thread;

  // Guards the lists below, `connections` and `scripts_done`. It is mutable because the const
  // getters lock it too.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> targets;
  std::vector<std::string> upgrade_fields;
  std::vector<std::string> negotiations;
  std::vector<std::string> received;
  int scripts_done = 0;

  void record(std::vector<std::string>& list, std::string item) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(item));
  }

  // Handing each socket to a detached coroutine keeps a slow or hanging client from holding up the
  // next one. An accept error ends the loop for good.
  asio::awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(with_error(ec));
      if (ec) co_return;
      if (options.stall) {
        asio::co_spawn(io, hold(std::move(socket)), asio::detached);
      } else if (tls) {
        asio::co_spawn(io, serve_tls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(io, serve(beast::tcp_stream(std::move(socket))), asio::detached);
      }
    }
  }

  // The coroutine owns the socket, so the connection stays open while the timer runs, with nothing
  // read or sent. A client's TLS handshake or request gets no answer.
  asio::awaitable<void> hold(tcp::socket socket) {
    asio::steady_timer forever(io, std::chrono::hours(1));
    error_code ec;
    co_await forever.async_wait(with_error(ec));
    (void)socket;
  }

  asio::awaitable<void> serve_tls(tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
    error_code ec;
    co_await stream.async_handshake(asio::ssl::stream_base::server, with_error(ec));
    // A client that refuses the certificate ends up here; leaving destroys the stream and closes
    // its connection.
    if (ec) co_return;
    co_await serve(std::move(stream));
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream stream) {
    // Kept across requests, because one read may already take in bytes of the next request.
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      error_code ec;
      co_await http::async_read(stream, buffer, request, with_error(ec));
      if (ec) co_return;
      if (ws::is_upgrade(request)) {
        // Recorded before the status is considered, so refused upgrades are listed as well.
        record(targets, std::string(request.target()));
        std::string fields;
        // Joins the field names in arrival order, for example "Host Upgrade Connection"; the
        // values are left out.
        for (const auto& field : request) fields += (fields.empty() ? "" : " ") + std::string(field.name_string());
        record(upgrade_fields, std::move(fields));
        if (options.upgrade_status != 101) {
          co_await respond(stream, options.upgrade_status, "refused", false);
          co_return;
        }
        ws::stream<Stream> socket(std::move(stream));
        co_await socket.async_accept(request, with_error(ec));
        if (ec) co_return;
        co_await run_script(socket);
        co_return;
      }
      std::string target(request.target());
      // Every request that is no upgrade is listed as method, target and user agent, including
      // those answered with 404.
      record(negotiations, std::string(request.method_string()) + " " + target + " " +
                               std::string(request[http::field::user_agent]));
      bool negotiate = request.method() == http::verb::post &&
                       target.find("/negotiate") != std::string::npos;
      // Plain locals: g++ 12 frees a ?: temporary inside a co_await twice.
      int status = 404;
      std::string body;
      if (negotiate) {
        status = options.negotiate_status;
        body = options.negotiate_body;
      }
      co_await respond(stream, status, std::move(body), request.keep_alive());
      if (!request.keep_alive()) co_return;
    }
  }

  template <class Stream>
  asio::awaitable<void> respond(Stream& stream, int status, std::string body, bool keep_alive) {
    http::response<http::string_body> response(static_cast<http::status>(status), 11);
    response.set(http::field::content_type, "application/json");
    response.body() = std::move(body);
    response.keep_alive(keep_alive);
    // Derives the Content-Length from the body, so it has to come after the body is set.
    response.prepare_payload();
    error_code ec;
    co_await http::async_write(stream, response, with_error(ec));
  }

  // Runs the steps in order until one fails, reports the script as done, then usually stays with
  // the connection until the client goes.
  template <class Socket>
  asio::awaitable<void> run_script(Socket& socket) {
    std::size_t number = 0;
    {
      std::lock_guard lock(mutex);
      // Connection 0 gets script 0; connections 1, 2 and later get script 1. The list must not be
      // empty, or the subtraction would wrap; the constructor fills in two.
      number = std::min(connections++, scripts.size() - 1);
    }
    const std::vector<HubStep>& script = scripts[number];
    beast::flat_buffer buffer;
    std::string last;
    error_code ec;
    // Leaves the message in `last` and in the recorded list. On failure it returns false with `ec`
    // set, which also ends the script after the current step.
    auto read_one = [&]() -> asio::awaitable<bool> {
      buffer.clear();
      co_await socket.async_read(buffer, with_error(ec));
      if (ec) co_return false;
      last = beast::buffers_to_string(buffer.data());
      record(received, last);
      co_return true;
    };
    // The background reader of an Answer step; it ends when the client goes.
    bool answering = false;
    bool dropped = false;
    // Serves as a signal, not a clock: it never expires, and cancelling it ends a wait in
    // progress.
    asio::steady_timer answered(io, asio::steady_timer::time_point::max());
    // Reading is what makes the websocket answer pings; the messages themselves are dropped
    // unrecorded. It has its own buffer and error so as not to disturb the script's. A websocket
    // allows one read at a time, so no step that reads may follow an Answer step.
    auto answer = [&]() -> asio::awaitable<void> {
      beast::flat_buffer own;
      error_code read_error;
      while (!read_error) {
        own.clear();
        co_await socket.async_read(own, with_error(read_error));
      }
      answered.cancel();
    };
    for (const HubStep& step : script) {
      ec = {};
      switch (step.kind) {
        case HubStep::Kind::Read: co_await read_one(); break;
        case HubStep::Kind::Send:
        case HubStep::Kind::Binary:
          socket.text(step.kind == HubStep::Kind::Send);
          co_await socket.async_write(asio::buffer(step.text), with_error(ec));
          break;
        case HubStep::Kind::Stamped: {
          std::string text = step.text;
          // Works on a copy, since the script is const and may serve further connections.
          if (auto at = text.find("{now}"); at != std::string::npos) text.replace(at, 5, utc_now(options.clock_ahead));
          socket.text(true);
          co_await socket.async_write(asio::buffer(text), with_error(ec));
          break;
        }
        // A websocket control frame, unlike the hub's own ping, which is a message of type 6.
        case HubStep::Kind::Ping: co_await socket.async_ping({}, with_error(ec)); break;
        case HubStep::Kind::Complete: {
          // Hub pings may arrive ahead of the invocation; they are recorded but not answered.
          bool got = co_await read_one();
          while (got && only_hub_pings(last)) got = co_await read_one();
          if (!got) break;
          std::string reply = step.text;
          if (auto at = reply.find("{id}"); at != std::string::npos)
            reply.replace(at, 4, invocation_id(last));
          socket.text(true);
          co_await socket.async_write(asio::buffer(reply), with_error(ec));
          break;
        }
        case HubStep::Kind::Wait: {
          asio::steady_timer timer(io, step.delay);
          co_await timer.async_wait(with_error(ec));
          break;
        }
        case HubStep::Kind::Serve:
          // Only a failed read ends this loop, and that error ends the script too, so steps after
          // Serve do not run.
          while (co_await read_one()) {
          }
          break;
        case HubStep::Kind::Answer:
          answering = true;
          asio::co_spawn(io, answer(), asio::detached);
          break;
        case HubStep::Kind::Hang: {
          asio::steady_timer timer(io, std::chrono::hours(1));
          // Reported before the wait, so that a test can go on while the connection hangs. The
          // co_return below keeps it from being counted twice.
          finish();
          co_await timer.async_wait(with_error(ec));
          co_return;
        }
        case HubStep::Kind::Close: co_await socket.async_close(ws::close_code::normal, with_error(ec)); break;
        // Only the sending half: a socket closed whole answers whatever the client sends
        // later (a keep-alive ping) with a reset, which would discard the feed's unread tail.
        case HubStep::Kind::Drop:
          // Goes beneath the websocket and TLS layers, so the client sees the stream end without a
          // close frame.
          beast::get_lowest_layer(socket).socket().shutdown(tcp::socket::shutdown_send, ec);
          dropped = true;
          break;
        case HubStep::Kind::Reset: {
          auto& tcp = beast::get_lowest_layer(socket).socket();
          // With a linger time of zero, close sends a reset instead of an orderly end; it must be
          // set first.
          tcp.set_option(asio::socket_base::linger(true, 0), ec);
          tcp.close(ec);
          break;
        }
      }
      // A failed step skips the rest, yet the script still counts as done.
      if (ec) break;
    }
    finish();
    if (answering) {
      // The cancelled wait reports an error of its own, which is expected and ignored.
      error_code waited;
      co_await answered.async_wait(with_error(waited));
    }
    if (dropped) {
      // The websocket could not answer a ping now: the bare connection is read until the
      // client goes.
      auto& tcp = beast::get_lowest_layer(socket).socket();
      char sink[4096];
      error_code read_error;
      while (!read_error) co_await tcp.async_read_some(asio::buffer(sink), with_error(read_error));
    } else if (!answering && !ec && socket.is_open()) {
      // Keep the connection open until the client goes, answering its pings.
      while (co_await read_one()) {
      }
    }
  }

  // Called once for each script that ends or hangs, to wake wait_script_done.
  void finish() {
    std::lock_guard lock(mutex);
    ++scripts_done;
    changed.notify_all();
  }
};

SignalRHub::SignalRHub(HubOptions options, std::vector<HubStep> script)
    : SignalRHub(std::move(options), script, script) {}

// The thread starts last because it reads the options, scripts and TLS context without a lock.
SignalRHub::SignalRHub(HubOptions options, std::vector<HubStep> first, std::vector<HubStep> later)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->scripts = {std::move(first), std::move(later)};
  if (impl_->options.tls) {
    const TestCa& ca = test_ca();
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain(asio::buffer(ca.server_cert_pem));
    impl_->tls->use_private_key(asio::buffer(ca.server_key_pem), asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free port, which port() reads back from the acceptor.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Spawned before the thread runs, as run() would return at once if it found no work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

SignalRHub::~SignalRHub() {
  // Stopping makes run() return without waiting for open connections. The join must follow before
  // impl_ is destroyed, since the thread uses it through a raw pointer.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t SignalRHub::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string SignalRHub::address() const { return "127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> SignalRHub::upgrade_targets() const {
  // The list is copied under the lock, so the caller's copy does not change as the hub records
  // more.
  std::lock_guard lock(impl_->mutex);
  return impl_->targets;
}

std::vector<std::string> SignalRHub::upgrade_headers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->upgrade_fields;
}

std::vector<std::string> SignalRHub::negotiations() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->negotiations;
}

std::vector<std::string> SignalRHub::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

bool SignalRHub::wait_script_done(std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  // True as soon as one script has ended on any connection, even if others still run, and at once
  // if that happened before the call; false when the limit passes first.
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->scripts_done > 0; });
}

}  // namespace fakes
