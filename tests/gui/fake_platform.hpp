#pragma once
// A platform without a display for runtime tests, a widget that animates, and window events
// as messages.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/harness.hpp"
#include "gui/runtime.hpp"

namespace gui_test {

using namespace gui;

// A platform without a display: scripted events, and a record of what the runtime did.
class FakePlatform final : public gui::Platform {
 public:
  std::deque<std::vector<PlatformEvent>> script;
  std::vector<std::optional<Clock::time_point>> deadlines;
  std::vector<std::size_t> presents_at_wait;
  std::vector<std::string> log;
  std::size_t presents = 0;
  std::vector<window::Id> shown;  // the window of each present, in order
  std::atomic<int> opened{0};
  // When set, the next scripted events wait until it holds (a worker's wake-up asks again).
  std::function<bool()> ready;
  MemoryClipboard board;

  bool open(window::Id id, const window::Settings& s) override {
    sizes[id] = s.size;
    log.push_back("open");
    ++opened;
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
    if (!script.empty() && presents > 0 && (!ready || ready())) {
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
  void present(window::Id id, const raster::Renderer&, std::span<const Rectangle>) override {
    ++presents;
    shown.push_back(id);
  }
  void set_cursor(mouse::Interaction) override {}
  Clipboard& clipboard() override { return board; }
  std::chrono::nanoseconds frame_interval() override { return std::chrono::milliseconds(5); }

  window::Id first{};
  std::map<window::Id, Size> sizes;
  std::mutex mutex;
  std::condition_variable woken;
  bool awake = false;
};

// Asks for a frame on each frame event until it has seen `frames` of them; draws a mark that
// moves with every frame.
struct Animated final : Widget<std::string> {
  int* seen;
  int frames;
  Animated(int* s, int f) : seen(s), frames(f) {}
  Sizing size() const override { return {}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override { return Node(limits.max); }
  void draw(const Tree&, Renderer& r, const Theme&, const Style&, Layout layout, Cursor, const Rectangle&) const override {
    r.fill_quad(Quad{{layout.bounds().x + float(*seen % 50), layout.bounds().y, 4, 4}}, white);
  }
  void update(Tree&, const Event& e, Layout, Cursor, Renderer&, Shell<std::string>& shell, const Rectangle&) override {
    if (!event_as<window::RedrawRequested>(e)) return;
    if (++*seen < frames) shell.request_redraw();
  }
};

// Reads the runtime's events as the program's window subscription does, as a stream, and
// sends what `f(window, event)` makes of each window event.
template <class F>
boost::asio::awaitable<void> read_window_events(F f, SubscriptionContext<std::string> ctx) {
  while (auto e = co_await ctx.events->next())
    if (const auto* w = std::get_if<window::Event>(&e->event))
      if (std::optional<std::string> m = f(e->window, *w)) ctx.emit(std::move(*m));
}

template <class F>
Subscription<std::string> window_messages(F f) {
  return subscription::run<std::string>(
      "window-messages", [f](SubscriptionContext<std::string> ctx) { return read_window_events(f, std::move(ctx)); }, true);
}

}  // namespace gui_test
