/*
 * Runs a node script as a child process and compares the lines it prints with what the fake hub
 * was told to send. The hub's steps are built once and played again by a fresh SignalRHub for each
 * mode. run_lines() returns only when the child has closed its output and ended, and the hub's
 * records of requests and messages are looked at after that. Without node or the client's package
 * the test is skipped.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/signalr_hub.hpp"

namespace {

namespace hub = fakes::hub;

// Gives what the command prints to standard output, or no lines if it cannot be started. The exit
// status is not passed on, so a failure shows only in the text.
std::vector<std::string> run_lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string text;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
  ::pclose(pipe);
  // Splitting waits until all output is in, because a chunk may end in the middle of a line.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The official SignalR JavaScript client against the fake hub, once straight to the
// websocket and once through the negotiation, so that the hub our own client is tested
// against speaks the real protocol.
TEST(FakeHub, OfficialJavaScriptClientSubscribesAndReceivesTheFeed) {
  const std::filesystem::path source = CORVANE_SOURCE_DIR;
  const std::filesystem::path modules = source / ".cache/signalr/node_modules";
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  if (!std::filesystem::exists(modules / "@microsoft/signalr/package.json"))
    GTEST_SKIP() << "@microsoft/signalr is missing: run scripts/fetch-assets.sh";

  std::vector<fakes::HubStep> script = hub::accept_handshake();
  // The "\x1e" that ends the record stands outside the raw literal, where the escape would stay
  // plain text.
  script.push_back(hub::complete(R"({"type":3,"invocationId":"{id}","result":{"Heartbeat":{"Utc":"x"}}})" "\x1e"));
  // Two records in one send and a third alone below: the client must split a message that holds
  // several.
  script.push_back(hub::send(hub::feed("TimingData", R"({"Lines":{}})", "2024-07-05T11:50:41Z") +
                             hub::feed("Heartbeat", "{}", "2024-07-05T11:50:42Z")));
  script.push_back(hub::send(hub::feed("WeatherData", R"({"AirTemp":"17"})", "2024-07-05T11:50:43Z")));
  script.push_back(hub::close());

  for (std::string mode : {"", "negotiate"}) {
    SCOPED_TRACE(mode);
    fakes::SignalRHub fake({}, script);
    // The time limit ends a client that hangs, and 2>&1 puts node's own errors among the lines, so
    // a failed comparison shows them. An empty mode adds no argument.
    const std::string command = "NODE_PATH='" + modules.string() + "' timeout 30 node '" +
                                (source / "tests/gobbet/js/hub_check.js").string() + "' http://" +
                                fake.address() + "/signalrcore " + mode + " 2>&1";
    EXPECT_EQ(run_lines(command), (std::vector<std::string>{
                                      "connected",
                                      R"(completion {"Heartbeat":{"Utc":"x"}})",
                                      R"(feed ["TimingData",{"Lines":{}},"2024-07-05T11:50:41Z"])",
                                      R"(feed ["Heartbeat",{},"2024-07-05T11:50:42Z"])",
                                      R"(feed ["WeatherData",{"AirTemp":"17"},"2024-07-05T11:50:43Z"])",
                                      "closed",
                                  }));
    auto negotiations = fake.negotiations();
    EXPECT_EQ(negotiations.size(), mode.empty() ? 0u : 1u);
    for (const auto& n : negotiations) EXPECT_EQ(n.rfind("POST /signalrcore/negotiate", 0), 0u) << n;
    // The client took the connection token from the fake's negotiate reply.
    EXPECT_EQ(fake.upgrade_targets(),
              std::vector<std::string>{mode.empty() ? "/signalrcore" : "/signalrcore?id=t1"});
    auto received = fake.received();
    // Stops here if there are fewer messages, since the next check reads the first one by index.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], std::string(R"({"protocol":"json","version":1})") + "\x1e");
    // Looks through all messages, so the call need not come at a fixed place after the handshake.
    EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const std::string& m) {
      return m.find(R"("target":"Subscribe")") != std::string::npos;
    }));
  }
}

}  // namespace
