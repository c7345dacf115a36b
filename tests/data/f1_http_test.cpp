/*
 * Fetches JSON records and raw bytes from a local fake server and checks which replies are
 * accepted, which error kind the others give, what the request headers hold, and how clients are
 * built and cancelled. A test first routes a reply, then calls a fetch through run, which drives
 * the coroutine to its result. The CA setting is an environment variable shared by the whole
 * process, so the tests that break it put the test CA back before they check anything.
 */
#include "data/f1/http.hpp"

#include "base/log.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "data/environment.hpp"
#include "fakes/http_server.hpp"
#include "fakes/run.hpp"
#include "fakes/test_ca.hpp"

namespace probe {

struct Probe {
  std::int64_t a = 0;
};
// Ties the JSON member "a" to Probe::a. The parse cases below show that the member is required and
// that unknown members are skipped.
constexpr auto describe(base::record::Tag<Probe>) {
  return base::record::fields("Probe", base::record::field("a", &Probe::a));
}

// A record whose one member holds any JSON value.
struct Free {
  nlohmann::json value;
};
// The member takes its value whole, so the nesting inside it is really read and not skipped.
constexpr auto describe(base::record::Tag<Free>) {
  return base::record::fields("Free", base::record::field("value", &Free::value));
}

}  // namespace probe

namespace {

namespace asio = boost::asio;
namespace f1http = data::f1::http;
using namespace std::chrono_literals;
using fakes::HttpServer;
using fakes::Reply;
using fakes::run;
using Kind = f1http::Error::Kind;
using probe::Free;
using probe::Probe;

// The depth equals the count: nested(2) gives "[[]]".
std::string nested(int arrays) { return std::string(arrays, '[') + std::string(arrays, ']'); }

class F1Http : public testing::Test {
 protected:
  // Has to come before the first request, since a shared client goes on with the CA it was built
  // with.
  void SetUp() override { fakes::use_test_ca(); }

  base::expected<Probe, f1http::Error> probe(const std::string& path) {
    return run(f1http::get_json<Probe>(server.url(path)));
  }
  base::expected<std::vector<std::uint8_t>, f1http::Error> bytes(const std::string& path) {
    return run(f1http::get_bytes(server.url(path)));
  }

  // GoogleTest builds a new fixture for each test, so the routes and the list of requests start
  // empty.
  HttpServer server;
};

TEST_F(F1Http, OnlyTwoHundredsAreRead) {
  struct Case {
    int status;
    bool read;
  } cases[] = {{200, true}, {299, true}, {300, false}, {404, false}, {503, false}};
  // The body is valid for each status, so the status alone decides: 299 is still read, 300 is not.
  for (const auto& c : cases) {
    std::string path = "/status/" + std::to_string(c.status);
    server.route("GET", path, Reply::json(R"({"a":7})", c.status));
    auto got = probe(path);
    auto picture = bytes(path);
    if (c.read) {
      ASSERT_TRUE(got) << c.status << ": " << got.error().text();
      EXPECT_EQ(got->a, 7);
      ASSERT_TRUE(picture);
      EXPECT_EQ(std::string(picture->begin(), picture->end()), R"({"a":7})");
    } else {
      ASSERT_FALSE(got) << c.status;
      EXPECT_EQ(got.error(), f1http::Error::http_status(server.url(path), c.status));
      EXPECT_EQ(picture.error(), f1http::Error::http_status(server.url(path), c.status));
    }
  }
  // The text form adds the reason phrase, while the debug form below keeps just the number.
  EXPECT_EQ(probe("/status/404").error().text(),
            "unexpected status 404 Not Found for " + server.url("/status/404"));
  EXPECT_EQ(base::debug::compact(probe("/status/404").error()),
            "HttpStatus { url: \"" + server.url("/status/404") + "\", status: 404 }");
}

TEST_F(F1Http, AnInformationalStatusIsNeverTakenAsTheReply) {
  // HTTP makes 1xx informational: the client waits for a final head, and bytes after a
  // lone 199 head are no valid head.
  server.route("GET", "/199", Reply::json(R"({"a":7})", 199));
  auto got = probe("/199");
  ASSERT_FALSE(got);
  // The kind is Request and not HttpStatus with 199, because no final head came whose status could
  // be judged.
  EXPECT_EQ(got.error().kind, Kind::Request);
}

TEST_F(F1Http, EmptyBodiesFailOnlyAsJson) {
  server.route("GET", "/empty", Reply::json("", 200));
  // Two UTF-8 byte order marks and nothing else: once they are dropped the text is as empty as the
  // other one.
  server.route("GET", "/marks", Reply::json("\xEF\xBB\xBF\xEF\xBB\xBF", 200));
  for (std::string path : {"/empty", "/marks"}) {
    auto got = probe(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().kind, Kind::Parsing) << path;
    EXPECT_TRUE(got.error().text().starts_with("failed to parse JSON from " + server.url(path) + ": "))
        << got.error().text();
  }
  // Raw bytes have no format to satisfy, so an empty body is a valid result here.
  auto picture = bytes("/empty");
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->empty());
}

