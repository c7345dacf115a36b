#pragma once
// What the end-to-end tests share: the program started as a child process with its own
// environment, waiting on conditions, and the X11 side: finding its window, screenshots,
// pixels and clicks through the X server's test extension.

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "fakes/live_recording.hpp"
#include "fakes/signalr_hub.hpp"
#include "gui/raster.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

// The two Xlib types the helpers take, declared as Xlib does, so that a test does not get
// Xlib's macros (None, Status, Bool) that clash with the toolkit's names.
struct _XDisplay;
typedef struct _XDisplay Display;
typedef unsigned long Window;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program as a child process with its own environment and its output in files; killed
// when the test gives up on it. It inherits the test's environment but for our settings and
// the variables named in `unset`.
class Program {
 public:
  Program(const fs::path& dir, const std::vector<std::string>& env, const std::vector<std::string>& unset = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit status once the process has ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit);
  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls `done` every 20 ms until it holds or `limit` has passed.
bool eventually(std::chrono::milliseconds limit, const std::function<bool()>& done);

// The viewable top-level windows of that title that the process opened, bottom first. Other
// tests may show windows of that title on the same display.
std::vector<Window> titled_windows(Display* display, pid_t owner, const std::string& title);
// The first of them, or none.
std::optional<Window> titled_window(Display* display, pid_t owner, const std::string& title);
// The one titled "Corvane".
std::optional<Window> main_window(Display* display, pid_t owner);
// Whether the window shows more than one colour: something has been drawn into it.
bool drawn(Display* display, Window window);
struct WindowSize {
  int width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
  gui::Size size() const { return {float(width), float(height)}; }
};
// The window's size, or none when it is gone.
std::optional<WindowSize> window_size(Display* display, Window window);
// Moves the pointer to a point of the window, through the X server's test extension.
void hover(Display* display, Window window, int x, int y);
// A left click at a point of the window.
void click(Display* display, Window window, int x, int y);
// A left click at a point of the window given in the toolkit's coordinates.
void click(Display* display, Window window, gui::Point at);
// `times` left clicks at one point, in quick succession.
void click_times(Display* display, Window window, int x, int y, int times);
// What the window manager sends when the user closes a window by its title bar.
void request_close(Display* display, Window window);

// The number an ImageMagick command prints first; -1 when it prints none.
long magick_number(const std::string& command);
long unique_colours(const fs::path& png);
// A rectangle of a picture, in pixels.
struct Region {
  int x = 0, y = 0, width = 0, height = 0;
};
// Pixels in which two PNGs of one size differ, within `region` when one is given.
long differing_pixels(const fs::path& a, const fs::path& b, std::optional<Region> region = std::nullopt);
// One channel (0 red, 1 green, 2 blue) of a PNG's pixel, 0..255; -1 when unreadable.
long channel_at(const fs::path& png, int x, int y, int channel);
bool screenshot(Window window, const fs::path& png);

std::optional<nlohmann::json> read_config(const fs::path& file);

// An empty per-user folder for one run.
fs::path fresh_folder();
// The per-user folder under `dir`; every outside address is a closed local port.
std::vector<std::string> isolated_environment(const fs::path& dir);
// `env` with `name` set to `value` in place of an earlier setting.
std::vector<std::string> with_variable(std::vector<std::string> env, const std::string& name, const std::string& value);

// The config of a user who has been through onboarding without logging in: the program
// starts on home.
void write_onboarded_config(const fs::path& dir);
// The page API on `server` with one meeting around now whose hero session is live.
void serve_live_home(fakes::HttpServer& server);
// `isolated_environment` with the page API and CA of `pages` and the live-timing host
// `livetiming` (an address of a hub).
std::vector<std::string> live_environment(const fs::path& dir, const fakes::HttpServer& pages,
                                          const std::string& livetiming);

// Waits (up to 20 s) until the hero of `serve_live_home` has drawn its live session's
// button, screenshot in `png`, and presses it where the program's home shows it to a
// program of the environment `env`.
bool press_hero_live(Display* display, Window window, const fs::path& png, const std::vector<std::string>& env);

using fakes::play;
using fakes::read_json;
using fakes::read_live_recording;
using fakes::Recorded;
// `state` with the records merged in: what the hub holds after them.
nlohmann::json merged(nlohmann::json state, std::span<const Recorded> records);
// Whether the server has had a request for a path that `path` accepts.
bool requested(const fakes::HttpServer& server, const std::function<bool(const std::string&)>& path);
// Times `needle` occurs in `text`.
std::size_t count_of(const std::string& text, const std::string& needle);
// The rest of the line after each `prefix` in `text`, in order.
std::vector<std::string> lines_after(const std::string& text, const std::string& prefix);
// The numbers that follow each `prefix` in `text`, in order.
std::vector<long> numbers_after(const std::string& text, const std::string& prefix);

// A test that needs the X display; skipped without one.
class DisplayTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Display* display = nullptr;
};

// A test that runs the program in a per-user folder of its own: its process, main window and
// log, and screenshots named after the test, kept in the working folder.
class ProgramTest : public DisplayTest {
 protected:
  void TearDown() override;
  // The folder of this run, made onboarded on first use.
  const fs::path& folder();
  // Starts the program with `env` and waits (up to 20 s) for its drawn main window.
  void start(const std::vector<std::string>& env);
  std::string out() const;
  bool logged(const std::string& line) const;
  // The orders the timing tower has shown, as logged: TLAs top first, space-separated.
  std::vector<std::string> tower_orders() const;
  fs::path shot_path(const std::string& name) const;
  // A screenshot of the main window, or of `of`, raised, in `shot_path(name)`.
  fs::path shot(const std::string& name, std::optional<Window> of = std::nullopt);

  std::optional<Program> program;
  std::optional<Window> window;

 private:
  fs::path dir_;
};

}  // namespace e2e
