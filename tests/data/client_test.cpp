// log.hpp first: its debug.hpp must come before <iomanip>.
#include "base/log.hpp"
#include "data/client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <regex>
#include <sstream>

#include "base/time.hpp"
#include "fakes/signalr_hub.hpp"
#include "support/environment.hpp"
#include "support/realdata.hpp"

namespace {

using namespace std::chrono_literals;
using data::client::Connected;
using data::client::Initial;
using data::client::LiveEvent;
using data::client::Update;
using fakes::HubOptions;
using fakes::HubStep;
using fakes::SignalRHub;
namespace asio = boost::asio;
namespace client = data::client;
namespace hub = fakes::hub;

// Lets a script be written as a sum of its parts. The left side is taken by value, so a chain of
// sums goes on appending to a temporary and leaves named scripts unchanged.
std::vector<HubStep> operator+(std::vector<HubStep> a, const std::vector<HubStep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One line per event: "Connected", "Initial {...}", "Update Topic {...} time".
std::string describe(const LiveEvent& event) {
  if (std::holds_alternative<Connected>(event)) return "Connected";
  if (const auto* initial = std::get_if<Initial>(&event)) return "Initial " + initial->state.dump();
  // What is left must be an Update; for another alternative `std::get` would throw and fail the
  // test.
  const auto& update = std::get<Update>(event).update;
  return "Update " + std::string(update.topic.name()) + " " + update.data.value().dump() + " " +
         base::time::format_rfc3339(update.timestamp, 3);
}

// `events` holds the descriptions in the order the job sent them, and `result` is set only when
// the job ends.
struct Outcome {
  std::vector<std::string> events;
  client::Error result;
};

asio::awaitable<void> collect(base::channel::Receiver<LiveEvent>& progress,
                              std::vector<std::string>& events) {
  while (auto event = co_await progress.receive()) events.push_back(describe(*event));
}

// Runs one live job against `host` to its end, collecting every event it reports.
Outcome run_job(const std::string& host, std::optional<std::string> token = std::nullopt) {
  // Declared first, so the address stays set until the job and its io context are gone.
  test_support::ScopedVariable live_host("CORVANE_LIVETIMING_HOST", host.c_str());
  asio::io_context io;
  auto task = client::connect_task(io.get_executor(), std::move(token));
  Outcome outcome;
  asio::co_spawn(io, collect(task.progress, outcome.events), asio::detached);
  asio::co_spawn(io, std::move(task.work), [&](std::exception_ptr failure, client::Error result) {
    // An exception thrown in this handler comes out of `io.run`, so an unexpected failure of the
    // job fails the test instead of being lost.
    if (failure) std::rethrow_exception(failure);
    outcome.result = std::move(result);
    // Events already sent are taken before the channel closes.
    asio::post(io, [&] {
      while (auto event = task.progress.try_receive()) outcome.events.push_back(describe(*event));
      // An empty receive ends the loop in `collect`, and closing the channel is what brings it
      // about.
      task.progress.close();
    });
  });
  // Everything runs on this one thread, which is why `collect` and the handlers can share
  // `outcome` without a lock.
  io.run();
  return outcome;
}

// The subscription names the topics of the live service in number order, without the two
// that only archives hold.
TEST(LiveClient, SubscribedTopicsAreTheLiveOnesInNumberOrder) {
  // The count and the checked places work together: a topic added before TimingData moves index
  // 14, and one added later moves index 17.
  ASSERT_EQ(client::TOPICS.size(), 18u);
  EXPECT_EQ(client::TOPICS[0], "Heartbeat");
  EXPECT_EQ(client::TOPICS[1], "CarData.z");
  EXPECT_EQ(client::TOPICS[2], "Position.z");
  EXPECT_EQ(client::TOPICS[14], "TimingData");
  EXPECT_EQ(client::TOPICS[17], "ChampionshipPrediction");
}

TEST(LiveClient, SubscribesToTheTopicsWithTheTokenOnlyInTheAddress) {
  // Made from the topic list itself, so the request is compared with the full list in its order,
  // whatever that list holds.
  const std::string subscribed =
      nlohmann::json(std::vector<std::string>(client::TOPICS.begin(), client::TOPICS.end())).dump();
  // Without a token the query is empty and the bare question mark stays. The second token holds
  // characters that mean something in a query: "+" becomes %2B, "/" %2F, "=" %3D and the space
  // %20.
  struct Case {
    std::optional<std::string> token;
    const char* target;
  } cases[] = {
      {std::nullopt, "/signalrcore?"},
      {"tok+en/=x y", "/signalrcore?authToken=tok%2Ben%2F%3Dx%20y"},
  };
  for (const auto& c : cases) {
    // Capturing starts before the job does, so the check at the end covers what was logged while
    // connecting as well.
    base::log::Capture capture;
    SignalRHub fake({}, hub::subscribed(R"({"Heartbeat":{"Utc":"2024-07-05T11:50:40Z"}})") +
                            std::vector{hub::close()});
    Outcome outcome = run_job(fake.address(), c.token);

    EXPECT_EQ(outcome.events, (std::vector<std::string>{
                                  "Connected", R"(Initial {"Heartbeat":{"Utc":"2024-07-05T11:50:40Z"}})"}));
    EXPECT_EQ(outcome.result, client::Error::disconnected());
    EXPECT_EQ(fake.upgrade_targets(), std::vector<std::string>{c.target});
    // The fake's address is connected to straight away; a remote host goes through a negotiation
    // first, as the test of failing steps shows.
    EXPECT_TRUE(fake.negotiations().empty());

    auto received = fake.received();
    // Two messages in all: the handshake, then the subscription, which is the one at index 1.
    ASSERT_EQ(received.size(), 2u);
    std::smatch id;
    // The invocation id differs from run to run, so it is read from the message and put into the
    // expected text. The match refers to `received[1]`, which must stay unchanged while `id` is in
    // use.
    ASSERT_TRUE(std::regex_search(received[1], id, std::regex(R"re("invocationId":"([0-9a-f-]{36})")re")));
    EXPECT_EQ(received[1], R"({"type":1,"invocationId":")" + id[1].str() +
                               R"(","target":"Subscribe","arguments":[)" + subscribed + "]}\x1e");
    EXPECT_FALSE(capture.contains("tok+en")) << "the token reached the log";
  }
}

