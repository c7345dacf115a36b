#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/archived_season.hpp"
#include "e2e/shown.hpp"
#include "fakes/http_server.hpp"
#include "fakes/test_ca.hpp"
// Last: Xlib's macros would clash with the names above.
#include "e2e/harness.hpp"

namespace {

using namespace e2e;

using AppStart = DisplayTest;

// Where a first start shows its two onboarding buttons in a window of `size`, by the
// program's own view: "Continue" on welcome, then "Continue without Login" on accounts.
struct Onboarding {
  gui::Point proceed, without_login;
};
std::optional<Onboarding> onboarding_buttons(const WindowSize& size) {
  app_test::Fixture f;
  corvane::main::App app = f.on_screen(data::config::Config{});
  const auto proceed = shown_at(app, size.size(), "Continue");
  (void)app.update(corvane::main::Message{corvane::main::Message::Welcome{}});
  const auto without_login = shown_at(app, size.size(), "Continue without Login");
  if (!proceed || !without_login) return std::nullopt;
  return Onboarding{*proceed, *without_login};
}

TEST_F(AppStart, OnboardsWithoutLoginAndEndsOnCloseRequest) {

  const fs::path dir = fresh_folder();
  const auto started = Clock::now();
  Program program(dir, isolated_environment(dir));
  ASSERT_TRUE(program.started());

  std::optional<Window> window;
  ASSERT_TRUE(eventually(15s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
      << "no drawn main window; stderr: " << program.stderr_text();
  const auto first_frame = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  // Start-up to the first drawn frame, measured from outside (the target is under 500 ms).
  RecordProperty("startup_to_first_frame_ms", int(first_frame.count()));
  std::printf("start-up to the first drawn frame: %lld ms\n", static_cast<long long>(first_frame.count()));

  const fs::path welcome = fs::current_path() / "app_start_welcome.png";
  ASSERT_TRUE(screenshot(*window, welcome)) << "import could not take a screenshot";
  EXPECT_GT(unique_colours(welcome), 2) << welcome;

  // The program's own view of a first start shows where its buttons are.
  const auto size = window_size(display, *window);
  ASSERT_TRUE(size);
  const auto buttons = onboarding_buttons(*size);
  ASSERT_TRUE(buttons);

  click(display, *window, buttons->proceed);
  const fs::path accounts = fs::current_path() / "app_start_accounts.png";
  ASSERT_TRUE(eventually(5s, [&] { return screenshot(*window, accounts) && differing_pixels(welcome, accounts) > 1000; }))
      << "the welcome screen did not give way to the accounts screen";
  click(display, *window, buttons->without_login);

  const fs::path config = dir / "config" / "corvane" / "config.json";
  EXPECT_TRUE(eventually(5s, [&] {
    const auto c = read_config(config);
    return c && c->value("onboarded", false) && !c->value("with_formula1_login", true);
  })) << "config.json: " << read_config(config).value_or(nlohmann::json()).dump();
  // The home screen replaces the accounts screen: the picture changes.
  const fs::path home = fs::current_path() / "app_start_home.png";
  EXPECT_TRUE(eventually(5s, [&] { return screenshot(*window, home) && differing_pixels(accounts, home) > 1000; }))
      << home;

  request_close(display, *window);
  const auto status = program.wait(10s);
  ASSERT_TRUE(status) << "the program did not end after the close request";
  EXPECT_EQ(*status, 0) << program.stderr_text();

  const std::string out = program.stdout_text();
  for (const std::string line : {"corvane: corvane 0.1.0 (", ") has started", "corvane: config dir: ",
                                 "corvane: data dir: ", "corvane: server url: https://127.0.0.1:9/api"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  fs::remove_all(dir);
}

// The default settings leave the backend address empty: the start says once that there is
// no backend, makes no release check, and reaches the loaded home screen with no ERROR or
// WARN line but the one its state explains (no stored token).
TEST_F(AppStart, ADefaultStartLogsNoFalseErrors) {
  fakes::use_test_ca();
  fakes::HttpServer server;
  const std::string meeting = "2023/2023-04-30_Azerbaijan_Grand_Prix/";
  serve_archived_season(server, {meeting + "2023-04-28_Practice_1/", AZERBAIJAN_QUALIFYING,
                                 AZERBAIJAN_SPRINT_SHOOTOUT, AZERBAIJAN_SPRINT});
  const fs::path dir = fresh_folder();
  write_onboarded_config(dir);
  auto environment = live_environment(dir, server, server.authority());
  std::erase_if(environment, [](const std::string& v) { return v.starts_with("CORVANE_SERVER_URL="); });
  Program program(dir, environment, {"CORVANE_SERVER_URL"});
  ASSERT_TRUE(program.started());

  std::optional<Window> window;
  ASSERT_TRUE(eventually(20s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
      << "no drawn main window; stderr: " << program.stderr_text();
  const fs::path home = fs::current_path() / "app_start_default_home.png";
  ASSERT_TRUE(eventually(20s, [&] {
    return screenshot(*window, home) && channel_at(home, 300, 60, 0) > 90 && channel_at(home, 512, 620, 2) > 140;
  })) << "the home screen did not load\n" << program.stdout_text();
  request_close(display, *window);
  ASSERT_TRUE(program.wait(10s)) << "the program did not end after the close request";

  const std::string out = program.stdout_text();
  EXPECT_NE(out.find("corvane: server url: (unset)\n"), std::string::npos) << out;
  const std::string no_backend = "corvane: no backend address: no update check and no circuit outlines";
  EXPECT_NE(out.find(no_backend), std::string::npos) << out;
  EXPECT_EQ(out.find(no_backend), out.rfind(no_backend)) << "said more than once\n" << out;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const bool faulty = line.find(" ERROR ") != std::string::npos || line.find("  WARN ") != std::string::npos;
    if (!faulty || line.ends_with("corvane: failed to load auth from keychain err=NotFound")) continue;
    ADD_FAILURE() << "a line the state does not explain: " << line;
  }
  const auto requests = server.requests();
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(),
                           [](const fakes::RecordedRequest& r) { return r.path.find("/release/") != std::string::npos; }));
  fs::remove_all(dir);
}

// A terminal's Ctrl+C or the session's SIGTERM ends the program as closing its window does.
TEST_F(AppStart, EndsCleanlyOnInterruptAndTerminate) {
  for (int signal : {SIGINT, SIGTERM}) {
    const fs::path dir = fresh_folder();
    Program program(dir, isolated_environment(dir));
    ASSERT_TRUE(program.started());
    std::optional<Window> window;
    ASSERT_TRUE(eventually(15s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
        << "no drawn main window; stderr: " << program.stderr_text();
    kill(program.pid(), signal);
    const auto status = program.wait(10s);
    ASSERT_TRUE(status) << "the program did not end on signal " << signal;
    EXPECT_EQ(*status, 0) << program.stderr_text();
    fs::remove_all(dir);
  }
}

// A per-user folder that cannot be made (XDG_CONFIG_HOME names a file) starts the program
// with the defaults and an error saying why; the first save fails as saves fail, and the
// program ends cleanly.
TEST_F(AppStart, StartsWithTheDefaultsWhenItsFolderCannotBeMade) {
  const fs::path dir = fresh_folder();
  fs::remove_all(dir / "config");
  std::ofstream(dir / "config") << "a file where the folder would go";
  Program program(dir, isolated_environment(dir));
  ASSERT_TRUE(program.started());
  std::optional<Window> window;
  ASSERT_TRUE(eventually(15s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
      << "no drawn main window; exit status " << program.wait(100ms).value_or(-1) << "; stderr: " << program.stderr_text();
  const std::string folder_error = "cannot create the folder " + (dir / "config" / "corvane").string() +
                                   ": Not a directory (os error 20)";
  EXPECT_NE(program.stdout_text().find("ERROR data::config: no per-user folder: the defaults apply, and settings cannot "
                                       "be saved err=Io(\"" + folder_error + "\")"),
            std::string::npos)
      << program.stdout_text();

  const auto size = window_size(display, *window);
  ASSERT_TRUE(size);
  const auto buttons = onboarding_buttons(*size);
  ASSERT_TRUE(buttons);
  const fs::path welcome = fs::current_path() / "app_start_no_folder_welcome.png";
  const fs::path accounts = fs::current_path() / "app_start_no_folder_accounts.png";
  ASSERT_TRUE(screenshot(*window, welcome));
  click(display, *window, buttons->proceed);
  ASSERT_TRUE(eventually(5s, [&] { return screenshot(*window, accounts) && differing_pixels(welcome, accounts) > 1000; }))
      << "the welcome screen did not give way to the accounts screen";
  click(display, *window, buttons->without_login);
  EXPECT_TRUE(eventually(5s, [&] {
    return program.stdout_text().find("ERROR corvane: failed to save config err=Io(\"" + folder_error + "\")") !=
           std::string::npos;
  })) << program.stdout_text();

  request_close(display, *window);
  const auto status = program.wait(10s);
  ASSERT_TRUE(status) << "the program did not end after the close request";
  EXPECT_EQ(*status, 0) << program.stderr_text();
  std::ifstream kept(dir / "config");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a file where the folder would go");
  fs::remove_all(dir);
}

// Named pipes in place of config.json and auth.json do not hold the start: the program shows
// its window with the defaults, leaves both pipes where they are, and ends cleanly.
TEST_F(AppStart, StartsPastNamedPipesInPlaceOfItsFiles) {
  const fs::path dir = fresh_folder();
  const fs::path folder = dir / "config" / "corvane";
  fs::create_directories(folder);
  for (const char* name : {"config.json", "auth.json"}) ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0) << name;
  Program program(dir, isolated_environment(dir));
  ASSERT_TRUE(program.started());
  std::optional<Window> window;
  ASSERT_TRUE(eventually(15s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
      << "no drawn main window; stdout: " << program.stdout_text();
  EXPECT_NE(program.stdout_text().find(
                "WARN data::config: config.json cannot be read: the defaults apply, and the first save keeps it as "
                "config.json.unreadable err=LoadConfigFile(\"the file is a named pipe, not a regular file\")"),
            std::string::npos)
      << program.stdout_text();
  request_close(display, *window);
  const auto status = program.wait(10s);
  ASSERT_TRUE(status) << "the program did not end after the close request";
  EXPECT_EQ(*status, 0) << program.stderr_text();
  for (const char* name : {"config.json", "auth.json"}) {
    struct stat info {};
    EXPECT_TRUE(::lstat((folder / name).c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << name;
  }
  fs::remove_all(dir);
}

// With no window system to reach the program says so and ends instead of running unseen.
TEST(AppStartWithoutDisplay, ReportsThePlatformErrorAndExits) {
  const fs::path dir = fresh_folder();
  Program program(dir, isolated_environment(dir), {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  ASSERT_TRUE(program.started());
  const auto status = program.wait(15s);
  ASSERT_TRUE(status) << "the program kept running without a display";
  EXPECT_EQ(*status, 1);
  // The system's own reason follows the fixed text.
  const std::string err = program.stderr_text();
  const std::string head = "Error: Platform(\"no display: the video system could not start: ";
  const auto at = err.find(head);
  ASSERT_NE(at, std::string::npos) << err;
  const auto end = err.find("\")\n", at);
  ASSERT_NE(end, std::string::npos) << err;
  EXPECT_GT(end, at + head.size()) << "no reason given: " << err;
  fs::remove_all(dir);
}

// A window system that refuses the main window (here: a visual that does not exist) ends
// the program with the toolkit's error instead of leaving it running without a window.
TEST_F(AppStart, ReportsAMainWindowThatCannotBeCreatedAndExits) {
  const fs::path dir = fresh_folder();
  auto environment = isolated_environment(dir);
  environment.push_back("SDL_VIDEO_X11_WINDOW_VISUALID=0x7ffffff0");
  Program program(dir, environment);
  ASSERT_TRUE(program.started());
  const auto status = program.wait(15s);
  ASSERT_TRUE(status) << "the program kept running without its main window";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(program.stderr_text().find("Error: WindowCreationFailed(\""), std::string::npos) << program.stderr_text();
  EXPECT_NE(program.stdout_text().find("err=WindowCreationFailed(\""), std::string::npos) << program.stdout_text();
  fs::remove_all(dir);
}

}  // namespace
