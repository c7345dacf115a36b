// log.hpp first: its debug.hpp must come before <iomanip>.
#include "base/log.hpp"
#include "gobbet/client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <regex>

#include "fakes/signalr_hub.hpp"
#include "fakes/test_ca.hpp"
#include "run.hpp"
#include "support/environment.hpp"

namespace {

using namespace std::chrono_literals;
using fakes::HubOptions;
using fakes::HubStep;
using fakes::SignalRHub;
namespace hub = fakes::hub;

// Joins two scripts. `a` is taken by value, so a chain of additions extends a temporary and leaves
// named scripts unchanged.
std::vector<HubStep> operator+(std::vector<HubStep> a, const std::vector<HubStep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Rows worth noting: the reply may also be an array read by position, unknown members are skipped,
// and names match by exact case. Where a Binary-only WebSockets entry comes before one with Text,
// the offer is refused, because the first entry decides. Text after the closing brace spoils the
// reply.
TEST(Negotiation, OfferMustHaveTextOnTheFirstWebsocketsEntry) {
  struct Case {
    const char* body;
    bool usable;  // false also when the reply does not read
  } cases[] = {
      {R"({"connectionId":"a","negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Text","Binary"]}]})", true},
      {R"( {"x":{"y":[1]},"connectionId":"a","negotiateVersion":0,"availableTransports":[{"transport":"WebSockets","transferFormats":["Text"],"z":null}]} )", true},
      {R"(["a",1,[["WebSockets",["Text"]]]])", true},
      {R"({"connectionId":"a","negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Binary"]}]})", false},
      {R"({"connectionId":"a","negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Binary"]},{"transport":"WebSockets","transferFormats":["Text"]}]})", false},
      {R"({"connectionId":"a","negotiateVersion":1,"availableTransports":[{"transport":"websockets","transferFormats":["text","Text"]}]})", false},
      {R"({"connectionId":"a","negotiateVersion":1,"availableTransports":[]})", false},
      {R"({"connectionId":"a","negotiateVersion":1})", false},
      {R"({"connectionId":"a","negotiateVersion":256,"availableTransports":[]})", false},
      {R"({"connectionId":"a","negotiateVersion":-1,"availableTransports":[]})", false},
      {R"({"connectionId":"a","negotiateVersion":"1","availableTransports":[]})", false},
      {R"({"connectionId":null,"negotiateVersion":1,"availableTransports":[]})", false},
      {R"({"connectionId":"a","negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Text"]}]}x)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto read = gobbet::negotiation::read_response(c.body);
    // A failed read stops at the &&, so `*read` is touched only when there is a value.
    EXPECT_EQ(read && gobbet::negotiation::supports_text_websockets(*read), c.usable) << c.body;
  }
  auto missing = gobbet::negotiation::read_response(R"({"connectionId":"a","negotiateVersion":1})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().detail.find("missing field `availableTransports`"), std::string::npos);
}

TEST(Protocol, FeedDataNestsAtMost127LevelsCountingTheRecord) {
  // The record and its arguments are levels 1 and 2: data of n arrays reaches level n + 2.
  auto record = [](std::size_t arrays) {
    return R"({"type":1,"arguments":["A",)" + std::string(arrays, '[') + "1" +
           std::string(arrays, ']') + R"(,"2024-01-01T00:00:00Z"]})";
  };
  // 125 arrays reach level 127, the deepest that is accepted; the dump shows that nothing was lost
  // on the way.
  auto deepest = gobbet::read_record(record(125));
  ASSERT_TRUE(deepest && deepest->arguments) << deepest.error().text();
  EXPECT_EQ(deepest->arguments->data.dump(), std::string(125, '[') + "1" + std::string(125, ']'));
  // 126 arrays reach level 128, the first one refused. 100000 shows that far deeper input ends in
  // the same error instead of using up the stack.
  for (std::size_t arrays : {126u, 100000u}) {
    auto deep = gobbet::read_record(record(arrays));
    ASSERT_FALSE(deep) << arrays;
    EXPECT_EQ(deep.error().message, "recursion limit exceeded") << arrays;
  }
}

// After a build either `client` is set or `error` holds the failure's text. An empty `error`
// therefore means success, which is what the tests compare with.
struct Built {
  std::optional<gobbet::Client> client;
  std::string error;
};

// Builds a client for `host` and hands it to `use` while the io_context still runs.
void build(gobbet::ClientBuilder builder,
           std::function<boost::asio::awaitable<void>(Built&)> use = nullptr) {
  gobbet_test::run([&]() -> boost::asio::awaitable<void> {
    // `built` lives in this coroutine, so the client is gone once it ends. A test must copy what
    // it wants to check into its own variables from within `use`.
    Built built;
    auto result = co_await std::move(builder).build();
    if (result) {
      built.client.emplace(std::move(*result));
    } else {
      // The error is a variant of several error types; visiting it asks whichever one is held for
      // its text.
      built.error = std::visit([](const auto& e) { return e.text(); }, result.error());
    }
    if (use) co_await use(built);
  });
}

// The local host names are matched by exact spelling. "LOCALHOST" still reaches this machine but
// counts as remote, which gives the tests TLS and a negotiation without a real remote host;
// "localhost" connects plainly and does not negotiate.
TEST(Build, RemoteHostsNegotiateOverHttpsAndLocalOnesSkipIt) {
  fakes::use_test_ca();
  HubOptions options;
  options.tls = true;
  SignalRHub server(options, hub::accept_handshake());
  // Starts as something other than "", so the check below also fails when the callback never ran.
  std::string error = "unset";
  build(gobbet::ClientBuilder::create("LOCALHOST:" + std::to_string(server.port()), "h")
            .with_query_param("authToken", "tok"),
        [&](Built& b) -> boost::asio::awaitable<void> {
          error = b.error;
          co_return;
        });
  EXPECT_EQ(error, "");
  // The query parameter is missing from the negotiate request and appears only in the target of
  // the websocket upgrade.
  EXPECT_EQ(server.negotiations(), std::vector<std::string>{"POST /h/negotiate corvane"});
  EXPECT_EQ(server.upgrade_targets(), std::vector<std::string>{"/h?authToken=tok"});

  SignalRHub plain({}, hub::accept_handshake());
  build(gobbet::ClientBuilder::create("localhost:" + std::to_string(plain.port()), "h"),
        [&](Built& b) -> boost::asio::awaitable<void> {
          error = b.error;
          co_return;
        });
  EXPECT_EQ(error, "");
  EXPECT_TRUE(plain.negotiations().empty());
}

// A bad status, an empty body and a reply that offers only Binary all end with the same text, and
// each must fail before a websocket upgrade is tried.
TEST(Build, NegotiationFailuresAreNegotiateErrors) {
  fakes::use_test_ca();
  struct Case {
    int status;
    std::string body;
  } cases[] = {
      {404, ""},
      {503, R"({"connectionId":"a","negotiateVersion":1,"availableTransports":[]})"},
      {204, ""},
      {200, R"({"connectionId":"a","negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Binary"]}]})"},
  };
  for (const auto& c : cases) {
    HubOptions options;
    options.tls = true;
    options.negotiate_status = c.status;
    options.negotiate_body = c.body;
    SignalRHub server(options, hub::accept_handshake());
    std::string error;
    build(gobbet::ClientBuilder::create("LOCALHOST:" + std::to_string(server.port()), "h"),
          [&](Built& b) -> boost::asio::awaitable<void> {
            error = b.error;
            co_return;
          });
    EXPECT_EQ(error, "negotiate error") << c.status;
    EXPECT_TRUE(server.upgrade_targets().empty());
  }
}

// A negotiation that gets no answer ends at its own limit, as a negotiate error.
TEST(Build, NegotiationThatNeverAnswersEndsAtItsLimit) {
  fakes::use_test_ca();
  HubOptions options;
  options.tls = true;
  // The hub takes the TCP connection but does not even answer the TLS handshake, so the limit has
  // to cover that part of the negotiation too.
  options.stall = true;
  SignalRHub server(options, {});
  gobbet::Limits limits;
  limits.negotiate = 200ms;
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  build(gobbet::ClientBuilder::create("LOCALHOST:" + std::to_string(server.port()), "h").with_limits(limits),
        [&](Built& b) -> boost::asio::awaitable<void> {
          error = b.error;
          co_return;
        });
  EXPECT_EQ(error, "negotiate error");
  // Far above the 200 ms limit, so a slow machine does not fail the test; it only has to show that
  // the wait ended.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(server.upgrade_targets().empty());
}

// [["a","b"]], made outside the coroutines: g++ 12 miscompiles braced lists there.
nlohmann::json subscribe_arguments() { return nlohmann::json::array({{"a", "b"}}); }

struct Invoked {
  std::string result;  // compact JSON of the result, or the error's text
  std::vector<std::string> names;  // invocations delivered by the receive loop afterwards
};

// Connects to a plain hub at `host`, invokes "Subscribe" with ["a","b"], then drains the
// receive loop.
Invoked invoke(const std::string& host, gobbet::Limits limits = {}) {
  Invoked out;
  build(gobbet::ClientBuilder::create(host, "h").with_limits(limits),
        [&](Built& b) -> boost::asio::awaitable<void> {
          if (!b.client) {
            // A failed build is reported in the same field as a failed invocation, so the caller's
            // comparison shows the reason.
            out.result = b.error;
            co_return;
          }
          auto result = co_await b.client->invoke("Subscribe", subscribe_arguments());
          out.result = result ? result->dump() : result.error().text();
          if (!result) co_return;
          // receive_loop consumes the client, so the invocation has to be finished before this
          // line. Feeds that arrived during the invocation come out of this stream first.
          auto stream = std::move(*b.client).receive_loop();
          for (;;) {
            auto item = co_await stream.next();
            if (!item) break;
            out.names.push_back(item->name);
          }
        });
  return out;
}

// `members` brings its own leading comma: `,"result":1` gives
// {"type":3,"invocationId":"{id}","result":1} and the separator. The hub puts the real id in place
// of "{id}" when it sends the text.
std::string completion(std::string members) {
  return R"({"type":3,"invocationId":"{id}")" + members + "}\x1e";
}

// The rows fix how a completion is judged. `false` and `[]` are results, while `null` counts as
// none; an `error` member wins over a result even when it is empty. A record without its separator
// is still read, and extra separators do no harm. Rows that send no completion start with a read
// step, so that the invocation is recorded before the hub breaks the exchange.
TEST(Invoke, SendsTheExactInvocationAndJudgesTheCompletion) {
  struct Case {
    std::vector<HubStep> after_handshake;
    std::string expected;
  } cases[] = {
      {{hub::complete(completion(R"(,"result":{"x":1})"))}, R"({"x":1})"},
      {{hub::complete(R"({"type":3,"invocationId":"{id}","result":false})")}, "false"},
      {{hub::complete(completion(R"(,"result":[])") + "\x1e\x1e")}, "[]"},
      {{hub::complete(completion(R"(,"result":null)"))}, "error returned from the server: No result in completion"},
      {{hub::complete(completion(""))}, "error returned from the server: No result in completion"},
      {{hub::complete(completion(R"(,"result":1,"error":"")"))}, "error returned from the server: Invocation error: "},
      {{hub::complete(completion(R"(,"error":"Forbidden")"))}, "error returned from the server: Invocation error: Forbidden"},
      {{hub::complete(R"({"type":9,"invocationId":"{id}","result":1})")}, "serialization error: invalid value: 9, expected one of: 1, 2, 3, 4, 5, 6, 7, 8"},
      {{hub::complete(R"({"type":2,"invocationId":"{id}","item":1})")}, "protocol violation: expected completion message"},
      {{hub::complete(R"({"type":3,"result":1})")}, "serialization error: missing field `invocationId`"},
      {{hub::complete(R"({"type":3,"invocationId":"{id}","headers":{"a":1},"result":1})")}, "serialization error: invalid type"},
      {{hub::read(), hub::binary("x")}, "bad message receive"},
      {{hub::read(), hub::close()}, "bad message receive"},
      {{hub::read(), hub::drop()}, "bad message receive"},
  };
  for (const auto& c : cases) {
    SignalRHub server({}, hub::accept_handshake() + c.after_handshake + std::vector{hub::close()});
    auto out = invoke(server.address());
    // Only the start is compared, since some error texts go on after the part given in the table.
    EXPECT_EQ(out.result.substr(0, c.expected.size()), c.expected);
    auto sent = server.received();
    // The first message is the handshake and the second the invocation, so sent[1] needs at least
    // two.
    ASSERT_GE(sent.size(), 2u);
    // The id must be a random (version 4) UUID in lower case: the third group starts with 4 and
    // the fourth with 8, 9, a or b. Key order, the absence of blanks and the closing separator are
    // checked as well.
    static const std::regex exact(
        R"(\{"type":1,"invocationId":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","target":"Subscribe","arguments":\[\["a","b"\]\]\}\x1e)");
    EXPECT_TRUE(std::regex_match(sent[1], exact)) << sent[1];
  }
}

TEST(Invoke, CompletionIdMustMatchUnlessLocal) {
  // There is no "{id}" in this text, so the hub sends the wrong id as it stands. The local client
  // takes the result 1 all the same; the one that counts as remote refuses it.
  std::string other = R"({"type":3,"invocationId":"other","result":1})" "\x1e";
  SignalRHub local({}, hub::accept_handshake() + std::vector{hub::complete(other), hub::close()});
  EXPECT_EQ(invoke("localhost:" + std::to_string(local.port())).result, "1");

  fakes::use_test_ca();
  HubOptions options;
  options.tls = true;
  SignalRHub remote(options, hub::accept_handshake() + std::vector{hub::complete(other), hub::close()});
  auto out = invoke("LOCALHOST:" + std::to_string(remote.port()));
  // 50 is the length of the expected text; the rest of the message is not compared.
  EXPECT_EQ(out.result.substr(0, 50), "protocol violation: Completion ID: other does not ");
}

TEST(Invoke, PingsAndEarlyFeedsAreKeptAndTheWaitIsBounded) {
  // "early" comes before the completion, "after" in the same message behind it, and "later" in a
  // message of its own. All three must come out of the receive loop in that order, while the ping
  // record and the websocket ping leave no trace.
  SignalRHub server({}, hub::accept_handshake() + std::vector{
      hub::read(), hub::ping(), hub::send(R"({"type":6})" "\x1e" + hub::feed("early", "1", "2024-01-01T00:00:00Z")),
      hub::send(R"({"type":3,"invocationId":"x","result":1})" "\x1e" + hub::feed("after", "2", "2024-01-01T00:00:01Z")),
      hub::send(hub::feed("later", "3", "2024-01-01T00:00:02Z")), hub::close()});
  auto out = invoke(server.address());
  EXPECT_EQ(out.result, "1");
  EXPECT_EQ(out.names, (std::vector<std::string>{"early", "after", "later"}));

  gobbet::Limits limits;
  // The second hub reads the invocation and then stays silent, so only this limit can end the
  // wait.
  limits.completion = 100ms;
  SignalRHub silent({}, hub::accept_handshake() + std::vector{hub::read(), hub::hang()});
  EXPECT_EQ(invoke(silent.address(), limits).result,
            "it is no longer possible to receive response: no completion in time");
}

boost::asio::awaitable<void> pause(std::chrono::milliseconds wait) {
  // The default of zero returns at once without a timer, so drains that ask for no delay are not
  // slowed.
  if (wait <= 0ms) co_return;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Drains the receive loop of a subscribed plain hub; returns the names and data received.
// `stall` waits after each item, `late` once before the first.
std::vector<std::string> drain(std::vector<HubStep> after_subscribe, gobbet::Limits limits = {},
                               std::chrono::milliseconds stall = 0ms, std::chrono::milliseconds late = 0ms) {
  SignalRHub server({}, hub::subscribed() + after_subscribe);
  std::vector<std::string> got;
  build(gobbet::ClientBuilder::create(server.address(), "h").with_limits(limits),
        [&](Built& b) -> boost::asio::awaitable<void> {
          if (!b.client) co_return;
          auto result = co_await b.client->invoke("Subscribe", nlohmann::json::array());
          // A refused subscription leaves the list empty, which a test that expects items then
          // reports as a difference.
          if (!result) co_return;
          auto stream = std::move(*b.client).receive_loop();
          // Gives the hub time to send, and perhaps to end the connection, before the first item
          // is asked for.
          co_await pause(late);
          for (;;) {
            auto item = co_await stream.next();
            if (!item) break;
            // One line for each item, with the time in UTC to the millisecond: 11:30:00.123+02:00
            // comes out as 09:30:00.123Z.
            got.push_back(item->name + "=" + item->data.dump() + "@" +
                          base::time::format_rfc3339(item->timestamp, 3));
            co_await pause(stall);
          }
        });
  return got;
}

TEST(ReceiveLoop, SplitsRecordsAndSkipsBadOnes) {
  base::log::Capture log;
  // One message with many records, of which only A and D are good. Each bad record between them
  // may cost only itself, and the one that holds just blanks is passed over.
  std::string batch = hub::feed("A", R"({"x":1})", "2024-07-05T11:30:00.123+02:00") +
                      R"({"type":3,"invocationId":"z","result":1})" "\x1e" +
                      " \n\x1e" + "not json\x1e" + R"({"type":1,"arguments":null})" "\x1e" +
                      R"({"type":1,"arguments":["B",1]})" "\x1e" + R"({"type":4})" "\x1e" +
                      R"({"type":7})" "\x1e" + R"({"target":"x"})" "\x1e" +
                      R"({"type":1,"arguments":["C",1,"yesterday"]})" "\x1e" +
                      hub::feed("D", "[2]", "2024-07-05T09:30:01Z");
  // The binary message is logged as an error and skipped, and the message of bare separators
  // yields nothing; E shows that the loop goes on after both.
  auto got = drain({hub::send(batch), hub::binary("\x01"), hub::send("\x1e \x1e"),
                    hub::send(hub::feed("E", "null", "2024-07-05T09:30:02Z")), hub::close()});
  // Type 7 is SignalR's close message, yet it does not end the loop here: D and E come after it
  // and are still delivered.
  EXPECT_EQ(got, (std::vector<std::string>{R"(A={"x":1}@2024-07-05T09:30:00.123Z)",
                                           "D=[2]@2024-07-05T09:30:01.000Z",
                                           "E=null@2024-07-05T09:30:02.000Z"}));
  using base::log::Level;
  // The texts have to match what the client logs, spelling included.
  EXPECT_TRUE(log.contains(Level::debug, "gobbet", "recived completion but only handling invocations"));
  EXPECT_TRUE(log.contains(Level::debug, "gobbet", "invocation with no arguments"));
  EXPECT_TRUE(log.contains(Level::error, "gobbet", "recived not supported message"));
  EXPECT_TRUE(log.contains(Level::error, "gobbet", "error during processing of message: bad message receive"));
  EXPECT_TRUE(log.contains(Level::error, "gobbet", "error during processing of message: serialization error: missing field `type`"));
  // Counts by prefix, so the error for the binary message, whose text goes on differently, is left
  // out.
  int processing_errors = 0;
  for (const auto& e : log.events())
    if (e.message.find("error during processing of message: serialization") == 0) ++processing_errors;
  EXPECT_EQ(processing_errors, 4);  // not json, two-element arguments, no type, bad time
}

// Pings every 20 ms and a silence limit of five ping gaps, so that a loaded machine that
// delays the fake server's steps does not make a live server look silent.
gobbet::Limits life_sign_limits() {
  gobbet::Limits limits;
  limits.keep_alive = 20ms;
  // 150 ms is five of the 30 ms gaps at which the hub sends its pings in the next test.
  limits.silence = 150ms;
  return limits;
}

TEST(ReceiveLoop, SilenceEndsTheLoopButPongsKeepItAlive) {
  const gobbet::Limits limits = life_sign_limits();
  {
    base::log::Capture log;
    // A hanging hub answers no pings, so after the one feed nothing counts as a life sign and the
    // silence limit ends the loop.
    auto got = drain({hub::send(hub::feed("A", "1", "2024-01-01T00:00:00Z")), hub::hang()}, limits);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_TRUE(log.contains(base::log::Level::error, "gobbet",
                             "websocket closing due to lack of life signs from server"));
  }
  {
    // Only websocket pings for 300 ms, twice the silence limit, then a feed and the close.
    base::log::Capture log;
    // No step here reads from the client, so our own pings get no pong; the hub's pings are the
    // only life signs until the feed.
    std::vector<HubStep> pings;
    for (int i = 0; i < 10; ++i) {
      pings.push_back(hub::wait(30ms));
      pings.push_back(hub::ping());
    }
    pings.push_back(hub::send(hub::feed("A", "1", "2024-01-01T00:00:00Z")));
    pings.push_back(hub::close());
    auto got = drain(pings, limits);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_FALSE(log.contains("lack of life signs"));
  }
}

// A server that sends nothing for four silence limits but answers each of our pings with
// a pong is alive.
TEST(ReceiveLoop, PongsToOurPingsKeepAQuietServerAlive) {
  const gobbet::Limits limits = life_sign_limits();
  base::log::Capture log;
  // answer() has to come first: it reads in the background while the wait runs. Without it our
  // pings would get no pong and the loop would end after 150 ms, well before the feed at 600 ms.
  auto got = drain({hub::answer(), hub::wait(600ms), hub::send(hub::feed("A", "1", "2024-01-01T00:00:00Z")),
                    hub::close()},
                   limits);
  EXPECT_EQ(got, std::vector<std::string>{"A=1@2024-01-01T00:00:00.000Z"});
  EXPECT_FALSE(log.contains("lack of life signs"));
}

// Pings every millisecond go out while reads wait, and cost no message and no order.
TEST(ReceiveLoop, PingsBesideAWaitingReadLoseNothing) {
  gobbet::Limits limits;
  limits.keep_alive = 1ms;
  // Long enough that the silence check plays no part; the test is about pings and reads running
  // side by side.
  limits.silence = 5s;
  std::vector<HubStep> feeds{hub::answer()};
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    feeds.push_back(hub::wait(2ms));
    feeds.push_back(hub::send(hub::feed("A", std::to_string(i), "2024-01-01T00:00:00Z")));
    // Numbered data shows a lost item as well as two that changed places.
    expected.push_back("A=" + std::to_string(i) + "@2024-01-01T00:00:00.000Z");
  }
  feeds.push_back(hub::close());
  EXPECT_EQ(drain(feeds, limits), expected);
}

// A server that ends the connection after a long feed, while our pings go out every
// millisecond, still has every record read before the end.
TEST(ReceiveLoop, AllThatCameBeforeADropIsDelivered) {
  gobbet::Limits limits;
  limits.keep_alive = 1ms;
  limits.silence = 5s;
  // The dumped text is 402 bytes with its quotes, so 4000 feeds carry over 1.6 MB, and much of it
  // can still be unread when the hub ends the stream.
  const std::string data = nlohmann::json(std::string(400, 'x')).dump();
  std::vector<HubStep> feeds{hub::answer()};
  for (int i = 0; i < 4000; ++i) feeds.push_back(hub::send(hub::feed("A", data, "2024-01-01T00:00:00Z")));
  feeds.push_back(hub::drop());
  // The late start of 100 ms lets data pile up before the first read. The drop sends its FIN after
  // all the data, so every one of the 4000 records can still be read.
  EXPECT_EQ(drain(feeds, limits, 0ms, 100ms).size(), 4000u);
}

// A connection that the server resets ends the loop with the websocket's error.
TEST(ReceiveLoop, AWebsocketErrorEndsTheLoop) {
  base::log::Capture log;
  // The wait gives the client time to take the feed first, because a reset can discard data that
  // has arrived but was not yet read.
  auto got = drain({hub::send(hub::feed("A", "1", "2024-01-01T00:00:00Z")), hub::wait(50ms), hub::reset()});
  EXPECT_EQ(got, std::vector<std::string>{"A=1@2024-01-01T00:00:00.000Z"});
  bool reported = false;
  // rfind from position 0 tests whether the message starts with this text; what follows depends on
  // the websocket's error.
  for (const auto& e : log.events())
    reported = reported || (e.level == base::log::Level::error &&
                            e.message.rfind("error during reception of message: ", 0) == 0);
  EXPECT_TRUE(reported);
}

TEST(ReceiveLoop, AStalledConsumerEndsTheConnectionThroughTheSilenceCheck) {
  gobbet::Limits limits;
  limits.keep_alive = 20ms;
  limits.silence = 60ms;
  base::log::Capture log;
  std::vector<HubStep> flood;
  for (int i = 0; i < 5; ++i) flood.push_back(hub::send(hub::feed("A", std::to_string(i), "2024-01-01T00:00:00Z")));
  flood.push_back(hub::hang());
  // The consumer rests 100 ms after each item, longer than the silence limit of 60 ms, so the
  // check finds no life sign although the hub had already sent all five feeds.
  auto got = drain(flood, limits, 100ms);
  // The hang at the end would cause the silence message by itself; it is the missing items that
  // show the stall ended the connection. How many arrive depends on timing, so no exact count is
  // expected.
  EXPECT_LT(got.size(), 5u);
  EXPECT_TRUE(log.contains("lack of life signs"));
}

// Takes the invocations of `client` until the stream ends or the taking is stopped.
boost::asio::awaitable<void> take_names(gobbet::Client client, std::vector<std::string>& names) {
  // The client was passed by value, so this coroutine owns it and does not depend on the caller's
  // copy. `names` is a reference and has to outlive the coroutine.
  auto stream = std::move(client).receive_loop();
  while (auto item = co_await stream.next()) names.push_back(item->name);
}

// A consumer stopped while it waits for the next invocation, as an aborted task is, stops
// the loop with it: the waiting read ends without an error of its own and no ping follows.
TEST(ReceiveLoop, AConsumerStoppedWhileItWaitsStopsTheLoopQuietly) {
  gobbet::Limits limits;
  limits.keep_alive = 10ms;
  limits.silence = 300ms;
  SignalRHub server({}, hub::subscribed() + std::vector{hub::send(hub::feed("A", "1", "2024-01-01T00:00:00Z")),
                                                        hub::hang()});
  base::log::Capture log;
  std::vector<std::string> names;
  // Declared outside the coroutines because the spawned one stays bound to its slot.
  boost::asio::cancellation_signal stop;
  build(gobbet::ClientBuilder::create(server.address(), "h").with_limits(limits),
        [&](Built& b) -> boost::asio::awaitable<void> {
          if (!b.client) co_return;
          auto result = co_await b.client->invoke("Subscribe", nlohmann::json::array());
          if (!result) co_return;
          // Runs the consumer on its own, so that this coroutine is free to stop it. The client is
          // moved in, and `b.client` must not be used afterwards.
          boost::asio::co_spawn(co_await boost::asio::this_coro::executor, take_names(std::move(*b.client), names),
                                boost::asio::bind_cancellation_slot(stop.slot(), boost::asio::detached));
          // Long enough for the feed to be taken and for several pings at 10 ms, yet short of the
          // 300 ms silence limit, so the stop is what ends the loop.
          co_await pause(100ms);
          // A coroutine started with co_spawn reacts only to terminal cancellation unless it asks
          // for more, so a weaker type would not stop it.
          stop.emit(boost::asio::cancellation_type::terminal);
        });
  EXPECT_EQ(names, std::vector<std::string>{"A"});
  // Checks the client's own log target only, and prints the message that should not be there.
  for (const auto& e : log.events())
    EXPECT_FALSE(e.level == base::log::Level::error && e.target == "gobbet") << e.message;
}

}  // namespace

// Messages over CORVANE_LIVE_MAX_UPDATE are read past and dropped, both one that arrived
// whole and one far larger than the read buffer, with one warning for the connection; the
// records around them still arrive.
TEST(ReceiveLoop, MessagesOverTheSizeLimitAreDroppedWithOneWarning) {
  // Set before drain builds its client, so the limit of 2000 is in place for the whole connection.
  test_support::ScopedVariable limit("CORVANE_LIVE_MAX_UPDATE", "2000");
  base::log::Capture log;
  auto big = [](std::size_t size) { return nlohmann::json(std::string(size, 'x')).dump(); };
  // B and C are both over the limit. D has to follow C intact, which shows that the dropped
  // message was read to its end and the next one started at the right place.
  auto got = drain({hub::send(hub::feed("A", "1", "2024-01-01T00:00:00Z")),
                    hub::send(hub::feed("B", big(5000), "2024-01-01T00:00:01Z")),
                    hub::send(hub::feed("C", big(3'000'000), "2024-01-01T00:00:02Z")),
                    hub::send(hub::feed("D", "4", "2024-01-01T00:00:03Z")),
                    hub::close()});
  // Only the names: a failure should not print megabytes.
  std::vector<std::string> names;
  // Cuts each line at the first '=', so "D=4@..." becomes "D".
  for (const auto& item : got) names.push_back(item.substr(0, item.find('=')));
  EXPECT_EQ(names, (std::vector<std::string>{"A", "D"}));
  int warnings = 0;
  for (const auto& e : log.events())
    if (e.level == base::log::Level::warn && e.target == "gobbet") {
      ++warnings;
      EXPECT_NE(e.message.find("CORVANE_LIVE_MAX_UPDATE"), std::string::npos) << e.message;
    }
  // Two messages were dropped, but only the first may warn.
  EXPECT_EQ(warnings, 1);
}
