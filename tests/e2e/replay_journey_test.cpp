#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/replay/archive/download.hpp"
#include "e2e/archived_season.hpp"
#include "e2e/shown.hpp"
#include "fakes/http_server.hpp"
#include "fakes/test_ca.hpp"
// Last: Xlib's macros would clash with the names above.
#include "e2e/harness.hpp"

namespace {

using namespace e2e;

// The sprint shootout of the hero's meeting: the only replayable session of the season here.
const std::string SESSION = AZERBAIJAN_SPRINT_SHOOTOUT;
fs::path session_folder() { return archive() / SESSION; }
const std::string FRAMES = "archive download complete, ";

// Points of the 1024 x 668 main window.
constexpr int HEADER_Y = 17;
// A point of the header with no control under it, where the pointer rests for screenshots.
constexpr int REST_X = 600;
// The left end of the loading bar, 200 wide.
constexpr int BAR_X = 412, BAR_Y = 370;

// The controls the journey presses on a running replay's dashboard, from the program's own
// views of it: the header's buttons, the picker's tiles and the exit menu's entry; `running`
// false gives those of a board still loading.
struct Controls {
  std::optional<gui::Point> rewind, pause, forward, picker, exit, exit_entry, trackmap_tile, race_control_tile;
  bool all() const {
    return rewind && pause && forward && picker && exit && exit_entry && trackmap_tile && race_control_tile;
  }
};

Controls controls(gui::Size size, bool running = true) {
  namespace dashboard = corvane::screen::dashboard;
  using App = corvane::main::App;
  app_test::Fixture f;
  App app = f.on_screen(app_test::onboarded(false));
  auto board = dashboard::Dashboard::replay(app_test::quiet_sources(), SESSION).first;
  if (running) board->status = dashboard::Running{};
  app.screen.value = corvane::main::Screen::Dashboard{std::move(board)};
  const auto icon = [](std::string_view name) { return corvane::font::icon(name).content(); };
  const auto at = [&](std::string_view text, std::string_view pressed = {}) -> std::optional<gui::Point> {
    const auto found = shown(app.view(app.main_window), size, text, {}, pressed);
    if (!found) return std::nullopt;
    return found->bounds.center();
  };
  Controls c;
  c.rewind = at(icon("rewind-solid"));
  c.pause = at(icon("pause-solid"));
  c.forward = at(icon("forward-solid"));
  c.picker = at(icon("multi-mac-os-window"));
  c.exit = at(icon("arrow-down-tag"));
  c.exit_entry = at("Exit Dashboard", icon("arrow-down-tag"));
  app.open_modal = corvane::main::AppModal{corvane::main::AppModal::WindowMenu{}};
  c.trackmap_tile = at("Trackmap");
  c.race_control_tile = at("Race Control");
  return c;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The records of a stream: its lines that hold more than white space.
long records_in(const std::string& text) {
  long n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += line.find_first_not_of(" \t\r") != std::string::npos;
  return n;
}

// The records of every stream of the session but those of `missing`.
long session_records(const std::set<std::string>& missing = {}) {
  long n = 0;
  for (const auto& entry : fs::directory_iterator(session_folder()))
    if (entry.path().extension() == ".jsonStream" && !missing.contains(entry.path().stem().string()))
      n += records_in(read_file(entry.path()));
  return n;
}

struct ReplayJourney : ProgramTest {
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    fakes::use_test_ca();
    serve_archived_season(server, {SESSION});
  }

  // Starts on home, with the settings `extra` besides, and opens the session's replay from
  // the hero's button.
  void open_replay(const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    auto env = live_environment(folder(), server, server.authority());
    for (const auto& [name, value] : extra) env = with_variable(std::move(env), name, value);
    start(env);
    if (HasFatalFailure()) return;
    // The hero's picture shows once the home data has arrived.
    const fs::path home = shot_path("home");
    ASSERT_TRUE(eventually(20s, [&] { return screenshot(*window, home) && channel_at(home, 300, 60, 0) > 90; }))
        << out();
    // The hero's sprint shootout button, where the program's home of the same data shows it.
    const auto size = window_size(display, *window);
    ASSERT_TRUE(size);
    app_test::Fixture f;
    corvane::main::App app = f.on_screen(app_test::onboarded(false));
    load_home(app, env);
    const auto sprint_shootout = shown_at(app, size->size(), "Sprint Qualifying");
    ASSERT_TRUE(sprint_shootout) << "no sprint shootout in the hero";
    click(display, *window, *sprint_shootout);
    ASSERT_TRUE(eventually(10s, [&] {
      return requested(server, [](const std::string& p) { return p == "/static/" + SESSION + "Index.json"; });
    })) << "the replay did not start\n" << out();
  }

  // Waits until the frames are loaded and the tower has been drawn.
  void wait_for_tower() {
    ASSERT_TRUE(eventually(20s, [&] { return logged(FRAMES); })) << out();
    ASSERT_TRUE(eventually(10s, [&] { return !tower_orders().empty(); })) << out();
    shot("tower");
  }

  // A screenshot once the picture has stood still for 300 ms (the clicks before it have all
  // been handled), with the pointer resting where it lights no control up.
  fs::path still(const std::string& name) {
    hover(display, *window, REST_X, HEADER_Y);
    const fs::path png = shot_path(name), earlier = shot_path(name + "_earlier");
    EXPECT_TRUE(eventually(10s, [&] {
      screenshot(*window, earlier);
      std::this_thread::sleep_for(300ms);
      return screenshot(*window, png) && differing_pixels(earlier, png) == 0;
    })) << name << " does not stand still";
    fs::remove(earlier);
    return png;
  }

  void close_program() {
    request_close(display, *window);
    const auto status = program->wait(10s);
    ASSERT_TRUE(status) << "the program did not end after the close request";
    EXPECT_EQ(*status, 0) << program->stderr_text();
  }

  fakes::HttpServer server;
};

TEST_F(ReplayJourney, PlaybackExtraWindowsAndExit) {
  // The timing stream comes slowly, so that the loading bar shows part-filled.
  server.route("GET", "/static/" + SESSION + "TimingData.jsonStream",
               fakes::Reply::trickle(read_file(session_folder() / "TimingData.jsonStream"), 64 * 1024, 150ms));
  open_replay();
  if (HasFatalFailure()) return;
  const fs::path loading = shot_path("loading");
  EXPECT_TRUE(eventually(5s, [&] {
    return screenshot(*window, loading) && channel_at(loading, BAR_X + 20, BAR_Y, 0) > 200 &&
           channel_at(loading, BAR_X + 195, BAR_Y, 0) < 60;
  })) << "no part-filled loading bar";
  wait_for_tower();
  if (HasFatalFailure()) return;
  EXPECT_EQ(numbers_after(out(), FRAMES), std::vector<long>{session_records()}) << "every record is a frame";
  const auto size = window_size(display, *window);
  ASSERT_TRUE(size);
  const Controls at = controls(size->size());
  ASSERT_TRUE(at.all());

  // Paused, the play button takes the pause button's place.
  const fs::path playing = still("playing");
  click(display, *window, *at.pause);
  const fs::path paused = still("paused");
  EXPECT_GT(differing_pixels(playing, paused, Region{int(at.pause->x) - 12, int(at.pause->y) - 12, 24, 24}), 0);

  // The first minutes are quiet: 45 steps reach the race-control message of 00:07:15,
  // and 45 steps back show the same moment again.
  click_times(display, *window, int(at.forward->x), int(at.forward->y), 45);
  const fs::path forward = still("forward");
  EXPECT_GT(differing_pixels(paused, forward), 100) << "nothing changed 450 s later";
  click_times(display, *window, int(at.rewind->x), int(at.rewind->y), 45);
  const fs::path back = still("rewound");
  EXPECT_EQ(differing_pixels(paused, back), 0) << "the rewound replay does not show the paused moment";

  // The picker opens a Trackmap window, then a Race Control window.
  const auto open_window = [&](gui::Point tile, WindowSize size) -> std::optional<Window> {
    const auto before = titled_windows(display, program->pid(), "Corvane");
    click(display, *window, *at.picker);
    std::this_thread::sleep_for(300ms);
    shot("picker");
    click(display, *window, tile);
    std::optional<Window> opened;
    eventually(10s, [&] {
      for (Window w : titled_windows(display, program->pid(), "Corvane"))
        if (std::find(before.begin(), before.end(), w) == before.end() && drawn(display, w)) opened = w;
      return opened.has_value();
    });
    if (opened) {
      EXPECT_EQ(window_size(display, *opened), size);
    }
    return opened;
  };
  const auto trackmap = open_window(*at.trackmap_tile, {800, 700});
  ASSERT_TRUE(trackmap) << "no Trackmap window\n" << out();
  const auto race_control = open_window(*at.race_control_tile, {400, 500});
  ASSERT_TRUE(race_control) << "no Race Control window\n" << out();
  shot("trackmap", trackmap);
  shot("race_control", race_control);

  // A close request closes only its own window.
  request_close(display, *race_control);
  const auto shown = [&] { return titled_windows(display, program->pid(), "Corvane"); };
  EXPECT_TRUE(eventually(5s, [&] { return shown().size() == 2; })) << shown().size();
  const auto left = shown();
  EXPECT_EQ(std::count(left.begin(), left.end(), *race_control), 0);

  // "Exit Dashboard" closes the Trackmap window too and shows home again.
  click(display, *window, *at.exit);
  std::this_thread::sleep_for(300ms);
  shot("exit_menu");
  click(display, *window, *at.exit_entry);
  EXPECT_TRUE(eventually(5s, [&] { return shown() == std::vector<Window>{*window}; })) << shown().size();
  const fs::path home = shot_path("home_again");
  EXPECT_TRUE(eventually(10s, [&] { return screenshot(*window, home) && channel_at(home, 300, 60, 0) > 90; }))
      << out();
  close_program();
}

// Leaving a replay while one topic still comes, four bytes a second: home shows again, the
// program runs on, and it ends cleanly.
TEST_F(ReplayJourney, ExitWhileLoadingLeavesTheProgramRunning) {
  server.route("GET", "/static/" + SESSION + "TimingData.jsonStream",
               fakes::Reply::trickle(read_file(session_folder() / "TimingData.jsonStream"), 4, 1000ms));
  // A low-speed period longer than the test: the topic still comes when the board is left.
  open_replay({{"CORVANE_HTTP_IDLE_TIMEOUT", "300"}});
  if (HasFatalFailure()) return;
  // Every other topic is in: the loading bar stands part-filled.
  const fs::path loading = shot_path("loading");
  ASSERT_TRUE(eventually(15s, [&] {
    return screenshot(*window, loading) && channel_at(loading, BAR_X + 20, BAR_Y, 0) > 200 &&
           channel_at(loading, BAR_X + 195, BAR_Y, 0) < 60;
  })) << "no part-filled loading bar\n" << out();
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(logged(FRAMES)) << "the download ended before the exit";

  const auto size = window_size(display, *window);
  ASSERT_TRUE(size);
  const Controls at = controls(size->size(), false);
  ASSERT_TRUE(at.exit && at.exit_entry) << "the loading board shows no exit menu";
  click(display, *window, *at.exit);
  std::this_thread::sleep_for(300ms);
  click(display, *window, *at.exit_entry);
  const fs::path home = shot_path("home_again");
  EXPECT_TRUE(eventually(10s, [&] { return screenshot(*window, home) && channel_at(home, 300, 60, 0) > 90; }))
      << "home does not show\n" << out();
  const auto ended = program->wait(5s);
  ASSERT_FALSE(ended) << "the program ended with status " << *ended << " after leaving the replay\n"
                      << out();
  EXPECT_FALSE(logged(FRAMES)) << "the left download still delivered";
  close_program();
}

// One topic at four bytes a second, under a floor of 1024 bytes a second over two seconds:
// the replay fails with a text that names the floor and its settings, and Retry downloads
// the session again (the old check, one byte a second, kept the loading bar up for as long
// as the topic came).
TEST_F(ReplayJourney, ATopicBelowTheFloorRateFailsTheReplayWithRetry) {
  server.route("GET", "/static/" + SESSION + "TimingData.jsonStream",
               fakes::Reply::trickle(read_file(session_folder() / "TimingData.jsonStream"), 4, 1000ms));
  open_replay({{"CORVANE_HTTP_IDLE_TIMEOUT", "2"}, {"CORVANE_HTTP_LOW_SPEED_BYTES", "1024"}});
  if (HasFatalFailure()) return;
  const std::string failed = "archive downloaded failed with error: TooSlow { topic: \"TimingData\"";
  ASSERT_TRUE(eventually(15s, [&] { return logged(failed); })) << "the replay did not fail\n" << out();
  EXPECT_FALSE(logged(FRAMES));

  // Retry where the program's own view of the failed board shows it.
  const auto size = window_size(display, *window);
  ASSERT_TRUE(size);
  app_test::Fixture f;
  corvane::main::App app = f.on_screen(app_test::onboarded(false));
  auto board = corvane::screen::dashboard::Dashboard::replay(app_test::quiet_sources(), SESSION).first;
  const auto error = data::archive::Error::too_slow("TimingData", "the transfer stayed below 1024 bytes a second for 2 s");
  board->status = corvane::screen::dashboard::Failed{error.text(), true, false};
  app.screen.value = corvane::main::Screen::Dashboard{std::move(board)};
  const auto retry = shown_at(app, size->size(), "Retry");
  ASSERT_TRUE(retry) << "the failed board shows no Retry";
  shot("failed");
  const auto index_requests = [&] {
    const auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const auto& r) { return r.path == "/static/" + SESSION + "Index.json"; });
  };
  EXPECT_EQ(index_requests(), 1);
  click(display, *window, *retry);
  EXPECT_TRUE(eventually(10s, [&] { return index_requests() == 2; })) << "Retry did not download again\n" << out();
  EXPECT_TRUE(eventually(15s, [&] { return count_of(out(), failed) == 2; })) << out();
  close_program();
}