TEST_F(F1Http, BodyTextsThatHoldTheRecord) {
  std::string utf16le = "\xFF\xFE";
  std::string utf16be = "\xFE\xFF";
  for (char c : std::string(R"({"a":3})")) {
    // Appends two chars, the zero included; a "\0" literal would append nothing. '{' becomes 7B 00
    // here and 00 7B in the big-endian text, which works because the record is plain ASCII.
    utf16le += {c, '\0'};
    utf16be += {'\0', c};
  }
  // The UTF-16BE row declares charset=utf-8, so the byte order mark has to win over the header.
  // The array form fills the record by position.
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
  } cases[] = {
      {"two UTF-8 marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":3}", "application/json"},
      {"UTF-16LE", utf16le, "application/json"},
      {"UTF-16BE", utf16be, "application/json; charset=utf-8"},
      {"spaces and line breaks after", "{\"a\":3} \r\n\t\n", "application/json"},
      {"unknown members", R"({"b":{"c":[1,2]},"a":3,"d":null})", "application/json"},
      {"array form", "[3]", "application/json"},
  };
  for (const auto& c : cases) {
    // Routes the same path in each round, so the newest reply has to take the place of the one
    // before.
    server.route("GET", "/body", Reply::text(200, c.body, c.content_type));
    auto got = probe("/body");
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    EXPECT_EQ(got->a, 3) << c.name;
  }
}

TEST_F(F1Http, BodyTextsThatDoNotParse) {
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"trailing value", R"({"a":3} {"a":4})"},
      {"member twice", R"({"a":3,"a":4})"},
      {"member missing", R"({"b":3})"},
      {"mark after the value starts", "{\xEF\xBB\xBF\"a\":3}"},
  };
  // After a complete value just white space may follow, and a byte order mark counts as such
  // neither there nor inside the object. A repeated member is an error, not a case of the last one
  // winning.
  for (const auto& c : cases) {
    server.route("GET", "/body", Reply::json(c.body));
    auto got = probe("/body");
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, Kind::Parsing) << c.name;
    EXPECT_NE(got.error().message.find(" at line 1 column "), std::string::npos)
        << c.name << ": " << got.error().message;
  }
}

