#include "base/http.hpp"
#include "base/log.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fakes/http_server.hpp"
#include "fakes/run.hpp"
#include "fakes/test_ca.hpp"
#include "support/environment.hpp"

namespace {

namespace asio = boost::asio;
namespace http = base::http;
using namespace std::chrono_literals;
using asio::awaitable;
using fakes::HttpServer;
using fakes::Reply;
using fakes::run;
using Kind = http::Error::Kind;

http::Client make_client(http::Options options = {}) {
  auto client = http::Client::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

// The status and whole body of one GET, or the fault.
struct Fetched {
  std::uint16_t status = 0;
  std::string body;
  std::optional<http::Error> error;
};

awaitable<Fetched> fetch(http::Client client, std::string url) {
  auto response = co_await client.get(url);
  if (!response) co_return Fetched{0, "", response.error()};
  auto body = co_await response->bytes();
  if (!body) co_return Fetched{response->status(), "", body.error()};
  co_return Fetched{response->status(), *body, std::nullopt};
}

// The pieces of one GET's body read a run of lines at a time, or the fault.
struct Lined {
  std::vector<std::string> pieces;
  std::optional<http::Error> error;
  std::uint16_t status = 0;
};

awaitable<Lined> fetch_lines(http::Client client, std::string url, std::uint64_t max_body = http::default_max_body()) {
  auto pieces = std::make_shared<std::vector<std::string>>();
  std::function<void(std::string)> take = [pieces](std::string text) {
    pieces->push_back(std::move(text));
  };
  auto read = co_await client.get_lines(url, std::move(take), max_body);
  if (!read) co_return Lined{*pieces, read.error()};
  co_return Lined{*pieces, std::nullopt, *read};
}

// "done", answered after `delay`.
Reply done_after(std::chrono::milliseconds delay) {
  Reply r = Reply::text(200, "done");
  r.delay = delay;
  return r;
}

class Http : public testing::Test {
 protected:
  void SetUp() override { fakes::use_test_ca(); }
  HttpServer server;
};

TEST_F(Http, SendsDefaultAndOwnHeadersInOrderWithTheBody) {
  server.route("POST", "/login", Reply::json(R"({"ok":true})", 201));
  http::Client client = make_client({.headers = {{"Accept", "application/json"},
                                                 {"User-Agent", "corvane-test"},
                                                 {"Origin", "https://example.test"}}});
  http::Request request;
  request.method = "POST";
  request.url = server.url("/login?x=1&y=%20");
  request.headers = {{"content-type", "application/json; charset=UTF-8"},
                     {"accept", "text/plain"},
                     {"cd-language", "en-GB"}};
  request.body = R"({"Login":"a","Password":"b"})";
  auto result = run([&]() -> awaitable<Fetched> {
    auto response = co_await client.send(request);
    if (!response) co_return Fetched{0, "", response.error()};
    EXPECT_EQ(response->header("content-TYPE"), "application/json");
    EXPECT_EQ(response->content_length(), 11u);
    auto body = co_await response->text();
    co_return Fetched{response->status(), body ? *body : std::string(), std::nullopt};
  }());
  ASSERT_FALSE(result.error) << result.error->message;
  EXPECT_EQ(result.status, 201);
  EXPECT_EQ(result.body, R"({"ok":true})");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/login");
  EXPECT_EQ(seen[0].query, "x=1&y=%20");
  EXPECT_EQ(seen[0].body, R"({"Login":"a","Password":"b"})");
  std::vector<std::string> names;
  for (const auto& h : seen[0].headers)
    if (h.name != "Host" && h.name != "Content-Length") names.push_back(h.name + ": " + h.value);
  EXPECT_EQ(names, (std::vector<std::string>{"accept: text/plain", "User-Agent: corvane-test",
                                             "Origin: https://example.test",
                                             "content-type: application/json; charset=UTF-8",
                                             "cd-language: en-GB"}));
}

TEST_F(Http, PostWithoutBodySendsAnEmptyOneAndNoContentTypeOfItsOwn) {
  http::Client client = make_client();
  http::Request request{.method = "POST", .url = server.url("/negotiate")};
  auto result = run([&]() -> awaitable<int> {
    auto response = co_await client.send(request);
    co_return response ? response->status() : 0;
  }());
  EXPECT_EQ(result, 404);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Content-Length"), "0");
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
  EXPECT_EQ(seen[0].header("User-Agent"), std::nullopt);
}

TEST_F(Http, ReadsEveryBodyFraming) {
  std::string big(300 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  Reply chunked = Reply::text(200, big);
  chunked.framing = Reply::Framing::Chunked;
  chunked.chunk_size = 1000;
  Reply closing = Reply::text(200, big);
  closing.framing = Reply::Framing::Close;
  Reply empty = Reply::text(204, "");
  server.route("GET", "/length", Reply::text(200, big));
  server.route("GET", "/chunked", chunked);
  server.route("GET", "/close", closing);
  server.route("GET", "/empty", empty);
  http::Client client = make_client();
  for (std::string path : {"/length", "/chunked", "/close"}) {
    auto got = run(fetch(client, server.url(path)));
    ASSERT_FALSE(got.error) << path << ": " << got.error->message;
    EXPECT_EQ(got.body, big) << path;
  }
  auto none = run(fetch(client, server.url("/empty")));
  EXPECT_FALSE(none.error);
  EXPECT_EQ(none.status, 204);
  EXPECT_EQ(none.body, "");
}

TEST_F(Http, BrokenBodiesAreTransferErrors) {
  Reply short_body = Reply::text(200, "only this");
  short_body.content_length = 100;
  short_body.close_after = 9;
  Reply cut = Reply::text(200, std::string(200000, 'y'));
  cut.framing = Reply::Framing::Chunked;
  cut.close_after = 50000;
  server.route("GET", "/short", short_body);
  server.route("GET", "/cut", cut);
  http::Client client = make_client();
  for (std::string path : {"/short", "/cut"}) {
    auto got = run(fetch(client, server.url(path)));
    EXPECT_EQ(got.status, 200) << path;
    ASSERT_TRUE(got.error) << path;
    EXPECT_EQ(got.error->kind, Kind::Transfer) << path << ": " << got.error->message;
  }
}

TEST_F(Http, WholeBodyReadsAreCapped) {
  Reply chunked = Reply::text(200, std::string(5000, 'z'));
  chunked.framing = Reply::Framing::Chunked;
  chunked.chunk_size = 100;
  server.route("GET", "/announced", Reply::text(200, std::string(5000, 'z')));
  server.route("GET", "/chunked", chunked);
  server.route("GET", "/fits", Reply::text(200, std::string(1000, 'z')));
  http::Client client = make_client({.max_body = 1000});
  for (std::string path : {"/announced", "/chunked"}) {
    auto got = run(fetch(client, server.url(path)));
    ASSERT_TRUE(got.error) << path;
    EXPECT_EQ(got.error->kind, Kind::TooLarge) << path;
  }
  EXPECT_EQ(run(fetch(client, server.url("/fits"))).body.size(), 1000u);
  // A read as lines has its own cap, whatever the client's.
  http::Client roomy = make_client({.max_body = 100000});
  for (std::string path : {"/announced", "/chunked"}) {
    auto got = run(fetch_lines(roomy, server.url(path), 1000));
    ASSERT_TRUE(got.error) << path;
    EXPECT_EQ(got.error->kind, Kind::TooLarge) << path;
    EXPECT_FALSE(run(fetch_lines(client, server.url(path), 5000)).error) << path;
  }
}

// Read a run of lines at a time, every piece but the last ends after a line feed and the
// pieces joined are the whole body's text, whatever its charset and wherever it was cut,
// a line feed among the first bytes too.
TEST_F(Http, LinesComeWholeAndJoinToTheText) {
  struct Case {
    std::string body;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF" "a\xC3\xA9\nb\xE2\x82\n\xF0\x9F\x98\x80\r\n\xC3\nlast", "text/plain"},
      {"caf\xE9\n\x80 x\n", "text/plain; charset=windows-1252"},
      {std::string("\xFF\xFE" "a\0\n\0b\0\n\0", 10), "text/plain"},
      {"a\nb\nc", "text/plain"},
  };
  http::Client client = make_client();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Reply reply = Reply::trickle(cases[i].body, i + 1 == cases.size() ? 1 : 3, 1ms);
    reply.headers = {{"Content-Type", cases[i].type}};
    server.route("GET", "/lines/" + std::to_string(i), reply);
    auto got = run(fetch_lines(client, server.url("/lines/" + std::to_string(i))));
    ASSERT_FALSE(got.error) << i << ": " << got.error->message;
    std::string joined;
    for (std::size_t p = 0; p < got.pieces.size(); ++p) {
      if (p + 1 < got.pieces.size()) {
        EXPECT_TRUE(got.pieces[p].ends_with('\n')) << i << " " << p;
      }
      joined += got.pieces[p];
    }
    EXPECT_EQ(joined, http::decode_text(cases[i].body, cases[i].type)) << i;
    EXPECT_EQ(got.status, 200) << i;
    if (i == 0) {
      EXPECT_GT(got.pieces.size(), 2u);
    }
  }
  // Only a 2xx body is the text read: another reply gives its status and no line.
  server.route("GET", "/missing", Reply::text(404, "not\nhere\n"));
  auto missing = run(fetch_lines(client, server.url("/missing")));
  EXPECT_FALSE(missing.error);
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.pieces.empty());
}

// A line reader that throws stops the body on the loop's side; the fault comes out of
// `get_lines` on the caller's, and the client goes on serving.
TEST_F(Http, AThrowingLineReaderStopsTheBody) {
  server.route("GET", "/lines", Reply::text(200, std::string(200000, 'a') + "\n"));
  http::Client client = make_client();
  auto thrown = run([&]() -> awaitable<bool> {
    std::function<void(std::string)> take = [](std::string) { throw std::runtime_error("reader"); };
    try {
      (void)co_await client.get_lines(server.url("/lines"), std::move(take), http::default_max_body());
    } catch (const std::runtime_error&) {
      co_return true;
    }
    co_return false;
  }());
  EXPECT_TRUE(thrown);
  EXPECT_EQ(run(fetch(client, server.url("/lines"))).body.size(), 200001u);
}

TEST_F(Http, StreamedPiecesArriveInOrderAndASlowReaderIsNotIdle) {
  std::string body;
  for (int i = 0; i < 4000000; ++i) body += static_cast<char>('0' + i % 10);
  Reply reply = Reply::text(200, body);
  reply.chunk_size = 64 * 1024;
  server.route("GET", "/download", reply);
  // The reader stalls longer than the idle time-out while the loop holds back the sender.
  http::Client client = make_client({.idle_timeout = 1s});
  auto result = run([&]() -> awaitable<std::pair<std::string, int>> {
    auto response = co_await client.get(server.url("/download"));
    std::string got;
    int pieces = 0;
    if (!response) co_return std::pair(got, pieces);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
      auto piece = co_await response->chunk();
      if (!piece) {
        ADD_FAILURE() << piece.error().message;
        break;
      }
      if (!*piece) break;
      got += **piece;
      if (++pieces == 1) {
        timer.expires_after(2500ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    co_return std::pair(got, pieces);
  }());
  EXPECT_EQ(result.first, body);
  EXPECT_GT(result.second, 1);
}

TEST_F(Http, ConnectTimeOutCoversTheTlsHandshake) {
  fakes::SilentServer silent;
  http::Client client = make_client({.connect_timeout = 300ms, .idle_timeout = 60s});
  auto got = run(fetch(client, "https://127.0.0.1:" + std::to_string(silent.port()) + "/"));
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->kind, Kind::ConnectTimeout) << got.error->message;
  EXPECT_EQ(silent.connections(), 1u);
}

// A transfer below the floor rate for the whole period fails, whether the server is silent,
// sends a little now and then, or drips a few bytes a second (the old check, one byte a
// second, let a drip run on for as long as it lasted); one above the floor goes on past the
// period. The floor and the period are the settings' when the request starts.
TEST_F(Http, ATransferBelowTheFloorRateForThePeriodFails) {
  struct Case {
    const char* path;
    Reply reply;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"/silent", Reply::silent(), true},
      {"/stalls", Reply::trickle(std::string(100000, 's'), 1000, 3s), true},
      {"/drips", Reply::trickle(std::string(40, 'd'), 4, 1000ms), true},
      {"/fast-enough", Reply::trickle(std::string(12000, 'f'), 400, 100ms), false},
  };
  for (const auto& c : cases) server.route("GET", c.path, c.reply);
  // A client built before the settings change follows them: a shared one is built once,
  // by whichever request comes first.
  http::Client client = make_client();
  test_support::ScopedVariable period{"CORVANE_HTTP_IDLE_TIMEOUT", "1"};
  test_support::ScopedVariable floor{"CORVANE_HTTP_LOW_SPEED_BYTES", "1024"};
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto got = run(fetch(client, server.url(c.path)));
    const auto took = std::chrono::steady_clock::now() - started;
    if (!c.fails) {
      EXPECT_FALSE(got.error) << c.path << ": " << got.error->message;
      EXPECT_EQ(got.body.size(), c.reply.body.size()) << c.path;
      EXPECT_GT(took, 2s) << c.path << " ended within the period";
      continue;
    }
    ASSERT_TRUE(got.error) << c.path << " ended well after " << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(got.error->kind, Kind::TooSlow) << c.path << ": " << got.error->message;
    EXPECT_EQ(got.error->message, "the transfer stayed below 1024 bytes a second for 1 s") << c.path;
  }
}

