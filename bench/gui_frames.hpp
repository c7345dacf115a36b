#pragma once
// What the GUI benchmarks draw: the dashboard's main window (header, timing tower, weather
// and race control) as the program's own view builds it, and a track-map canvas with cached
// outline and sector layers and moving cars.

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "gui/font.hpp"
#include "gui/widget/canvas.hpp"
#include "src/font.hpp"
#include "src/screen/dashboard/dashboard.hpp"
#include "src/screen/dashboard/view.hpp"
#include "src/theme.hpp"
#include "synthetic_race.hpp"

namespace corvane::bench {

inline void load_fonts() {
  static const bool loaded = [] {
    for (font::Handle* h : {&font::REGULAR, &font::MEDIUM, &font::BOLD, &font::SEMIBOLD}) h->set("Geist");
    font::MONO.set("Geist Mono");
    font::MONO_BOLD.set("Geist Mono");
    font::ICONS.set("corvane-icons");
    for (auto file : font::files()) (void)gui::font::load_static(file);
    return true;
  }();
  (void)loaded;
}

// The program's dashboard screen over the synthetic race played to its first half hour: the
// header, 20 driver lines in the timing tower, weather and race control, as a replay running
// at that moment shows them.
class Board {
 public:
  Board()
      : dashboard_(screen::dashboard::Dashboard::replay(std::make_shared<const screen::dashboard::Sources>(),
                                                        "2024/x/y/")
                       .first) {
    dashboard_->status = screen::dashboard::Running{};
    const auto race = ::bench::synthetic_race(1);
    at_ = race.front().timestamp + base::time::Duration::seconds(1800);
    std::vector<const data::race_state::KnownUpdate*> before;
    for (const auto& frame : race)
      if (frame.timestamp <= at_) before.push_back(&frame);
    dashboard_->race_state.apply(before);
  }

  // A timing update: the last lap of three drivers.
  void change_three_cells() {
    ++changes_;
    const auto& lines = *dashboard_->race_state.lines();
    nlohmann::json timing;
    for (int k = 0; k < 3; ++k) {
      const auto& line = lines[std::size_t((changes_ * 7 + k * 5) % int(lines.size()))];
      timing["Lines"][std::to_string(line.racing_number)]["LastLapTime"]["Value"] =
          "1:3" + std::to_string(changes_ % 10) + "." + std::to_string(100 + (changes_ * 31 + k) % 900);
    }
    at_ = at_ + base::time::Duration::milliseconds(100);
    const data::race_state::KnownUpdate frame{data::race_state::Topic::TimingData, std::move(timing), at_};
    dashboard_->race_state.apply(std::vector<const data::race_state::KnownUpdate*>{&frame});
  }

  gui::Element<screen::dashboard::ViewMessage> view() const { return screen::dashboard::screen(*dashboard_, {}); }
  std::size_t drivers() const { return dashboard_->race_state.lines() ? dashboard_->race_state.lines()->size() : 0; }

 private:
  std::unique_ptr<screen::dashboard::Dashboard> dashboard_;
  base::time::UtcDateTime at_;
  int changes_ = 0;
};

// A track-map canvas: the outline and the sector marks in their caches, and the cars with
// their labels (bold 16, line height 1.2, centred vertically) drawn fresh on every frame at positions that move with `time`, or
// (without it) with the clock, asking for a frame on every frame.
template <class M>
struct TrackMap {
  struct State {
    gui::canvas::Cache outline, sectors;
  };
  const double* time = nullptr;

  static gui::Point at(gui::Size size, double t) {
    const double a = t * 2 * std::numbers::pi;
    const double r = 0.36 + 0.06 * std::sin(3 * a) + 0.03 * std::cos(7 * a);
    return {float(size.width / 2 + r * size.width * std::cos(a)), float(size.height / 2 + r * size.height * std::sin(a))};
  }
  static gui::Path loop(gui::Size size, double from, double to, int points) {
    gui::Path p;
    for (int k = 0; k <= points; ++k) {
      const gui::Point q = at(size, from + (to - from) * k / points);
      if (k == 0) p.move_to(q);
      else p.line_to(q);
    }
    return p;
  }

  gui::canvas::Action<M> update(State&, const gui::Event& e, const gui::Rectangle&, gui::Cursor) const {
    gui::canvas::Action<M> action;
    action.redraw = !time && gui::event_as<gui::window::RedrawRequested>(e);
    return action;
  }
  std::vector<gui::canvas::Geometry> draw(const State& s, gui::Renderer&, const gui::Theme&, const gui::Rectangle& b,
                                          gui::Cursor) const {
    std::vector<gui::canvas::Geometry> out;
    const gui::Size size = b.size();
    out.push_back(s.outline.draw(size, [size](gui::canvas::Frame& f) {
      f.stroke(loop(size, 0, 1, 720).close(), gui::Stroke{gui::Color::rgb8(0x3A, 0x3A, 0x3A), 14, gui::LineCap::Round,
                                                        gui::LineJoin::Round});
      f.stroke(loop(size, 0, 1, 720).close(), gui::Stroke{gui::Color::rgb8(0x88, 0x88, 0x88), 6, gui::LineCap::Round,
                                                        gui::LineJoin::Round});
    }));
    out.push_back(s.sectors.draw(size, [size](gui::canvas::Frame& f) {
      const gui::Color colours[] = {gui::Color::rgb8(0xFF, 0x52, 0x52), gui::Color::rgb8(0x4B, 0xA0, 0xFC),
                                    gui::Color::rgb8(0xFE, 0xBC, 0x2E)};
      for (int k = 0; k < 3; ++k)
        f.stroke(loop(size, k / 3.0 + 0.3, k / 3.0 + 0.33, 30), gui::Stroke{colours[k], 6, gui::LineCap::Round});
    }));
    gui::canvas::Frame cars;
    const double now = time ? *time
                            : std::chrono::duration<double>(gui::Clock::now().time_since_epoch()).count() / 90;
    for (int k = 0; k < 20; ++k) {
      const gui::Point p = at(size, now + k * 0.013);
      cars.fill(gui::Path::circle(p, 7), gui::Background{gui::Color::rgb8(0x36 + k * 9, 0x71, 0xC6)});
      gui::canvas::Text label;
      label.content = std::string{char('A' + k), char('B' + k % 7), char('C' + k % 5)};
      label.position = {p.x + 10, p.y};
      label.size = 16;
      label.font = font::BOLD.get();
      label.vertical = gui::Alignment::Center;
      label.line_height = 1.2f;
      cars.fill_text(std::move(label));
    }
    out.push_back(std::move(cars).into_geometry());
    return out;
  }
};

}  // namespace corvane::bench
