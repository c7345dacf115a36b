// Three windows on the display (run under a display, e.g. Xvfb): the dashboard's main window
// (the program's view) receiving a message every 20 ms (three tower cells change) and mouse
// motion every 8 ms, with a running session clock over its header that moves on every frame, and two track-map
// windows animating their cars on every frame. Frames per second of each window over three
// seconds once the windows have opened and shown their first pictures (half a second in),
// against the display's rate, and the main window's frames per message. Windows are paced
// to the display, so `slowest_to_display` is at most 1 and says only whether every window
// keeps up, not how much room is left: it is held to at least 0.95, so that a window
// missing one frame in twenty fails.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "gui_frames.hpp"
#include "gui/runtime.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/stack.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

// Opening the windows and drawing their first pictures, before the frames are counted.
constexpr auto warm_up = 500ms;

// The system's platform, with synthetic mouse motion over one window and a count of the
// frames shown after the warm-up.
class Probe final : public Platform {
 public:
  explicit Probe(Platform& inner) : inner_(inner) {}
  window::Id pointed{};
  const Clock::time_point counted_from = Clock::now() + warm_up;
  struct Shown {
    std::size_t frames = 0;
    Clock::time_point first, last;
  };
  std::map<window::Id, Shown> shown;

  bool open(window::Id id, const window::Settings& s) override { return inner_.open(id, s); }
  void close(window::Id id) override { inner_.close(id); }
  void focus(window::Id id) override { inner_.focus(id); }
  void minimise(window::Id id) override { inner_.minimise(id); }
  void toggle_maximise(window::Id id) override { inner_.toggle_maximise(id); }
  void set_title(window::Id id, const std::string& t) override { inner_.set_title(id, t); }
  Size size(window::Id id) override { return inner_.size(id); }
  float scale(window::Id id) override { return inner_.scale(id); }
  std::vector<PlatformEvent> wait(std::optional<Clock::time_point> deadline) override {
    const auto motion = last_motion_ + 8ms;
    auto events = inner_.wait(deadline ? std::min(*deadline, motion) : motion);
    if (const auto now = Clock::now(); now >= motion) {
      last_motion_ = now;
      x_ = x_ > 1200 ? 20 : x_ + 7;
      events.push_back({pointed, mouse::Event{mouse::CursorMoved{{x_, 300}}}});
    }
    return events;
  }
  void wake() override { inner_.wake(); }
  void present(window::Id id, const raster::Renderer& frame, std::span<const Rectangle> areas) override {
    inner_.present(id, frame, areas);
    const auto now = Clock::now();
    if (now < counted_from) return;
    Shown& s = shown[id];
    if (s.frames++ == 0) s.first = now;
    s.last = now;
  }
  void set_cursor(mouse::Interaction i) override { inner_.set_cursor(i); }
  Clipboard& clipboard() override { return inner_.clipboard(); }
  std::chrono::nanoseconds frame_interval() override { return inner_.frame_interval(); }

 private:
  Platform& inner_;
  Clock::time_point last_motion_ = Clock::now();
  float x_ = 20;
};

// The header's session clock: the time to the tenth of a second and a progress bar, both
// moving with the clock, asking for a frame on every frame.
template <class M>
struct SessionClock {
  struct State {};

  canvas::Action<M> update(State&, const Event& e, const Rectangle&, Cursor) const {
    canvas::Action<M> action;
    action.redraw = event_as<window::RedrawRequested>(e) != nullptr;
    return action;
  }
  std::vector<canvas::Geometry> draw(const State&, Renderer&, const Theme&, const Rectangle& b, Cursor) const {
    const double seconds = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    const int tenths = int(std::fmod(seconds, 86400.0) * 10);
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%d", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
    canvas::Frame f;
    const float track = 80, y = b.height / 2;
    // Stroked lines, as the track map draws its outline.
    const auto bar = [&](float length, Color color) {
      Path p;
      p.move_to({0, y}).line_to({length, y});
      f.stroke(std::move(p), Stroke{color, 4});
    };
    bar(track, Color::rgb8(0x3A, 0x3A, 0x3A));
    bar(track * float(std::fmod(seconds / 10, 1.0)), Color::rgb8(0xE1, 0x06, 0x00));
    canvas::Text label;
    label.content = time;
    label.position = {track + 10, b.height / 2};
    label.size = 14;
    label.font = corvane::font::MONO_BOLD.get();
    label.vertical = Alignment::Center;
    f.fill_text(std::move(label));
    return {std::move(f).into_geometry()};
  }
};

