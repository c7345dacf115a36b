#include "gui/runtime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <string>
#include <thread>

#include "gui/harness.hpp"
#include "gui/widget/text.hpp"

namespace {

using namespace gui;

// A platform without a display: scripted events, and a record of what the runtime did.
class FakePlatform final : public Platform {
 public:
  std::deque<std::vector<PlatformEvent>> script;
  std::vector<std::optional<Clock::time_point>> deadlines;
  std::vector<std::size_t> presents_at_wait;
  std::vector<std::string> log;
  std::size_t presents = 0;
  MemoryClipboard board;

  bool open(window::Id id, const window::Settings& s) override {
    sizes[id] = s.size;
    log.push_back("open");
    return true;
  }
  void close(window::Id) override { log.push_back("close"); }
  void focus(window::Id) override {}
  void minimise(window::Id) override { log.push_back("minimise"); }
  void toggle_maximise(window::Id) override {}
  void set_title(window::Id, const std::string& t) override { log.push_back("title " + t); }
  Size size(window::Id id) override { return sizes[id]; }
  float scale(window::Id) override { return 1; }
  std::vector<PlatformEvent> wait(std::optional<Clock::time_point> deadline) override {
    deadlines.push_back(deadline);
    presents_at_wait.push_back(presents);
    if (deadline) {
      std::this_thread::sleep_until(*deadline);
      return {};
    }
    // Idle: the next scripted events once the window is open, or else whatever a worker
    // wakes us for.
    if (!script.empty() && presents > 0) {
      auto next = std::move(script.front());
      script.pop_front();
      return next;
    }
    std::unique_lock lock(mutex);
    if (!woken.wait_for(lock, std::chrono::seconds(5), [&] { return awake; })) {
      log.push_back("hung");
      script.push_back({});
      return {PlatformEvent{first, window::Event{window::CloseRequested{}}}};
    }
    awake = false;
    return {};
  }
  void wake() override {
    std::lock_guard lock(mutex);
    awake = true;
    woken.notify_all();
  }
  void present(window::Id, const raster::Renderer&) override { ++presents; }
  void set_cursor(mouse::Interaction) override {}
  Clipboard& clipboard() override { return board; }
  std::chrono::nanoseconds frame_interval() override { return std::chrono::milliseconds(5); }

  window::Id first{};
  std::map<window::Id, Size> sizes;
  std::mutex mutex;
  std::condition_variable woken;
  bool awake = false;
};

// Asks for a frame on each frame event until it has seen `frames` of them.
struct Animated final : Widget<std::string> {
  int* seen;
  int frames;
  Animated(int* s, int f) : seen(s), frames(f) {}
  Sizing size() const override { return {}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override { return Node(limits.max); }
  void draw(const Tree&, Renderer&, const Theme&, const Style&, Layout, Cursor, const Rectangle&) const override {}
  void update(Tree&, const Event& e, Layout, Cursor, Renderer&, Shell<std::string>& shell, const Rectangle&) override {
    if (!event_as<window::RedrawRequested>(e)) return;
    if (++*seen < frames) shell.request_redraw();
  }
};

struct App {
  using Message = std::string;
  window::Id main;
  std::vector<std::string>* received;
  int* frames_seen;
  int animate_frames = 0;

  Task<Message> update(Message m) {
    received->push_back(m);
    if (m == "close " + std::to_string(main.value)) return task::exit<Message>();
    if (m == "minimise") return window::minimise<Message>(main);
    return Task<Message>::none();
  }
  Element<Message> view(window::Id) const {
    if (animate_frames) return Element<Message>(Animated(frames_seen, animate_frames));
    return Element<Message>(Text("corvane"));
  }
  std::string title(window::Id) const { return "Corvane"; }
  Theme theme(window::Id) const { return {}; }
  Subscription<Message> subscription() const {
    return std::move(subscription::window_events()).map([](std::pair<window::Id, window::Event> e) {
      return std::holds_alternative<window::CloseRequested>(e.second) ? "close " + std::to_string(e.first.value)
                                                                      : std::string("window event");
    });
  }
};

struct Booted {
  FakePlatform platform;
  std::vector<std::string> received;
  int frames_seen = 0;
  std::optional<Runtime<App>> runtime;
  Task<std::string> first;

  explicit Booted(int animate = 0) {
    window::Settings s;
    s.size = {200, 100};
    s.exit_on_close_request = false;
    auto [id, open] = window::open<std::string>(s);
    platform.first = id;
    runtime.emplace(platform, task_executor(), App{id, &received, &frames_seen, animate});
    first = std::move(open);
  }
};

TEST(Runtime, IdleProgramWaitsWithoutDeadlineAndDrawsOnlyWhenAsked) {
  Booted b;
  const window::Id id = b.platform.first;
  b.platform.script.push_back({});  // a wake-up with nothing in it
  b.platform.script.push_back({PlatformEvent{id, mouse::Event{mouse::CursorMoved{{10, 10}}}}});
  b.platform.script.push_back({PlatformEvent{id, window::Event{window::CloseRequested{}}}});
  b.runtime->run(std::move(b.first));

  EXPECT_EQ(std::count(b.platform.log.begin(), b.platform.log.end(), "hung"), 0);
  // Every wait was without a time limit: an idle program uses no CPU.
  for (auto& d : b.platform.deadlines) EXPECT_FALSE(d);
  // One frame when the window opened, none for the empty wake-up, one for the cursor move.
  std::vector<std::size_t> after_open(std::find(b.platform.presents_at_wait.begin(), b.platform.presents_at_wait.end(), 1u),
                                      b.platform.presents_at_wait.end());
  ASSERT_GE(after_open.size(), 3u);
  EXPECT_EQ(after_open[0], 1u);
  EXPECT_EQ(after_open[1], 1u);
  EXPECT_EQ(after_open[2], 2u);
  // The close request arrived as an event; the application chose to exit.
  EXPECT_EQ(b.received.back(), "close " + std::to_string(id.value));
  EXPECT_EQ(b.platform.log.front(), "open");
  EXPECT_EQ(b.platform.log[1], "title Corvane");
  EXPECT_EQ(b.platform.log.back(), "close");
}

TEST(Runtime, RedrawRequestsGetFramesAtDisplayRateUntilTheyStop) {
  Booted b(4);
  b.platform.script.push_back({PlatformEvent{b.platform.first, window::Event{window::CloseRequested{}}}});
  b.runtime->run(std::move(b.first));
  // The widget saw a frame event before each of its four frames, then asked for no more.
  // (The close request's message redraws once more, asking for nothing.)
  EXPECT_GE(b.frames_seen, 4);
  EXPECT_EQ(b.platform.presents, static_cast<std::size_t>(b.frames_seen));
  std::size_t timed = 0;
  for (auto& d : b.platform.deadlines) timed += d.has_value();
  EXPECT_EQ(timed, 3u);
  EXPECT_FALSE(b.platform.deadlines.back());
}

}  // namespace
