#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "../gui/fonts.hpp"
#include "base/log.hpp"
#include "gui/runtime.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/text.hpp"
// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

namespace {

using namespace gui;

// Unique colours of a PNG as ImageMagick counts them; 0 when it cannot read the file.
int unique_colours(const std::string& png) {
  const std::string command = "convert '" + png + "' -format %k info: 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  int count = 0;
  if (std::fscanf(pipe, "%d", &count) != 1) count = 0;
  pclose(pipe);
  return count;
}

// One window with a coloured card and a text; on its ticks it takes a screenshot of the
// display and exits, and gives up after a few seconds whatever happens.
struct ShotApp {
  using Message = int;  // tick number
  std::string shot_path;
  bool* shot_taken;
  int ticks = 0;

  Task<Message> update(Message) {
    ++ticks;
    // A few ticks in, the first frame has long been presented.
    if (ticks == 3) {
      const std::string command = "import -window root '" + shot_path + "' 2>/dev/null";
      *shot_taken = std::system(command.c_str()) == 0;
      return task::exit<Message>();
    }
    if (ticks >= 40) return task::exit<Message>();  // watchdog
    return {};
  }
  Element<Message> view(window::Id) const {
    return Element<Message>(Container<Message>(Element<Message>(Text("Corvane").size(48).color(Color::rgb8(0xFF, 0xFF, 0xFF))))
                                .center()
                                .width(Length::fill())
                                .height(Length::fill())
                                .style([](const Theme&) {
                                  container::Style s;
                                  s.background = Color::rgb8(0xE1, 0x06, 0x00);
                                  return s;
                                }));
  }
  std::string title(window::Id) const { return "Corvane"; }
  Theme theme(window::Id) const { return {}; }
  Subscription<Message> subscription() const {
    return subscription::every(std::chrono::milliseconds(150), [](Clock::time_point) { return 1; });
  }
};

TEST(Window, FirstFrameReachesTheDisplay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is unset: no X display to open a window on";
  auto platform = make_sdl_platform();
  if (!platform) GTEST_SKIP() << "SDL could not start its video system on DISPLAY: " << platform.error();
  gui_test::load_fonts();

  const std::string shot =
      (std::filesystem::temp_directory_path() / ("corvane-window-" + std::to_string(getpid()) + ".png")).string();
  bool shot_taken = false;
  window::Settings settings;
  settings.size = {320, 200};
  auto [id, open] = window::open<int>(settings);
  (void)id;
  Runtime<ShotApp> runtime(**platform, task_executor(), ShotApp{shot, &shot_taken});
  runtime.run(std::move(open));

  ASSERT_TRUE(shot_taken) << "import could not take a screenshot of the display";
  // Background, card and antialiased text: far more than one colour.
  EXPECT_GT(unique_colours(shot), 2);
  std::filesystem::remove(shot);
}

// A request to a window that has gone: the error is logged and the process lives on, where
// Xlib's own handler would end it. A wake-up message that reached a window just closed, as
// SDL's wakes from other threads can, is expected and only noted.
TEST(Window, AnXErrorIsLoggedAndTheProgramGoesOn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is unset: no X display to open a window on";
  auto platform = make_sdl_platform();
  if (!platform) GTEST_SKIP() << "SDL could not start its video system on DISPLAY: " << platform.error();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const ::Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, gone);
  base::log::Capture capture;
  XMapWindow(display, gone);
  XSync(display, False);
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].find("X error: BadWindow") != std::string::npos) << capture.lines()[0];

  capture.clear();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = gone;
  e.xclient.format = 32;
  XSendEvent(display, gone, False, NoEventMask, &e);
  XSync(display, False);
  XCloseDisplay(display);
  EXPECT_FALSE(capture.contains("X error"));
  EXPECT_TRUE(capture.contains(base::log::Level::debug, "corvane", "a wake-up message reached a window that had just closed"));
}

}  // namespace