TEST(LiveClient, ReportsKnownTopicsInOrderAndSkipsUnknownNames) {
  base::log::Capture capture;
  // An update sent before the completion, in the completion's own message, comes after
  // `Initial`; a bad record among good ones is skipped alone.
  std::string early = hub::feed("TimingData", R"({"Lines":{"1":{"Position":"1"}}})",
                                "2024-07-05T11:50:41.000Z");
  // One message with five records: two good ones, a name the client does not know ("CarData"
  // without its ".z"), a record cut off in the middle of its json, and another unknown name. The
  // offset "+00:00" also checks that times are read as instants, as it is printed with "Z" below.
  std::string batch = hub::feed("WeatherData", R"({"AirTemp":"17.5"})", "2024-07-05T11:50:42.125Z") +
                      hub::feed("CarData", R"("x")", "2024-07-05T11:50:42.200Z") + "{\"type\":1,\x1e" +
                      hub::feed("ArchiveStatus", R"({"Status":"Generating"})", "2024-07-05T11:50:43+00:00") +
                      hub::feed("Nope", "{}", "2024-07-05T11:50:43.500Z");
  // A flood of unknown names is logged once per name.
  std::string flood;
  // Gives 25 records for each of the two names, both already seen in the batch, so the flood must
  // add no line to the log.
  for (int i = 0; i < 50; ++i)
    flood += hub::feed(i % 2 ? "Nope" : "CarData", "{}", "2024-07-05T11:50:45Z");
  SignalRHub fake({}, hub::accept_handshake() +
                          std::vector{
                              hub::complete(early + R"({"type":3,"invocationId":"{id}","result":{}})" "\x1e"),
                              hub::send(batch),
                              hub::send(hub::feed("TrackStatus", R"({"Status":"1"})", "2024-07-05T11:50:44.900Z")),
                              hub::send(flood),
                              hub::close(),
                          });
  Outcome outcome = run_job(fake.address());

  // The TimingData update was sent ahead of the completion and still follows `Initial`, so a
  // consumer has the full state before the first change to it. Times come out with three decimals,
  // whatever form they arrived in.
  EXPECT_EQ(outcome.events, (std::vector<std::string>{
                                "Connected",
                                "Initial {}",
                                R"(Update TimingData {"Lines":{"1":{"Position":"1"}}} 2024-07-05T11:50:41.000Z)",
                                R"(Update WeatherData {"AirTemp":"17.5"} 2024-07-05T11:50:42.125Z)",
                                R"(Update ArchiveStatus {"Status":"Generating"} 2024-07-05T11:50:43.000Z)",
                                R"(Update TrackStatus {"Status":"1"} 2024-07-05T11:50:44.900Z)",
                            }));
  EXPECT_EQ(outcome.result, client::Error::disconnected());
  std::vector<std::string> skipped;
  // Other parts may log as well, so events are picked by target and message, and the topic is read
  // from the structured field.
  for (const auto& event : capture.events())
    if (event.target == "data::client" && event.message == "discarding unknown live timing feed") {
      EXPECT_EQ(event.level, base::log::Level::debug);
      for (const auto& field : event.fields)
        if (field.name == "topic") skipped.push_back(field.value);
    }
  // One entry for each name, in the order in which the batch first brought them.
  EXPECT_EQ(skipped, (std::vector<std::string>{"CarData", "Nope"}));
}