TEST_F(Http, CancellingEndsTheWaitWithoutResultOrLogLine) {
  server.route("GET", "/silent", Reply::silent());
  server.route("GET", "/trickle", Reply::trickle(std::string(100000, 't'), 1000, 50ms));
  http::Client client = make_client();
  base::log::Capture capture;

  // Cancelled through the coroutine's slot while waiting for the head.
  asio::io_context io;
  asio::cancellation_signal signal;
  std::exception_ptr ended;
  bool finished = false;
  asio::co_spawn(
      io, [&]() -> awaitable<void> { (void)co_await client.get(server.url("/silent")); },
      asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
        ended = e;
        finished = true;
      }));
  asio::steady_timer timer(io, 200ms);
  timer.async_wait([&](auto) { signal.emit(asio::cancellation_type::terminal); });
  io.run();
  ASSERT_TRUE(finished);
  ASSERT_TRUE(ended);
  try {
    std::rethrow_exception(ended);
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }

  // Dropped mid-body when a timer wins the race.
  using namespace asio::experimental::awaitable_operators;
  auto outcome = run([&]() -> awaitable<int> {
    auto response = co_await client.get(server.url("/trickle"));
    if (!response) co_return -1;
    asio::steady_timer deadline(co_await asio::this_coro::executor, 300ms);
    auto first = co_await (response->bytes() || deadline.async_wait(asio::use_awaitable));
    co_return static_cast<int>(first.index());
  }());
  EXPECT_EQ(outcome, 1);
  EXPECT_TRUE(capture.events().empty());
  // Both transfers were released: the server sees its connections closed.
  for (int i = 0; i < 100 && server.open_connections() > 0; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server.open_connections(), 0u);
}

