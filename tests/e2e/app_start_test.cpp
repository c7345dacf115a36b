#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program as a child process with its own environment and its output in files; killed
// when the test gives up on it. It inherits the test's environment but for our settings and
// the variables named in `unset`.
class Program {
 public:
  Program(const fs::path& dir, const std::vector<std::string>& env, const std::vector<std::string>& unset = {})
      : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      bool keep = var.rfind("CORVANE_", 0) != 0 && var.rfind("XDG_CONFIG_HOME=", 0) != 0 && var.rfind("NO_COLOR=", 0) != 0;
      for (const auto& name : unset) keep = keep && var.rfind(name + "=", 0) != 0;
      if (keep) vars.push_back(var);
    }
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string program = CORVANE_PROGRAM;
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit status once the process has ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!status_ && Clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      else std::this_thread::sleep_for(20ms);
    }
    return status_;
  }
  std::string stdout_text() const { return read(out_); }
  std::string stderr_text() const { return read(err_); }

 private:
  static std::string read(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fs::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls `done` every 20 ms until it holds or `limit` has passed.
bool eventually(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto until = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// The process id a window was opened by, or 0.
unsigned long window_pid(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
  unsigned long out = 0;
  if (XGetWindowProperty(display, window, pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data && items == 1 && format == 32)
    out = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return out;
}

// The viewable top-level window titled "Corvane" that the process opened, or none. Other
// tests may show windows of that title on the same display.
std::optional<Window> main_window(Display* display, pid_t owner) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::string(name) == "Corvane" && window_pid(display, children[i]) == static_cast<unsigned long>(owner) &&
          XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// Whether the window shows more than one colour: something has been drawn into it.
bool drawn(Display* display, Window window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.width < 2 || a.height < 2) return false;
  XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int y = 0; y < a.height && !varied; y += 7)
    for (int x = 0; x < a.width && !varied; x += 7) varied = XGetPixel(image, x, y) != first;
  XDestroyImage(image);
  return varied;
}

// A left click at a point of the window, through the X server's test extension.
void click(Display* display, Window window, int x, int y) {
  int root_x = 0, root_y = 0;
  Window child = 0;
  XRaiseWindow(display, window);
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), root_x, root_y, 0);
  XSync(display, False);
  std::this_thread::sleep_for(100ms);
  XTestFakeButtonEvent(display, 1, True, 0);
  XSync(display, False);
  std::this_thread::sleep_for(50ms);
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
}

// What the window manager sends when the user closes a window by its title bar.
void request_close(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
}

// The number an ImageMagick command prints first; -1 when it prints none.
long magick_number(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  double value = -1;
  if (std::fscanf(pipe, "%lf", &value) != 1) value = -1;
  pclose(pipe);
  return long(value);
}

long unique_colours(const fs::path& png) { return magick_number("convert '" + png.string() + "' -format %k info:"); }

// Pixels in which two PNGs of one size differ.
long differing_pixels(const fs::path& a, const fs::path& b) {
  return magick_number("compare -metric AE '" + a.string() + "' '" + b.string() + "' null:");
}

bool screenshot(Window window, const fs::path& png) {
  const std::string command = "import -window " + std::to_string(window) + " '" + png.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

std::optional<nlohmann::json> read_config(const fs::path& file) {
  std::ifstream f(file);
  if (!f) return std::nullopt;
  auto value = nlohmann::json::parse(f, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Where the onboarding buttons sit in the 1024 x 668 main window.
constexpr int continue_x = 512, continue_y = 456;
constexpr int without_login_x = 512, without_login_y = 444;

// An empty per-user folder for one run.
fs::path fresh_folder() {
  const fs::path dir = fs::temp_directory_path() / ("corvane-e2e-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  return dir;
}

// The per-user folder under `dir`; every outside address is a closed local port.
std::vector<std::string> isolated_environment(const fs::path& dir) {
  const std::string closed = "127.0.0.1:9";
  return {"XDG_CONFIG_HOME=" + (dir / "config").string(), "CORVANE_LIVETIMING_HOST=" + closed,
          "CORVANE_TV_ORIGIN=https://" + closed, "CORVANE_ACCOUNT_URL=https://" + closed,
          "CORVANE_SERVER_URL=https://" + closed + "/api",
          "CORVANE_SUBSCRIBER_SESSION_URL=https://" + closed, "NO_COLOR=1"};
}

class AppStart : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is unset: no X display to run the program on";
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "cannot open the X display";
    // Windows come and go while we look at them: a failed request is retried, not fatal.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  Display* display = nullptr;
};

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

  click(display, *window, continue_x, continue_y);
  const fs::path accounts = fs::current_path() / "app_start_accounts.png";
  ASSERT_TRUE(eventually(5s, [&] { return screenshot(*window, accounts) && differing_pixels(welcome, accounts) > 1000; }))
      << "the welcome screen did not give way to the accounts screen";
  click(display, *window, without_login_x, without_login_y);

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

// With no window system to reach the program says so and ends instead of running unseen.
TEST(AppStartWithoutDisplay, ReportsThePlatformErrorAndExits) {
  const fs::path dir = fresh_folder();
  Program program(dir, isolated_environment(dir), {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  ASSERT_TRUE(program.started());
  const auto status = program.wait(15s);
  ASSERT_TRUE(status) << "the program kept running without a display";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(program.stderr_text().find("Error: Platform(\"no display: the video system could not start\")"),
            std::string::npos)
      << program.stderr_text();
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
