#pragma once
// What the GUI benchmarks draw: the dashboard's main window (header, timing tower, weather
// and race control) built the way the screen builds it, and a track-map canvas with cached
// outline and sector layers and moving cars.

#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "gui/font.hpp"
#include "gui/widget/canvas.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/wrap.hpp"
#include "src/font.hpp"
#include "src/screen/dashboard/pills.hpp"
#include "src/theme.hpp"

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

// The tower's content: 20 drivers with times, tyres and 8 mini-sectors per sector.
struct Tower {
  struct Driver {
    std::string position, tla, team, grid, interval, gap, last, best;
    std::string sectors[3];
    int colours[3][8];
    int laps;
  };
  std::vector<Driver> drivers;
  int changes = 0;

  Tower() {
    const char* teams[] = {"3671C6", "E8002D", "27F4D2", "FF8000", "229971", "0093CC", "64C4FF", "B6BABD", "52E252", "FFFFFF"};
    for (int i = 0; i < 20; ++i) {
      Driver d;
      d.position = std::to_string(i + 1);
      d.tla = std::string{char('A' + i), char('B' + i % 7), char('C' + i % 5)};
      d.team = teams[i % 10];
      d.grid = std::to_string((i * 7) % 20 + 1);
      d.interval = i == 0 ? "LAP 34" : "+" + std::to_string(i) + "." + std::to_string(100 + i * 37 % 900);
      d.gap = i == 0 ? "" : "+" + std::to_string(i * 3) + "." + std::to_string(100 + i * 53 % 900);
      d.last = "1:3" + std::to_string(i % 10) + "." + std::to_string(100 + i * 41 % 900);
      d.best = "1:3" + std::to_string((i + 3) % 10) + "." + std::to_string(100 + i * 29 % 900);
      for (int s = 0; s < 3; ++s) {
        d.sectors[s] = std::to_string(25 + s + i % 3) + "." + std::to_string(100 + (i * 13 + s) % 900);
        for (int k = 0; k < 8; ++k) d.colours[s][k] = (i + s * 3 + k) % 5;
      }
      d.laps = 3 + i % 20;
      drivers.push_back(std::move(d));
    }
  }

  // A timing update: the last lap of three drivers.
  void change_three_cells() {
    ++changes;
    for (int k = 0; k < 3; ++k) {
      Driver& d = drivers[std::size_t((changes * 7 + k * 5) % 20)];
      d.last = "1:3" + std::to_string(changes % 10) + "." + std::to_string(100 + (changes * 31 + k) % 900);
    }
  }
};

inline gui::Color status_colour(int k) {
  constexpr gui::Color colours[] = {gui::Color::rgb8(0x76, 0x71, 0xF7), gui::Color::rgb8(0x19, 0xC3, 0x32), gui::white,
                                    gui::Color::rgb8(0x88, 0x88, 0x88)};
  return colours[k % 4];
}

inline gui::Color segment_colour(int k) {
  constexpr gui::Color colours[] = {gui::Color::rgb8(0xFE, 0xBC, 0x2E), gui::Color::rgb8(0x19, 0xC3, 0x32),
                                    gui::Color::rgb8(0x76, 0x71, 0xF7), gui::Color::rgb8(0x4B, 0xA0, 0xFC),
                                    gui::Color::rgb8(0x3A, 0x3A, 0x3A)};
  return colours[k % 5];
}

template <class M>
gui::Element<M> text(std::string content, float width, const font::Handle* f, gui::Color colour) {
  gui::Text t(std::move(content));
  if (width > 0) t.width(gui::Length::fixed(width));
  if (f) t.font(f->get());
  t.color(colour);
  return t;
}

// A row of a fixed box size, its content centred: the G/L, Tires and Sectors cells.
template <class M>
gui::Element<M> box(gui::Row<M> row, float width, float height) {
  auto sized = std::move(row).height(gui::Length::fixed(height)).align_y(gui::Alignment::Center);
  if (width > 0) return std::move(sized).width(gui::Length::fixed(width));
  return sized;
}