TEST_F(Http, ManyTransfersRunAtOnceFromAPool) {
  server.route("GET", "/slow", done_after(300ms));
  http::Client client = make_client();
  asio::thread_pool pool(2);
  std::vector<std::future<Fetched>> results;
  for (int i = 0; i < 40; ++i)
    results.push_back(asio::co_spawn(pool, fetch(client, server.url("/slow")), asio::use_future));
  for (auto& r : results) EXPECT_EQ(r.get().body, "done");
  // One after another they would share one kept-alive connection.
  EXPECT_EQ(server.connections(), 40u);
  // The HTTP loop may still hold work of the pool; a pool destroyed before it lets go
  // would be touched after its end.
  pool.join();
}

// The connections of a burst of parallel requests stay open for the next burst, rather
// than being closed as the burst ends and set up again, TLS and all.
TEST_F(Http, ABurstOfParallelRequestsKeepsItsConnectionsForTheNext) {
  server.route("GET", "/slow", done_after(100ms));
  http::Client client = make_client();
  for (int burst = 0; burst < 2; ++burst) {
    asio::io_context io;
    std::vector<std::future<Fetched>> results;
    for (int i = 0; i < 8; ++i)
      results.push_back(asio::co_spawn(io, fetch(client, server.url("/slow")), asio::use_future));
    io.run();
    for (auto& r : results) EXPECT_EQ(r.get().body, "done");
    EXPECT_EQ(server.connections(), 8u) << "burst " << burst;
  }
}

