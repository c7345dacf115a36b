// The track map driven by a recorded live session: five minutes of Monaco 2023 practice with
// its car positions, through the dashboard's update, with the circuit served by a fake
// backend from the same recording's positions.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"
#include "fakes/test_ca.hpp"
#include "gui/harness.hpp"
#include "src/screen/dashboard/dashboard.hpp"
#include "src/screen/dashboard/trackmap_canvas.hpp"
#include "src/theme.hpp"
#include "support/environment.hpp"
#include "tests/app/support.hpp"
#include "support/realdata.hpp"

namespace {

namespace dashboard = corvane::screen::dashboard;
namespace trackmap = corvane::screen::dashboard::trackmap;
namespace race = data::race_state;
using base::time::UtcDateTime;
using gui::Clock;
using nlohmann::json;

// The live session as the connection would report it: the subscription's result and every
// update of a known topic in arrival order.
struct Recording {
  json initial;
  std::vector<race::KnownUpdate> updates;
};

Recording read_recording() {
  Recording out;
  std::ifstream in(test_support::realdata("f1-dash/data-saver/fp2.txt"));
  std::string line;
  while (std::getline(in, line)) {
    const json frame = json::parse(line, nullptr, false);
    if (!frame.is_object()) continue;  // the recorder's own lines
    if (frame.contains("R")) out.initial = frame["R"];
    if (!frame.contains("M")) continue;
    for (const auto& call : frame["M"]) {
      const auto& args = call["A"];
      auto topic = race::Topic::from_name(args[0].get<std::string>());
      auto time = base::time::parse_rfc3339(args[2].get<std::string>());
      if (topic && time) out.updates.push_back({*topic, args[1], *time});
    }
  }
  return out;
}

// The circuit as the quickest whole lap in the recording: a car's run of on-track samples
// without a jump, from its first sample until it comes back near it, every point once.
json outline_from(const Recording& recording) {
  using Point = std::pair<std::int64_t, std::int64_t>;
  auto distance = [](Point a, Point b) { return std::hypot(double(a.first - b.first), double(a.second - b.second)); };
  std::map<std::string, std::vector<std::vector<Point>>> runs;
  for (const auto& u : recording.updates) {
    if (u.topic != race::Topic::Position) continue;
    for (const auto& entry : race::inflate_frames(u.data.value(), race::CompressedKind::Position).entries) {
      auto positions = race::parse_positions(entry.data);
      if (!positions) continue;
      for (const auto& [number, p] : *positions) {
        auto& car = runs[number];
        const Point at{p.X, p.Y};
        if (p.Status != "OnTrack" || car.empty() || car.back().empty() || distance(car.back().back(), at) > 800)
          car.emplace_back();
        if (p.Status == "OnTrack" && (car.back().empty() || car.back().back() != at)) car.back().push_back(at);
      }
    }
  }
  std::vector<Point> best;
  for (const auto& [number, car] : runs) {
    for (const auto& run : car) {
      std::vector<Point> lap;
      bool away = false, closed = false;
      for (const auto& p : run) {
        if (!lap.empty() && away && distance(p, lap.front()) < 300) {
          closed = true;
          break;
        }
        if (!lap.empty() && distance(p, lap.front()) > 3000) away = true;
        lap.push_back(p);
      }
      if (closed && lap.size() > 100 && (best.empty() || lap.size() < best.size())) best = lap;
    }
  }
  json track = json::array();
  for (const auto& [x, y] : best) track.push_back({{"x", x}, {"y", y}, {"z", 0}});
  return {{"fallback", false}, {"year", 2023}, {"data", {{"track", track}, {"sectors", json::array()}}}};
}

// Runs a task to its end and hands back its messages.
std::vector<dashboard::Message> run(gui::Task<dashboard::Message> task) {
  std::vector<dashboard::Message> out;
  boost::asio::io_context io;
  gui::TaskContext<dashboard::Message> ctx{io.get_executor(), [&](dashboard::Message m) { out.push_back(std::move(m)); },
                                           [](std::function<void(gui::Windows&)>) {}};
  boost::asio::co_spawn(io, task.run(ctx), boost::asio::detached);
  io.run();
  return out;
}

void write_png(const std::string& name, const std::vector<std::uint8_t>& png) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

TEST(TrackMapRealData, RecordedPositionsDriveTheDots) {
  app_test::load_fonts();
  fakes::use_test_ca();
  const Recording recording = read_recording();
  ASSERT_GT(recording.updates.size(), 2000u);
  ASSERT_TRUE(recording.initial.contains("SessionInfo"));
  const json outline = outline_from(recording);
  const std::size_t outline_points = outline["data"]["track"].size();
  ASSERT_GT(outline_points, 100u);

  fakes::HttpServer backend;
  backend.route("GET", "/api/track/2023/22", fakes::Reply::json(outline.dump()));
  test_support::ScopedVariable server{"CORVANE_SERVER_URL", backend.url("/api").c_str()};

  base::time::FakeClock clock(recording.updates.front().timestamp);
  auto sources = std::make_shared<dashboard::Sources>();
  sources->track = data::track::fetch;
  sources->clock = &clock;
  auto board = dashboard::Dashboard::live(sources, std::nullopt, 0, 15).first;
  auto live = [&](data::client::LiveEvent event) {
    return board->update(
        dashboard::Message{dashboard::Message::Live{board->instance, board->connection(), dashboard::prepare(std::move(event))}});
  };
  live(data::client::Connected{});
  live(data::client::Initial{recording.initial});

  // Five minutes of ticks; between two ticks the canvas gets its frames at 60 per second.
  const gui::Size canvas{800, 700};
  gui::Harness<int> window(canvas, corvane::theme::app_theme());
  trackmap::TrackMapState state;
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  Clock::time_point frame_time = start;
  std::size_t next = 0, frames_asked = 0, frames = 0, pictures = 0;
  std::map<std::string, std::vector<gui::Point>> seen;  // each car's drawn centre at each picture
  const std::size_t ticks = 3000;
  for (std::size_t tick = 0; tick < ticks; ++tick) {
    clock.advance(base::time::Duration::milliseconds(100));
    while (next < recording.updates.size() && recording.updates[next].timestamp <= clock.now())
      live(data::client::Update{recording.updates[next++]});
    auto [task, request, changed] = board->update(dashboard::Message{dashboard::Message::LiveTick{frame_time}});
    for (auto& loaded : run(std::move(task))) board->update(std::move(loaded));

    window.show(trackmap::view<int>(board->track_map));
    for (int f = 0; f < 6; ++f) {
      frame_time += std::chrono::microseconds(16'667);
      ++frames;
      if (trackmap::update(board->track_map, state, gui::window::Event{gui::window::RedrawRequested{frame_time}},
                           frame_time))
        ++frames_asked;
      window.frame(frame_time);
    }

    if (tick == 600 || tick == 1500 || tick == 2900) {
      ASSERT_TRUE(board->track_map.circuit) << "the circuit never arrived";
      write_png("trackmap_realdata_" + std::to_string(++pictures) + ".png", window.png());
      const auto layers = trackmap::draw_track_map(board->track_map, state, corvane::theme::CRV, canvas, frame_time);
      const auto fit = *trackmap::Fit::of(*board->track_map.outline_index, canvas);
      for (const auto& number : board->track_map.draw_order) {
        if (auto dot = state.dots.find(number); dot != state.dots.end())
          seen[number].push_back(fit.car_point(dot->second.at(frame_time)));
      }
      // Every car on the circuit is a dot with its label, all inside the canvas.
      std::size_t dots = 0;
      for (const auto& command : *layers[2]) {
        const auto* fill = std::get_if<gui::canvas::FillPath>(&command);
        if (!fill) continue;
        const auto& arc = std::get<gui::Path::Arc>(fill->path.segments().front());
        EXPECT_GE(arc.center.x, 0);
        EXPECT_LE(arc.center.x, canvas.width);
        EXPECT_GE(arc.center.y, 0);
        EXPECT_LE(arc.center.y, canvas.height);
        ++dots;
      }
      EXPECT_GE(dots, 15u);
      EXPECT_EQ(layers[0]->size(), 1u);
    }
  }

  // The circuit came from the backend once, whole.
  ASSERT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(board->track_map.circuit->track.size(), outline_points);
  EXPECT_EQ(board->track_map.drivers.at("1").label, "VER");
  EXPECT_GE(board->track_map.draw_order.size(), 18u);
  // Position frames come about once a second, each a new version; the canvas
  // asks for frames while the cars glide, not on every frame.
  EXPECT_GT(board->track_map.targets_version, 250u);
  EXPECT_GT(frames_asked, frames / 4);
  EXPECT_LT(frames_asked, frames);
  // The cars moved between the pictures.
  std::size_t moved = 0;
  for (const auto& [number, centres] : seen)
    if (centres.size() == 3 && (centres[0] != centres[1] || centres[1] != centres[2])) ++moved;
  EXPECT_GE(moved, 15u);
}

}  // namespace