template <class M>
gui::Element<M> driver_card(const Tower::Driver& d, int i) {
  const gui::Color grey = gui::Color::rgb8(0x88, 0x88, 0x88);
  gui::Row<M> cells;
  cells.add(text<M>(d.position, 15, &font::SEMIBOLD, gui::white));
  cells.add(text<M>(d.tla, 30, &font::BOLD, theme::hex_color(d.team)));
  gui::Text arrow = font::icon(i % 3 == 0 ? "nav-arrow-up" : i % 3 == 1 ? "nav-arrow-down" : "minus");
  arrow.color(i % 3 == 0 ? gui::Color::rgb8(0x19, 0xC3, 0x32) : gui::Color::rgb8(0xFF, 0x52, 0x52));
  cells.add(box<M>(gui::Row<M>(gui::elements<M>(std::move(arrow), text<M>(std::to_string(i % 5), 0, nullptr, grey)))
                       .spacing(4),
                   30, 23));
  gui::Text letter("S");
  letter.font(font::BOLD.get()).color(gui::Color::rgb8(0xFF, 0x55, 0x55));
  cells.add(box<M>(gui::Row<M>(gui::elements<M>(std::move(letter), text<M>(std::to_string(d.laps), 0, nullptr, gui::white)))
                       .spacing(4),
                   30, 23));
  cells.add(text<M>(d.interval.empty() ? "- --" : d.interval, 55, &font::SEMIBOLD, gui::white));
  cells.add(text<M>(d.gap.empty() ? "- --" : d.gap, 55, nullptr, grey));
  cells.add(text<M>(d.last, 55, &font::SEMIBOLD, status_colour(i)));
  cells.add(text<M>(d.best, 55, nullptr, status_colour(i + 1)));
  gui::Row<M> sectors;
  for (int s = 0; s < 3; ++s) {
    std::vector<gui::Color> pills;
    for (int k = 0; k < 8; ++k) pills.push_back(segment_colour(d.colours[s][k]));
    sectors.add(gui::Row<M>(gui::elements<M>(text<M>(d.sectors[s], 45, &font::SEMIBOLD, status_colour(i + s)),
                                             screen::dashboard::Pills(std::move(pills))))
                    .spacing(8)
                    .align_y(gui::Alignment::Center));
  }
  cells.add(box<M>(std::move(sectors).spacing(16), 0, 23));
  return gui::Container<M>(std::move(cells).spacing(16)).padding(gui::Padding(6, 12)).style(theme::card);
}

template <class M>
gui::Element<M> timing_tower(const Tower& tower) {
  gui::Column<M> column;
  gui::Row<M> header;
  const char* names[] = {"Pos", "TLA", "G/L", "Tires", "Int", "Gap", "Last", "Best", "Sectors"};
  const float widths[] = {15, 30, 30, 30, 55, 55, 55, 55, 150};
  for (int k = 0; k < 9; ++k) header.add(text<M>(names[k], widths[k], nullptr, gui::white));
  column.add(std::move(header).spacing(16).padding(gui::Padding(5)));
  gui::Column<M> cards;
  for (std::size_t i = 0; i < tower.drivers.size(); ++i) cards.add(driver_card<M>(tower.drivers[i], int(i)));
  column.add(std::move(cards).spacing(5));
  return column;
}

template <class M>
gui::Element<M> section(std::string title, gui::Element<M> content) {
  gui::Row<M> heading(gui::elements<M>(gui::Text(std::move(title))));
  return gui::Column<M>(gui::elements<M>(std::move(heading).padding(gui::Padding(5)), std::move(content)));
}