struct Dashboard {
  enum class Message { Tick, End };
  window::Id main, map_a, map_b;
  Clock::time_point counted_from;
  std::shared_ptr<corvane::bench::Board> board;
  std::size_t* counted_messages;  // after the warm-up

  Task<Message> update(Message m) {
    if (m == Message::End) return task::exit<Message>();
    board->change_three_cells();
    if (Clock::now() >= counted_from) ++*counted_messages;
    return {};
  }
  Element<Message> view(window::Id id) const {
    if (id == main) {
      // The board publishes nothing here: no pointer presses it.
      Stack<Message> layers(gui::elements<Message>(board->view().map([](corvane::screen::dashboard::ViewMessage) {
        return Message::Tick;
      })));
      layers.add(Container<Message>(Canvas<Message, SessionClock<Message>>(SessionClock<Message>{}))
                     .width(Length::fixed(190))
                     .height(Length::fixed(24)));
      return layers;
    }
    return Canvas<Message, corvane::bench::TrackMap<Message>>(corvane::bench::TrackMap<Message>{});
  }
  std::string title(window::Id) const { return "Corvane"; }
  Theme theme(window::Id) const { return corvane::theme::app_theme(); }
  Subscription<Message> subscription() const {
    return Subscription<Message>::batch({subscription::every(20ms, [](Clock::time_point) { return Message::Tick; }),
                                         subscription::every(warm_up + 3s, [](Clock::time_point) { return Message::End; })});
  }
};

void ThreeWindows(benchmark::State& state) {
  corvane::bench::load_fonts();
  auto started = make_sdl_platform();
  if (!started) {
    state.SkipWithError(("no display: " + started.error()).c_str());
    return;
  }
  auto& system = *started;
  for (auto _ : state) {
    Probe probe(*system);
    window::Settings main_settings, map_settings;
    main_settings.size = {1280, 800};
    map_settings.size = {800, 700};
    auto [main, open_main] = window::open<Dashboard::Message>(main_settings);
    auto [map_a, open_a] = window::open<Dashboard::Message>(map_settings);
    auto [map_b, open_b] = window::open<Dashboard::Message>(map_settings);
    probe.pointed = main;
    std::size_t counted_messages = 0;
    Runtime<Dashboard> runtime(probe, task_executor(), Dashboard{main, map_a, map_b, probe.counted_from, std::make_shared<corvane::bench::Board>(), &counted_messages},
                               RunSettings{corvane::font::REGULAR.get(), 14});
    runtime.run(Task<Dashboard::Message>::batch({std::move(open_main), std::move(open_a), std::move(open_b)}));
    const auto fps = [&](window::Id id) {
      const auto& s = probe.shown[id];
      const double seconds = std::chrono::duration<double>(s.last - s.first).count();
      return seconds > 0 ? double(s.frames - 1) / seconds : 0.0;
    };
    state.counters["main_fps"] = fps(main);
    state.counters["main_frames_per_message"] = double(probe.shown[main].frames) / double(counted_messages);
    state.counters["map_a_fps"] = fps(map_a);
    state.counters["map_b_fps"] = fps(map_b);
    state.counters["display_hz"] = 1e9 / double(system->frame_interval().count());
    const double slowest = std::min({fps(main), fps(map_a), fps(map_b)}) * double(system->frame_interval().count()) / 1e9;
    state.counters["slowest_to_display"] = slowest;
    if (slowest < 0.95)
      state.SkipWithError(("slowest_to_display " + std::to_string(slowest) + " is under its target of 0.95").c_str());
  }
}
BENCHMARK(ThreeWindows)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