// Each request awaited on a strand of a context that is destroyed as soon as its run()
// returns: the HTTP loop must have dropped every copy of the strand by then, as the last
// copy unregisters it from the context's strand service (a use after free that showed as a
// hang in a mutex of freed memory).
TEST_F(Http, ARequestOnAStrandLeavesNothingOfItAfterItsContextEnds) {
  server.route("GET", "/quick", Reply::text(200, "done"));
  http::Client client = make_client();
  for (int i = 0; i < 300; ++i) {
    auto context = std::make_unique<asio::io_context>();
    auto result = asio::co_spawn(asio::make_strand(*context), fetch(client, server.url("/quick")), asio::use_future);
    context->run();
    context.reset();
    ASSERT_EQ(result.get().body, "done") << "request " << i;
  }
}

TEST_F(Http, OnlyHttpAndHttpsAddressesAndRedirects) {
  server.route("GET", "/hop", [&] {
    Reply r = Reply::text(302, "");
    r.headers.push_back({"Location", "/target"});
    return r;
  }());
  server.route("GET", "/target", Reply::text(200, "arrived"));
  server.route("GET", "/to-ftp", [] {
    Reply r = Reply::text(301, "");
    r.headers.push_back({"Location", "ftp://127.0.0.1/file"});
    return r;
  }());
  http::Client client = make_client();
  EXPECT_EQ(run(fetch(client, server.url("/hop"))).body, "arrived");
  auto to_ftp = run(fetch(client, server.url("/to-ftp")));
  EXPECT_TRUE(to_ftp.error);

  for (std::string url : {"", "ftp://127.0.0.1/x", "127.0.0.1/x", "file:///etc/passwd",
                          "https://", "not a url"}) {
    auto got = run(fetch(client, url));
    ASSERT_TRUE(got.error) << url;
    EXPECT_EQ(got.error->kind, Kind::Url) << url << ": " << got.error->message;
  }
}