template <class M>
gui::Element<M> weather() {
  const char* labels[] = {"Air", "Track", "Humidity", "Pressure", "Rainfall", "Wind", "Direction"};
  const char* values[] = {"24.3°C", "38.1°C", "52%", "1013.2 mbar", "0 mm", "2.4 km/h", "212°"};
  gui::Wrap<M> cells;
  for (int k = 0; k < 7; ++k) {
    gui::Text label(labels[k]);
    label.size(12).style(theme::muted_text);
    cells.add(gui::Column<M>(gui::elements<M>(std::move(label), gui::Text(values[k]))).spacing(2));
  }
  return section<M>("Weather", gui::Container<M>(std::move(cells).spacing(16).width(gui::Length::fixed(500)))
                                   .padding(gui::Padding(8))
                                   .style(theme::card));
}

template <class M>
gui::Element<M> race_control() {
  gui::Column<M> list;
  for (int k = 0; k < 12; ++k) {
    gui::Text time("14:" + std::to_string(10 + k) + ":0" + std::to_string(k % 10));
    time.size(12).style(theme::muted_text);
    gui::Text message("CAR " + std::to_string(k + 1) + " TIME " + std::to_string(k) +
                      ":12.345 DELETED - TRACK LIMITS AT TURN " + std::to_string(k % 16 + 1) + " LAP " + std::to_string(k + 3));
    message.width(gui::Length::fixed(480));
    list.add(gui::Container<M>(gui::Column<M>(gui::elements<M>(std::move(time), std::move(message))).spacing(4))
                 .padding(gui::Padding(8))
                 .style(theme::card));
  }
  return section<M>("Race Control", std::move(list).spacing(5));
}

// The dashboard screen of the main window with the tower's content, and `live` (when given)
// in the header after the clock.
template <class M>
gui::Element<M> dashboard(const Tower& tower, std::optional<gui::Element<M>> live = std::nullopt) {
  gui::Text title("British Grand Prix - Race");
  title.font(font::MEDIUM.get());
  gui::Text lap("34 / 52");
  lap.font(font::MONO_BOLD.get());
  gui::Text clock("01:02:03");
  clock.font(font::MONO_BOLD.get());
  gui::Row<M> header_items(gui::elements<M>(std::move(title), std::move(lap), std::move(clock)));
  if (live) header_items.add(std::move(*live));
  header_items.add(gui::Space(gui::Length::fill(), gui::Length::shrink()));
  auto header = std::move(header_items)
                    .spacing(20)
                    .padding(gui::Padding(0, 10))
                    .width(gui::Length::fill())
                    .height(gui::Length::fixed(34))
                    .align_y(gui::Alignment::Center);
  auto rule = gui::Container<M>(gui::Column<M>()).width(gui::Length::fill()).height(gui::Length::fixed(1)).style(
      [](const gui::Theme&) {
        gui::container::Style s;
        s.background = gui::Background{gui::Color::rgb8(0x1E, 0x1E, 0x1E)};
        return s;
      });
  auto side = gui::Column<M>(gui::elements<M>(weather<M>(), race_control<M>())).spacing(10);
  auto body_row = gui::Row<M>(gui::elements<M>(timing_tower<M>(tower), std::move(side))).spacing(10);
  auto padded = gui::Container<M>(gui::Column<M>(gui::elements<M>(std::move(body_row))))
                    .width(gui::Length::fill())
                    .padding(gui::Padding(0, 10, 0, 10))
                    .style(theme::transparent);
  auto scroll = gui::Scrollable<M>(std::move(padded))
                    .width(gui::Length::fill())
                    .height(gui::Length::fill())
                    .scrollbar({10, 0, 5, gui::scrollable::Anchor::Start})
                    .style(theme::scrollable);
  auto body = gui::Container<M>(std::move(scroll))
                  .width(gui::Length::fill())
                  .height(gui::Length::fill())
                  .style(theme::transparent);
  return gui::Container<M>(gui::Column<M>(gui::elements<M>(std::move(header), std::move(rule), std::move(body))))
      .width(gui::Length::fill())
      .height(gui::Length::fill())
      .style(theme::app_background);
}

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