TEST_F(F1Http, NestingOf128LevelsIsRefusedOnlyInWhatTheRecordReads) {
  // The record's own object is level 1.
  server.route("GET", "/127", Reply::json("{\"value\":" + nested(126) + "}"));
  // One level for the object and 127 arrays make 128, which is refused; 126 arrays make 127 and
  // pass.
  server.route("GET", "/128", Reply::json("{\"value\":" + nested(127) + "}"));
  // 300 arrays under a member that Probe does not have: skipped values do not count towards the
  // limit.
  server.route("GET", "/skipped", Reply::json("{\"a\":3,\"skip\":" + nested(300) + "}"));
  auto skipped = probe("/skipped");
  ASSERT_TRUE(skipped) << skipped.error().text();
  EXPECT_EQ(skipped->a, 3);
  auto accepted = run(f1http::get_json<Free>(server.url("/127")));
  ASSERT_TRUE(accepted) << accepted.error().text();
  EXPECT_EQ(accepted->value, nlohmann::json::parse(nested(126)));
  auto refused = run(f1http::get_json<Free>(server.url("/128")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::Parsing);
}

TEST_F(F1Http, RequestFailuresKeepTheAddressAsGiven) {
  // A second server lends a real address and is then stopped, so nothing answers there.
  HttpServer gone;
  // The query holds an escaped slash, which shows whether the error's address was decoded or
  // rebuilt on the way.
  std::string url = gone.url("/x?season=2024&b=%2F");
  gone.stop();
  // The list holds copies of both errors, so they outlive the results they were taken from.
  for (const auto& got : {run(f1http::get_json<Probe>(url)).error(),
                          run(f1http::get_bytes(url)).error()}) {
    EXPECT_EQ(got.kind, Kind::Request);
    EXPECT_EQ(got.url, url);
    EXPECT_TRUE(got.text().starts_with("request failed for " + url + ": ")) << got.text();
  }
  // An empty address comes back as an error value too, not as an exception.
  auto unusable = run(f1http::get_json<Probe>("")).error();
  EXPECT_EQ(unusable.kind, Kind::Request);

  // The head promises success, but the connection closes after 100 of 5000 bytes. The part that
  // arrived must not pass as a whole picture.
  Reply cut = Reply::text(200, std::string(5000, 'x'));
  cut.close_after = 100;
  server.route("GET", "/cut", cut);
  EXPECT_EQ(bytes("/cut").error().kind, Kind::Request);
}

TEST_F(F1Http, JsonAndPictureRequestsDifferOnlyInAccept) {
  server.route("GET", "/json", Reply::json(R"({"a":1})"));
  server.route("GET", "/picture", Reply::text(200, "\x89PNG", "image/png"));
  ASSERT_TRUE(probe("/json"));
  ASSERT_TRUE(bytes("/picture"));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  std::string origin = data::environment::tv_origin();
  for (const auto& request : seen) {
    std::vector<fakes::HttpHeader> headers;
    // Host changes with the server's address. The remaining headers are compared as a list, so an
    // extra one or another order fails.
    for (const auto& h : request.headers)
      if (h.name != "Host") headers.push_back(h);
    std::string accept = request.path == "/json" ? "application/json"
                                                 : "image/webp,image/png,image/jpeg";
    EXPECT_EQ(headers, (std::vector<fakes::HttpHeader>{{"Accept", accept},
                                                       {"User-Agent", std::string(f1http::USER_AGENT)},
                                                       {"Origin", origin},
                                                       {"Referer", origin}}))
        << request.path;
  }
  EXPECT_EQ(f1http::USER_AGENT.size(), 114u);
}

TEST_F(F1Http, ConcurrentFirstUsersShareOneClient) {
  // Eight calls on four threads make it likely that several ask for the client at the same time.
  asio::thread_pool pool(4);
  std::vector<std::future<bool>> built;
  for (int i = 0; i < 8; ++i)
    built.push_back(asio::post(pool, std::packaged_task<bool()>([] { return f1http::image_client().has_value(); })));
  // Waiting for the tasks also matters for the next step: changing the environment while another
  // thread reads it is a data race.
  for (auto& b : built) EXPECT_TRUE(b.get());
  // With a CA file that cannot be read no client could be built: a later user still gets
  // one, so it is the shared client and not a new build.
  ::setenv("CORVANE_CA_FILE", "/nonexistent/ca.pem", 1);
  const bool later = f1http::image_client().has_value();
  // Put back before the check, so that later tests find the test CA whatever the result.
  fakes::use_test_ca();
  EXPECT_TRUE(later);
}

TEST_F(F1Http, AClientThatCannotBeBuiltIsAnError) {
  ::setenv("CORVANE_CA_FILE", "/nonexistent/ca.pem", 1);
  // Builds a client of its own, so it meets the unreadable CA file even when earlier tests had
  // working clients.
  auto built = f1http::client("application/json");
  // Must come before ASSERT_FALSE, which leaves the test at once on failure and would keep the
  // broken path set.
  fakes::use_test_ca();
  ASSERT_FALSE(built);
  auto error = f1http::Error::request("https://h/x", built.error());
  EXPECT_EQ(error.kind, Kind::Request);
  EXPECT_EQ(error.text(), "request failed for https://h/x: " + built.error().message);
  EXPECT_EQ(base::debug::compact(error), "Request { url: \"https://h/x\", message: \"" + built.error().message + "\" }");
  EXPECT_EQ(base::debug::compact(f1http::Error::parsing("u", "bad \"x\"\n")),
            R"(Parsing { url: "u", message: "bad \"x\"\n" })");
}

// The body takes far longer than the 300 ms deadline, so the fetch is cancelled while bytes are
// still arriving.
TEST_F(F1Http, DroppedMidBodyWithNothingLogged) {
  server.route("GET", "/trickle", Reply::trickle(std::string(100000, 't'), 1000, 50ms));
  base::log::Capture capture;
  using namespace asio::experimental::awaitable_operators;
  // The coroutine uses the lambda's captures, which live to the end of this statement; run has to
  // finish it within the statement.
  auto winner = run([&]() -> asio::awaitable<std::size_t> {
    // The || operator cancels the loser and resumes after both sides have ended. Index 0 would be
    // the fetch and 1 is the timer.
    asio::steady_timer deadline(co_await asio::this_coro::executor, 300ms);
    auto first = co_await (f1http::get_bytes(server.url("/trickle")) ||
                           deadline.async_wait(asio::use_awaitable));
    co_return first.index();
  }());
  EXPECT_EQ(winner, 1u);
  // By now the cancelled fetch has ended, so a warning from it would be in the capture, and a
  // retry would raise the request count.
  EXPECT_TRUE(capture.events().empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