TEST(LiveClient, EachFailingStepEndsTheJobWithItsError) {
  using Kind = client::Error::Kind;
  // The expected events show how far a job got: none when the upgrade or the handshake fails,
  // "Connected" when the failure comes after the handshake.
  struct Case {
    const char* name;
    HubOptions options;
    std::vector<HubStep> script;
    std::vector<std::string> events;
    Kind kind;
    const char* message;  // null: any text
  } cases[] = {
      {"handshake refused", {}, {hub::read(), hub::send(R"({"error":"nope"})" "\x1e")}, {},
       Kind::TransportError, "handshake error"},
      {"upgrade refused", {.upgrade_status = 403}, {}, {}, Kind::TransportError, "WebSockets error"},
      {"server error", {},
       hub::accept_handshake() + std::vector{hub::complete(R"({"type":3,"invocationId":"{id}","error":"no such topic"})" "\x1e")},
       {"Connected"}, Kind::ClientError, "error returned from the server: Invocation error: no such topic"},
      {"closed before the completion", {}, hub::accept_handshake() + std::vector{hub::read(), hub::close()},
       {"Connected"}, Kind::ClientError, nullptr},
  };
  for (auto& c : cases) {
    SignalRHub fake(c.options, c.script);
    Outcome outcome = run_job(fake.address());
    EXPECT_EQ(outcome.events, c.events) << c.name;
    EXPECT_EQ(outcome.result.kind, c.kind) << c.name;
    // A null message leaves the exact text open, but the check below still asks for some text.
    if (c.message) {
      EXPECT_EQ(outcome.result.message, c.message) << c.name;
    }
    EXPECT_FALSE(outcome.result.message.empty()) << c.name;
  }
  // A remote host negotiates first; the token stays out of that request.
  Outcome remote = run_job("live.corvane.invalid", "secret");
  // The top-level domain "invalid" is reserved and never resolves, so the negotiation fails
  // without a server. Nothing is reported before that step has succeeded.
  EXPECT_TRUE(remote.events.empty());
  EXPECT_EQ(remote.result, client::Error::builder("negotiate error"));
}

