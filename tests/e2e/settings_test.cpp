#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "data/auth.hpp"
#include "e2e/shown.hpp"
// After the views: Xlib's macros would clash with their names.
#include "e2e/harness.hpp"
#include "fakes/run.hpp"
#include "support/environment.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace e2e;

// What the test presses in the main window: the home header's settings button, and on the
// settings screen its back button, the delay input, the reset button and its confirmation.
struct Controls {
  std::optional<gui::Point> settings, back, delay, reset, confirm;
};

// Where the main window of `size` shows the controls, from the program's own views of the
// state it starts in: onboarded with the delay at `delay`, logged in or not.
Controls controls(gui::Size size, std::int64_t delay, bool logged_in) {
  using Message = corvane::main::Message;
  using S = corvane::screen::settings::Message;
  app_test::Fixture f;
  data::config::Config config = app_test::onboarded(false);
  config.delay = delay;
  config.delay_window = 15;
  corvane::main::App app = f.on_screen(config);
  if (logged_in) app.token = "e2e-token";
  Controls c;
  c.settings = shown_at(app, size, corvane::font::icon("settings").content());
  app.show_settings();
  c.back = shown_at(app, size, corvane::font::icon("nav-arrow-left").content());
  c.delay = face_at(app, size, std::to_string(delay), "Delay (s)");
  c.reset = shown_at(app, size, "Reset", "Reset Application");
  (void)app.update(Message{Message::Settings{S{S::ResetApplication{}}}});
  c.confirm = shown_at(app, size, "Confirm");
  return c;
}

// Types one character into the focused window through the X server's test extension.
void type(Display* display, const char* keysym) {
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
}

bool session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address && *address;
}

class SettingsFlow : public DisplayTest {
 protected:
  // In the program's per-user folder, through the Secret Service of the test's session bus.
  base::expected<void, data::auth::Error> store_token() {
    test_support::ScopedVariable home("XDG_CONFIG_HOME", (dir / "config").c_str());
    return fakes::run(data::auth::save("e2e-token"));
  }
  // Whether the keyring holds no token key: sealed bytes then fail for want of one.
  bool keyring_is_empty() {
    test_support::ScopedVariable home("XDG_CONFIG_HOME", (dir / "config").c_str());
    std::ofstream(folder() / "auth.json", std::ios::binary) << std::string(data::auth::protect::SEAL_MAGIC)
                                                            << std::string(40, 'x');
    auto loaded = fakes::run(data::auth::load());
    fs::remove(folder() / "auth.json");
    return !loaded && loaded.error() == data::auth::Error::keyring("the keyring holds no token key");
  }
  fs::path folder() const { return dir / "config" / "corvane"; }
  std::optional<Window> start(Program& program) {
    if (!program.started()) return std::nullopt;
    std::optional<Window> window;
    if (!eventually(15s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
      return std::nullopt;
    return window;
  }
  // The controls of `controls` in that window, each found.
  Controls found_controls(Window window, std::int64_t delay, bool logged_in) {
    const auto size = window_size(display, window);
    EXPECT_TRUE(size);
    const Controls c = controls(size.value_or(WindowSize{}).size(), delay, logged_in);
    EXPECT_TRUE(c.settings && c.back && c.delay && c.reset && c.confirm);
    return c;
  }
  // Clicks and waits until the window looks different from `before`.
  bool click_and_change(Window window, std::optional<gui::Point> at, const fs::path& before, const fs::path& after) {
    if (!at) return false;
    click(display, window, *at);
    return eventually(5s, [&] { return screenshot(window, after) && differing_pixels(before, after) > 500; });
  }
  void quit(Program& program, Window window) {
    request_close(display, window);
    const auto status = program.wait(10s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 0) << program.stderr_text();
  }

  fs::path dir = fresh_folder();
};

TEST_F(SettingsFlow, TheDelayOutlivesARestartAndTheResetLeavesAFirstStart) {
  fs::create_directories(folder());
  std::ofstream(folder() / "config.json")
      << R"({"onboarded":true,"with_formula1_login":false,"delay":5,"delay_window":15,"channel":"ga"})";
  const auto env = isolated_environment(dir);
  const fs::path home = dir / "home.png", settings = dir / "settings.png", edited = dir / "edited.png",
                 again = dir / "again.png", back = dir / "back.png";
  {
    Program program(dir, env);
    auto window = start(program);
    ASSERT_TRUE(window) << program.stderr_text();
    ASSERT_TRUE(screenshot(*window, home));
    const Controls c = found_controls(*window, 5, false);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(click_and_change(*window, c.settings, home, settings)) << "no settings screen";
    click(display, *window, *c.delay);
    std::this_thread::sleep_for(100ms);  // the click's focus reaches the input before the key
    type(display, "7");
    EXPECT_TRUE(eventually(5s, [&] {
      const auto c = read_config(folder() / "config.json");
      return c && c->value("delay", 0) == 57;
    })) << "config.json: " << read_config(folder() / "config.json").value_or(nlohmann::json()).dump();
    ASSERT_TRUE(click_and_change(*window, c.back, settings, back)) << "Back did not leave";
    ASSERT_TRUE(click_and_change(*window, c.settings, back, edited));
    quit(program, *window);
  }
  if (session_bus()) {
    // A stored token and its keyring key, as a login leaves them.
    auto saved = store_token();
    ASSERT_TRUE(saved) << saved.error().display();
  }
  {
    Program program(dir, env);
    auto window = start(program);
    ASSERT_TRUE(window) << program.stderr_text();
    const fs::path shown = dir / "shown.png";
    ASSERT_TRUE(screenshot(*window, shown));
    const Controls c = found_controls(*window, 57, session_bus());
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(click_and_change(*window, c.settings, shown, again));
    EXPECT_LT(differing_pixels(edited, again), 50) << "the second start shows the delay of the first";
    const fs::path asked = dir / "asked.png", welcome = dir / "welcome.png";
    ASSERT_TRUE(click_and_change(*window, c.reset, again, asked)) << "Reset did not ask";
    ASSERT_TRUE(click_and_change(*window, c.confirm, asked, welcome)) << "Confirm did not reset";
    EXPECT_TRUE(eventually(5s, [&] { return !fs::exists(folder() / "config.json"); }));
    EXPECT_TRUE(eventually(5s, [&] { return !fs::exists(folder() / "auth.json"); }));
    quit(program, *window);
  }
  for (const auto& entry : fs::directory_iterator(folder()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("auth.json")) << entry.path();
  EXPECT_FALSE(fs::exists(folder() / "config.json"));
  if (session_bus()) {
    EXPECT_TRUE(keyring_is_empty()) << "the keyring item went with the reset";
  }
  {
    Program program(dir, env);
    auto window = start(program);
    ASSERT_TRUE(window) << program.stderr_text();
    const auto c = read_config(folder() / "config.json");
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->value("onboarded", true)) << "a first start";
    EXPECT_NE(program.stdout_text().find("user not onboarded, showing welcome screen"), std::string::npos);
    quit(program, *window);
  }
  fs::remove_all(dir);
}

}  // namespace