// A redirect to `location`, as a 307 that keeps the method and body.
Reply redirect_to(std::string location) {
  Reply r = Reply::text(307, "");
  r.headers.push_back({"Location", std::move(location)});
  return r;
}

TEST_F(Http, ATransferFromHttpsFollowsRedirectsToHttpsOnly) {
  HttpServer plain(HttpServer::Scheme::Http);
  plain.route("POST", "/login", Reply::json(R"({"plain":true})"));
  plain.route("GET", "/to-https", redirect_to(server.url("/target")));
  server.route("POST", "/login", redirect_to(plain.url("/login")));
  server.route("GET", "/hop", redirect_to(server.url("/via")));
  server.route("GET", "/via", redirect_to(plain.url("/login")));
  server.route("GET", "/target", Reply::text(200, "arrived"));
  http::Client client = make_client();

  auto posted = run([&]() -> awaitable<Fetched> {
    http::Request login{.method = "POST", .url = server.url("/login"), .body = R"({"Password":"secret"})"};
    auto response = co_await client.send(std::move(login));
    if (!response) co_return Fetched{0, "", response.error()};
    co_return Fetched{response->status(), "", std::nullopt};
  }());
  ASSERT_TRUE(posted.error);
  EXPECT_EQ(posted.error->kind, Kind::Redirect);
  EXPECT_EQ(posted.error->message, "refused to follow a redirect from https to http");
  // The second hop of a chain is held to the same rule.
  auto chained = run(fetch(client, server.url("/hop")));
  ASSERT_TRUE(chained.error);
  EXPECT_EQ(chained.error->kind, Kind::Redirect);
  EXPECT_TRUE(plain.requests().empty()) << "the plain server was asked";

  // A transfer that starts on plain http may still be sent on to https.
  EXPECT_EQ(run(fetch(client, plain.url("/to-https"))).body, "arrived");
}

