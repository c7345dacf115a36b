#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_platform.hpp"
#include "gui/widget/text.hpp"

namespace {

using namespace gui;
using gui_test::Animated;
using gui_test::FakePlatform;

// Two windows: each shows an animation of its own length, or (length 0) a text: the first
// window counts its focus events, and the second ends the run (the count stays, so the picture
// does not change while the exit is on its way); so does a close request.
struct TwoWindows {
  using Message = std::string;
  std::map<window::Id, int> animate;
  std::map<window::Id, int>* seen;
  int focused = 0;
  std::vector<std::string>* received;

  Task<Message> update(Message m) {
    received->push_back(m);
    if (m == "focused opened" || m == "focused missing" || m.starts_with("close")) return task::exit<Message>();
    if (m == "focused " + std::to_string(animate.begin()->first.value)) {
      if (focused == 1) return task::exit<Message>();
      ++focused;
    }
    return {};
  }
  Element<Message> view(window::Id id) const {
    if (int frames = animate.at(id)) return Element<Message>(Animated(&(*seen)[id], frames));
    return Element<Message>(Text(id == animate.begin()->first ? "focused " + std::to_string(focused) : "still"));
  }
  std::string title(window::Id) const { return "Corvane"; }
  Theme theme(window::Id) const { return {}; }
  Subscription<Message> subscription() const {
    return gui_test::window_messages([](window::Id id, const window::Event& e) -> std::optional<std::string> {
      if (std::holds_alternative<window::CloseRequested>(e)) return "close " + std::to_string(id.value);
      if (std::holds_alternative<window::Focused>(e)) return "focused " + std::to_string(id.value);
      return std::nullopt;
    });
  }
};

struct TwoRun {
  FakePlatform platform;
  std::vector<std::string> received;
  std::map<window::Id, int> seen;
  window::Id a, b;
  std::optional<Runtime<TwoWindows>> runtime;
  Task<std::string> first;

  TwoRun(int frames_a, int frames_b, window::Settings settings_a = {}) {
    settings_a.size = {200, 100};
    settings_a.exit_on_close_request = false;
    window::Settings settings_b;
    settings_b.size = {200, 100};
    auto [ida, open_a] = window::open<std::string>(settings_a);
    auto [idb, open_b] = window::open<std::string>(settings_b);
    a = ida, b = idb;
    platform.first = a;
    runtime.emplace(platform, task_executor(), TwoWindows{{{a, frames_a}, {b, frames_b}}, &seen, 0, &received});
    first = Task<std::string>::batch({std::move(open_a), std::move(open_b)});
  }
  std::size_t presents_of(window::Id id) const { return std::size_t(std::count(platform.shown.begin(), platform.shown.end(), id)); }
  // The place in the present order of the window's n-th present (from 1).
  std::size_t nth_present(window::Id id, int n) const {
    for (std::size_t i = 0; i < platform.shown.size(); ++i)
      if (platform.shown[i] == id && --n == 0) return i;
    return platform.shown.size();
  }
};

TEST(FrameSchedule, AWindowThatAsksForFramesGetsThemWhileAnotherAnimates) {
  TwoRun run(40, 10);
  run.platform.script.push_back({PlatformEvent{run.a, window::Event{window::CloseRequested{}}}});
  run.runtime->run(std::move(run.first));
  EXPECT_GE(run.presents_of(run.a), 40u);
  EXPECT_GE(run.presents_of(run.b), 10u);
  // Both windows draw on every frame interval: the short animation ends long before the long one.
  EXPECT_LT(run.nth_present(run.b, 10), run.nth_present(run.a, 15));
}

TEST(FrameSchedule, AWindowWhosePictureDidNotChangeIsNotDrawnAfterAMessage) {
  TwoRun run(0, 0);
  // Each focus event is a message that changes window a's text only.
  run.platform.script.push_back({PlatformEvent{run.a, window::Event{window::Focused{}}}});
  run.platform.script.push_back({PlatformEvent{run.b, window::Event{window::Focused{}}}});
  run.platform.script.push_back({PlatformEvent{run.a, window::Event{window::Focused{}}}});
  // One focus at a time: the next waits until the last one's message has been applied.
  run.platform.ready = [&run] { return run.received.size() + run.platform.script.size() == 3; };
  run.runtime->run(std::move(run.first));
  ASSERT_EQ(std::count(run.platform.log.begin(), run.platform.log.end(), "hung"), 0);
  // a: its first frame and one for the first message (the second exits); b: its first frame
  // only, though it was focused too.
  EXPECT_EQ(run.presents_of(run.a), 2u);
  EXPECT_EQ(run.presents_of(run.b), 1u);
}

TEST(FrameSchedule, AWindowThatIsNotClosableIgnoresCloseRequests) {
  window::Settings fixed;
  fixed.closable = false;
  TwoRun run(0, 0, fixed);
  run.platform.script.push_back({PlatformEvent{run.a, window::Event{window::CloseRequested{}}}});
  run.platform.script.push_back({PlatformEvent{run.a, window::Event{window::Focused{}}}});
  run.platform.script.push_back({PlatformEvent{run.a, window::Event{window::Focused{}}}});
  run.runtime->run(std::move(run.first));
  ASSERT_EQ(std::count(run.platform.log.begin(), run.platform.log.end(), "hung"), 0);
  // The request reached no one; the window stayed until the run ended.
  for (const auto& m : run.received) EXPECT_FALSE(m.starts_with("close")) << m;
  EXPECT_EQ(std::count(run.received.begin(), run.received.end(), "focused " + std::to_string(run.a.value)), 2);
  EXPECT_EQ(std::count(run.platform.log.begin(), run.platform.log.end(), "close"), 2);
}

TEST(FrameSchedule, TheTaskAfterOpeningAWindowRunsOnceTheWindowExists) {
  FakePlatform platform;
  std::vector<std::string> received;
  std::map<window::Id, int> seen;
  window::Settings settings;
  settings.size = {200, 100};
  auto [id, open] = window::open<std::string>(settings);
  platform.first = id;
  // Reads the platform from a worker, as a task may: it must see the window open.
  auto check = Task<std::string>::from_job([&platform](TaskContext<std::string> ctx) -> boost::asio::awaitable<void> {
    ctx.emit(platform.opened.load() == 1 ? "focused opened" : "focused missing");
    co_return;
  });
  Runtime<TwoWindows> runtime(platform, task_executor(), TwoWindows{{{id, 0}}, &seen, 0, &received});
  runtime.run(std::move(open).then(std::move(check)));
  EXPECT_NE(std::find(received.begin(), received.end(), "focused opened"), received.end());
  EXPECT_EQ(std::find(received.begin(), received.end(), "focused missing"), received.end());
}

}  // namespace