TEST(LiveClient, ErrorDebugForm) {
  EXPECT_EQ(base::debug::compact(client::Error::disconnected()), "Disconnected");
  EXPECT_EQ(base::debug::compact(client::Error::builder("negotiate error")), R"(BuilderError { message: "negotiate error" })");
  // The input holds real quotes and a real line break. The expected text is a raw string, so its
  // backslashes are characters of the output: the debug form escapes both.
  EXPECT_EQ(base::debug::compact(client::Error::client("protocol violation: \"x\"\n")),
            R"(ClientError { message: "protocol violation: \"x\"\n" })");
  EXPECT_EQ(base::debug::compact(client::Error::transport("bad message receive")),
            R"(TransportError { message: "bad message receive" })");
}

asio::awaitable<void> sleep(std::chrono::milliseconds delay) {
  // The timer runs on the coroutine's own executor and waiting only suspends the coroutine. The
  // job on the same thread goes on meanwhile, which a blocking sleep would prevent.
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

// Takes `count` events.
asio::awaitable<void> take(base::channel::Receiver<LiveEvent>& progress, std::size_t count,
                           std::vector<std::string>& events) {
  for (std::size_t i = 0; i < count; ++i) {
    auto event = co_await progress.receive();
    // A closed channel ends the wait early. The caller sees this only in the number of events
    // collected.
    if (!event) co_return;
    events.push_back(describe(*event));
  }
}

// Holds a job whose receiver the test drives by itself, where `run_job` would read everything at
// once. Members are set up in the order declared, and that order matters: `task` needs the
// executor of `io`, and the host variable is set before the task is made. The completion handler
// keeps `this`, so a Job must stay in place until `io.run` has returned.
struct Job {
  asio::io_context io;
  test_support::ScopedVariable live_host;
  client::LiveTask task;
  // Empty until the job ends, so comparing it with an error also proves that the job did end.
  std::optional<client::Error> result;
  std::vector<std::string> events;

  explicit Job(const SignalRHub& fake)
      : live_host("CORVANE_LIVETIMING_HOST", fake.address().c_str()),
        task(client::connect_task(io.get_executor(), std::nullopt)) {
    asio::co_spawn(io, std::move(task.work), [this](std::exception_ptr failure, client::Error error) {
      if (failure) std::rethrow_exception(failure);
      result = std::move(error);
    });
  }
};

// Takes "Connected", "Initial" and one update, then closes the channel from the receiving side
// while the hub still has updates to deliver.
asio::awaitable<void> take_then_leave(Job& job) {
  co_await take(job.task.progress, 3, job.events);
  job.task.progress.close();
}

TEST(LiveClient, GoneReceiverEndsTheJobAndDropsTheConnection) {
  std::vector<HubStep> script = hub::subscribed();
  // Five updates against the one that is taken: four are left, so the job still has something to
  // deliver after the channel has closed.
  for (int i = 0; i < 5; ++i)
    script.push_back(hub::send(hub::feed("Heartbeat", "{}", "2024-07-05T11:50:40Z")));
  script.push_back(hub::serve());  // the hub never ends the stream itself
  SignalRHub fake({}, script);
  Job job(fake);
  asio::co_spawn(job.io, take_then_leave(job), asio::detached);
  job.io.run();  // returns only once the job and its connection are gone
  EXPECT_EQ(job.events.size(), 3u);
  // A receiver that leaves gives the same result as a hub that closes the connection.
  EXPECT_EQ(job.result, client::Error::disconnected());
}

// With a payload of 1 MiB in each update this makes 48 MiB in all.
constexpr int BIG_UPDATES = 48;

// Stops receiving for half a second, notes whether the hub is still stuck in its script, then
// takes the rest. One update was taken before the pause, so 47 remain.
asio::awaitable<void> stall_then_drain(Job& job, const SignalRHub& fake, bool& hub_blocked) {
  co_await take(job.task.progress, 3, job.events);  // Connected, Initial, one update
  co_await sleep(500ms);
  // A wait of 0 ms only asks for the present state. A longer one would block the thread that the
  // job needs too.
  hub_blocked = !fake.wait_script_done(0ms);
  co_await take(job.task.progress, BIG_UPDATES - 1, job.events);
}

TEST(LiveClient, StalledReceiverStopsTheReadingOfTheWebsocket) {
  // Far more than the socket buffers of both ends hold.
  std::string payload(1 << 20, 'x');
  std::vector<HubStep> script = hub::subscribed();
  for (int i = 0; i < BIG_UPDATES; ++i)
    script.push_back(hub::send(hub::feed("TeamRadio", R"({"Captures":")" + payload + R"("})",
                                         "2024-07-05T11:50:40Z")));
  // The close comes last in the script, so the script is done only once all the updates have been
  // written.
  script.push_back(hub::close());
  SignalRHub fake({}, script);
  Job job(fake);
  bool hub_blocked = false;
  asio::co_spawn(job.io, stall_then_drain(job, fake, hub_blocked), asio::detached);
  job.io.run();
  EXPECT_TRUE(hub_blocked) << "the hub sent everything while the receiver stalled";
  EXPECT_TRUE(fake.wait_script_done());
  // The 48 updates plus "Connected" and "Initial" make 50: the stall delays events but loses none.
  EXPECT_EQ(job.events.size(), static_cast<std::size_t>(BIG_UPDATES) + 2);
  EXPECT_EQ(job.result, client::Error::disconnected());
}

std::string read_file(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // which the caller has to check for.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(LiveClient, RecordedSessionArrivesUpdateByUpdate) {
  const std::string folder =
      test_support::realdata("undercut-f1/Sample Data/2024_Silverstone_Practice_1/").string();
  std::string subscribe = read_file(folder + "subscribe.txt");
  std::ifstream live(folder + "live.txt");
  ASSERT_TRUE(live && !subscribe.empty()) << "recorded session missing in " << folder;

  std::vector<HubStep> script = hub::subscribed(subscribe);
  // The state is parsed and dumped again because `describe` prints the dumped form, whose spacing
  // and key order may differ from the file's.
  std::vector<std::string> expected = {"Connected", "Initial " + nlohmann::json::parse(subscribe).dump()};
  std::size_t lines = 0;
  for (std::string line; std::getline(live, line);) {
    if (line.empty()) continue;
    ++lines;
    auto record = nlohmann::json::parse(line);
    const std::string name = record["Type"].get<std::string>();
    const std::string time = record["DateTime"].get<std::string>();
    // The hub sends every record, known or not, while `expected` grows only for known topics. An
    // unknown one that slipped through would shift all later events and show up in the comparison.
    script.push_back(hub::send(hub::feed(name, record["Json"].dump(), time)));
    if (!data::race_state::Topic::from_name(name)) continue;  // "TopThree" is not a topic we know
    auto parsed = base::time::parse_rfc3339(time);
    ASSERT_TRUE(parsed) << time;
    // The time goes through the same parsing and three-decimal format as in `describe`, so
    // differences in the recorded precision do not count.
    expected.push_back("Update " + name + " " + record["Json"].dump() + " " +
                       base::time::format_rfc3339(*parsed, 3));
  }
  script.push_back(hub::close());
  // Guards against a shortened recording, with which the comparison could pass while testing
  // little.
  ASSERT_GT(lines, 10000u);
  ASSERT_GT(expected.size(), 11000u);

  SignalRHub fake({}, script);
  Outcome outcome = run_job(fake.address());
  EXPECT_EQ(outcome.result, client::Error::disconnected());
  // The sizes must agree before the loop, which reads both lists by the same index.
  ASSERT_EQ(outcome.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(outcome.events[i], expected[i]) << "event " << i;
  // Index 2 is the first update, after "Connected" and "Initial". Writing it out in full ties the
  // test to a fixed text, since the expected list is itself built with the library's own topic and
  // time functions.
  EXPECT_EQ(outcome.events[2],
            R"(Update TimingData {"Lines":{"27":{"Sectors":{"2":{"Segments":{"1":{"Status":2048}}}}}}} 2024-07-05T11:50:44.449Z)");
}

}  // namespace