TEST_F(Http, HeaderValuesCannotSmuggleLines) {
  http::Client client = make_client();
  http::Request request{.url = server.url("/"), .headers = {{"cd-sessionid", "abc\r\nX-Evil: 1"}}};
  auto got = run([&]() -> awaitable<std::optional<http::Error>> {
    auto response = co_await client.send(request);
    co_return response ? std::nullopt : std::optional(response.error());
  }());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, Kind::Header);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(http::Client::create({.headers = {{"Bad Name", "x"}}}));
}

TEST_F(Http, TrustsOnlyTheSystemAndTheConfiguredAuthority) {
  server.route("GET", "/", Reply::text(200, "hi"));
  ::unsetenv("CORVANE_CA_FILE");
  auto untrusted = run(fetch(make_client(), server.url("/")));
  ASSERT_TRUE(untrusted.error);
  EXPECT_EQ(untrusted.error->kind, Kind::Tls) << untrusted.error->message;

  ::setenv("CORVANE_CA_FILE", "/nonexistent/ca.pem", 1);
  auto broken = http::Client::create();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, Kind::Build);

  fakes::use_test_ca();
  EXPECT_EQ(run(fetch(make_client(), server.url("/"))).body, "hi");
  // A name goes through the resolver; the certificate names localhost too.
  for (int i = 0; i < 3; ++i) {
    auto named = run(fetch(make_client(),
                           "https://localhost:" + std::to_string(server.port()) + "/"));
    EXPECT_EQ(named.body, "hi") << (named.error ? named.error->message : "");
  }
  HttpServer plain(HttpServer::Scheme::Http);
  plain.route("GET", "/", Reply::text(200, "plain"));
  EXPECT_EQ(run(fetch(make_client(), plain.url("/"))).body, "plain");
}

TEST(HttpStatus, TextsCarryTheCanonicalPhrase) {
  struct Case {
    std::uint16_t status;
    const char* text;
  } cases[] = {{200, "200 OK"},
               {404, "404 Not Found"},
               {299, "299 <unknown status code>"},
               {199, "199 <unknown status code>"},
               {300, "300 Multiple Choices"},
               {503, "503 Service Unavailable"}};
  for (const auto& c : cases) EXPECT_EQ(http::status_text(c.status), c.text);
  EXPECT_EQ(http::status_error("https://h/p?q", 500).message,
            "HTTP status server error (500 Internal Server Error) for url (https://h/p?q)");
}

TEST(HttpText, ByteOrderMarkThenCharsetThenUtf8) {
  struct Case {
    std::string bytes;
    std::string content_type;
    std::string text;
  } cases[] = {
      {"\xEF\xBB\xBF{}", "", "{}"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "", "\xEF\xBB\xBF{}"},  // only the first mark is consumed
      {std::string("\xFF\xFE{\0\xAC\x20}\0", 8), "text/plain; charset=iso-8859-1", "{\u20AC}"},
      {std::string("\xFE\xFF\0{\xD8\x3D\xDE\x00", 8), "", "{\U0001F600"},
      {std::string("{\0}\0", 4), "application/json; Charset=\"UTF-16LE\"", "{}"},
      {std::string("\0{\0}", 4), "application/json;charset=utf-16be", "{}"},
      {"caf\xE9 \x80", "text/plain; charset=windows-1252", "caf\u00E9 \u20AC"},
      {"caf\xE9", "text/plain; charset=klingon", "caf\uFFFD"},
      {"a\xC3\x28" "b", "", "a\uFFFD(b"},
      {"\xF0\x9F\x98", "", "\uFFFD"},             // truncated sequence: one replacement
      {"\xED\xA0\x80", "", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is no UTF-8
      {std::string("\xFF\xFE\x3D\xD8", 4), "", "\uFFFD"},  // lone high surrogate
      {std::string("\xFF\xFE" "a", 3), "", "\uFFFD"},      // odd byte count
  };
  for (const auto& c : cases)
    EXPECT_EQ(http::decode_text(c.bytes, c.content_type), c.text) << c.content_type;
}

}  // namespace