// Lines that are no records, each of another kind.
const std::vector<std::string> BROKEN = {
    "00:20:00.000{\"Lines\":{\"1\":{\"Position\":",  // the JSON cut short
    "{\"Lines\":{}}",                                // no time
    "ab:cd:ef.ghi{\"Lines\":{}}",                    // letters for the time
    "00:21:00.000",                                  // a time alone
    "00:22:00.000\x01\x02\x03\xff",                  // bytes that are no text
};

// `text` with the broken lines spread evenly over it, one more at its start (after the
// byte-order mark) and one cut short at its end, so that every part a long stream is read
// in holds some.
std::string with_broken_lines(std::string text) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string out = text.starts_with(bom) ? bom : "";
  text.erase(0, out.size());
  out += BROKEN[0] + "\r\n";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  const std::size_t step = lines.size() / BROKEN.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i % step == step / 2 && i / step < BROKEN.size()) out += BROKEN[i / step] + "\r\n";
  }
  return out + BROKEN[0];
}

// The timing stream has broken lines and the track status answers 404: the replay plays
// what is left, and each fault is logged once.
TEST_F(ReplayJourney, BrokenLinesAndAMissingTopic) {
  server.route("GET", "/static/" + SESSION + "TimingData.jsonStream",
               fakes::Reply::text(200, with_broken_lines(read_file(session_folder() / "TimingData.jsonStream"))));
  server.route("GET", "/static/" + SESSION + "TrackStatus.jsonStream", fakes::Reply::text(404, "not found"));
  open_replay();
  if (HasFatalFailure()) return;
  wait_for_tower();
  if (HasFatalFailure()) return;
  const std::string log = out();
  EXPECT_EQ(numbers_after(log, FRAMES), std::vector<long>{session_records({"TrackStatus"})})
      << "a good record was lost\n" << log;
  EXPECT_EQ(count_of(log, "completed parsing stream with errors"), 1u) << log;
  EXPECT_EQ(count_of(log, "Failed to download or parse archive topic"), 1u) << log;
  EXPECT_EQ(count_of(log, "TrackStatus.jsonStream"), 1u) << log;
  EXPECT_EQ(count_of(log, "archive downloaded failed"), 0u) << log;
  close_program();
}

}  // namespace
