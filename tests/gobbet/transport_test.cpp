/*
 * Checks how hosts are classed and URLs built, then makes real connections to fake hubs that play
 * a script of steps. connect() runs one attempt to its end on its own io_context and reduces the
 * result to an Outcome, so the tests can compare error texts. The spelling of the host chooses the
 * scheme: one that is_local() accepts gets plain ws and any other gets wss, which is why
 * "LOCALHOST" is used to reach this machine over TLS. Limits of 100 ms keep the tests of stalled
 * peers short.
 */
#include "gobbet/transport.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>

#include "fakes/signalr_hub.hpp"
#include "fakes/test_ca.hpp"
#include "gobbet/detail/asio.hpp"
#include "run.hpp"

namespace {

using namespace std::chrono_literals;
using fakes::HubOptions;
using fakes::SignalRHub;
namespace hub = fakes::hub;

// The whole host has to match, not a part of it. A port must be a number, so "localhost:" and
// "localhost:abc" are refused, while any 127.x address counts as loopback, such as 127.8.9.10.
TEST(Transport, LocalHostsAreExactlyLocalhostOrLoopback) {
  struct Case {
    const char* host;
    bool local;
  } cases[] = {
      {"localhost", true},          {"localhost:5000", true},   {"127.0.0.1:8080", true},
      {"127.8.9.10", true},         {"[::1]:443", true},        {"::1", true},
      {"LOCALHOST", false},         {"mylocalhost.com", false}, {"localhost.evil.com", false},
      {"localhost:abc", false},     {"localhost:", false},      {"evil.com?localhost", false},
      {"livetiming.formula1.com", false}, {"10.0.0.1:80", false}, {"[::2]:443", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gobbet::is_local(c.host), c.local) << c.host;
}

// The question mark stays even without a query. A space has to become %20 and a plus %2B, because
// a bare plus is often read as a space; the tilde needs no encoding.
TEST(Transport, WebsocketUrlEndsInQuestionMarkAndEncodesTheQuery) {
  EXPECT_EQ(gobbet::websocket_url("localhost:5000", "h", std::nullopt), "ws://localhost:5000/h?");
  EXPECT_EQ(gobbet::websocket_url("livetiming.formula1.com", "signalrcore",
                                  gobbet::QueryPair{"authToken", "a b&c=d/e+f~"}),
            "wss://livetiming.formula1.com/signalrcore?authToken=a%20b%26c%3Dd%2Fe%2Bf~");
  EXPECT_EQ(gobbet::websocket_url("mylocalhost.com", "h", std::nullopt), "wss://mylocalhost.com/h?");
}

struct Outcome {
  bool ok = false;
  std::string error;
};

// The connection lives only inside the coroutine and is dropped when it ends, so `ok` says that
// the handshake succeeded and nothing about later traffic.
Outcome connect(const std::string& host, gobbet::Limits limits = {},
                std::optional<gobbet::QueryPair> query = std::nullopt) {
  Outcome out;
  gobbet_test::run([&]() -> boost::asio::awaitable<void> {
    auto connection = co_await gobbet::connect_websocket(host, "hub", query, limits);
    out.ok = connection.has_value();
    if (!connection) out.error = connection.error().text();
  });
  return out;
}

TEST(Transport, HandshakeRepliesAreJudged) {
  // An "error" that is a string fails the handshake even when empty, while null or an "error"
  // nested deeper does not. The record's end mark may be absent or repeated after the object, but
  // a mark in front leaves nothing to parse, and a second object counts as trailing characters.
  struct Case {
    std::vector<fakes::HubStep> script;
    const char* error;  // empty: success
  } cases[] = {
      {{hub::read(), hub::send("{}")}, ""},
      {{hub::read(), hub::send("{}\x1e\x1e\x1e")}, ""},
      {{hub::read(), hub::send(R"({"error":null})" "\x1e")}, ""},
      {{hub::read(), hub::send(R"({"other":[1,{"error":"x"}]})" "\x1e")}, ""},
      {{hub::read(), hub::ping(), hub::send("{}\x1e")}, ""},
      {{hub::read(), hub::send(R"({"error":""})" "\x1e")}, "handshake error"},
      {{hub::read(), hub::send(R"({"error":"secret reason"})" "\x1e")}, "handshake error"},
      {{hub::read(), hub::send("{}\x1e{}\x1e")}, "serialization error: trailing characters"},
      {{hub::read(), hub::send("\x1e\x1e")}, "serialization error: EOF while parsing a value"},
      {{hub::read(), hub::send(R"({"error":1})")}, "serialization error: invalid type"},
      {{hub::read(), hub::binary("{}\x1e")}, "handshake error"},
      {{hub::read(), hub::close()}, "handshake error"},
      {{hub::read(), hub::drop()}, "bad message receive"},
  };
  for (const auto& c : cases) {
    SignalRHub server({}, c.script);
    auto out = connect(server.address());
    // The comparison below looks only at as many characters as the case gives, so an empty
    // expectation matches any error; this check is what catches a failure where success is due.
    EXPECT_EQ(out.ok, std::string(c.error).empty()) << c.error;
    EXPECT_EQ(out.error.substr(0, std::string(c.error).size()), c.error);
    // Every script reads before it acts, so the client's request must be there in each case, also
    // where the reply is refused.
    ASSERT_FALSE(server.received().empty());
    EXPECT_EQ(server.received()[0], std::string(R"({"protocol":"json","version":1})") + '\x1e');
  }
}

TEST(Transport, PlainWebsocketToLocalHostCarriesTheEncodedQuery) {
  SignalRHub server({}, hub::accept_handshake());
  auto out = connect("localhost:" + std::to_string(server.port()), {},
                     gobbet::QueryPair{"authToken", "t k"});
  EXPECT_TRUE(out.ok) << out.error;
  EXPECT_EQ(server.upgrade_targets(), std::vector<std::string>{"/hub?authToken=t%20k"});
  // Only what the standard requires: no User-Agent, subprotocol or extensions.
  EXPECT_EQ(server.upgrade_headers(),
            std::vector<std::string>{"Host Upgrade Connection Sec-WebSocket-Key Sec-WebSocket-Version"});
}

TEST(Transport, RefusedUpgradeIsAWebsocketsError) {
  HubOptions options;
  options.upgrade_status = 404;
  SignalRHub server(options, {});
  EXPECT_EQ(connect(server.address()).error, "WebSockets error");
}

TEST(Transport, TimeLimitsEndTheAttemptWithHandshakeError) {
  gobbet::Limits limits;
  limits.connect = 100ms;
  limits.handshake = 100ms;
  HubOptions stalled;
  stalled.stall = true;
  SignalRHub never_upgrades(stalled, {});
  EXPECT_EQ(connect(never_upgrades.address(), limits).error, "handshake error");

  // Here the upgrade succeeds and the client's request is read, but no reply follows, so it is the
  // wait for the handshake's reply that has to end.
  SignalRHub never_replies({}, {hub::read(), hub::hang()});
  EXPECT_EQ(connect(never_replies.address(), limits).error, "handshake error");
}

// A lookup that does not answer within the hour.
boost::asio::awaitable<std::pair<gobbet::detail::error_code, gobbet::detail::Endpoints>> never_answers(
    boost::asio::any_io_executor executor, std::string, std::string) {
  // The timer stands in for a slow name server; the empty result after it is not reached in the
  // test, which stops long before.
  boost::asio::steady_timer timer(executor, std::chrono::hours(1));
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return std::pair<gobbet::detail::error_code, gobbet::detail::Endpoints>{};
}

TEST(Transport, NameResolutionIsBoundedByTheConnectDeadline) {
  using gobbet::detail::resolve_before;
  std::size_t found = 0;
  gobbet_test::run([&]() -> boost::asio::awaitable<void> {
    auto endpoints = co_await resolve_before("localhost", "80", std::chrono::steady_clock::now() + 5s);
    if (endpoints) found = endpoints->size();
  });
  EXPECT_GT(found, 0u);

  // The stalled lookup is abandoned, not waited for: the io_context is stopped with it pending.
  boost::asio::io_context io;
  // Stays empty if the handler does not run or the lookup succeeds, and an empty value does not
  // equal the expected timeout.
  std::optional<gobbet::detail::error_code> failed;
  boost::asio::co_spawn(
      io, resolve_before("example.com", "443", std::chrono::steady_clock::now() + 50ms, never_answers),
      [&](std::exception_ptr, base::expected<gobbet::detail::Endpoints, gobbet::detail::error_code> r) {
        if (!r) failed = r.error();
        // The lookup's timer still counts as work, so without this stop run_for() would go on for
        // its full 5 seconds instead of about 50 ms.
        io.stop();
      });
  io.run_for(5s);
  EXPECT_EQ(failed, gobbet::detail::error_code(boost::asio::error::timed_out));

  // A named host still connects, and the one deadline bounds the whole connect.
  SignalRHub server({}, hub::accept_handshake());
  EXPECT_TRUE(connect("localhost:" + std::to_string(server.port())).ok);
  gobbet::Limits limits;
  limits.connect = 100ms;
  HubOptions stalled;
  stalled.stall = true;
  // With TLS on, the limit has to cover the lookup of the name, the TCP connection and the wait
  // for a peer that does not answer.
  stalled.tls = true;
  SignalRHub never_answers_tls(stalled, {});
  EXPECT_EQ(connect("LOCALHOST:" + std::to_string(never_answers_tls.port()), limits).error,
            "handshake error");
}

TEST(Transport, SecureWebsocketChecksThePeer) {
  HubOptions options;
  options.tls = true;
  SignalRHub server(options, hub::accept_handshake());
  std::string remote = "LOCALHOST:" + std::to_string(server.port());
  ::unsetenv("CORVANE_CA_FILE");
  // The order matters: the variable is cleared first, so that a value from the environment cannot
  // let this attempt pass. The same hub and address must then work once the test's authority is in
  // use, which shows that the certificate alone caused the failure.
  EXPECT_EQ(connect(remote).error, "WebSockets error");
  fakes::use_test_ca();
  auto out = connect(remote);
  EXPECT_TRUE(out.ok) << out.error;
  // Plain ws to a TLS server fails: the scheme follows the host.
  EXPECT_FALSE(connect(server.address()).ok);
}

}  // namespace
