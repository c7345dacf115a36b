// Before Xlib (in the harness), whose macros would clash with their names.
#include "base/time.hpp"
#include "data/home_pages.hpp"
#include "data/race_state/merge.hpp"
#include "fakes/test_ca.hpp"
#include "e2e/shown.hpp"
#include "e2e/harness.hpp"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

// A file that is missing or not yet written reads as empty text, so a caller can look at the
// output before the program has printed anything.
std::string read_file(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The process id a window was opened by, or 0.
unsigned long window_pid(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
  unsigned long out = 0;
  // Asks for one 32-bit item. Xlib hands format 32 data over as an array of long, even where long
  // has 64 bits, so the value is read through an unsigned long pointer. A window without the
  // property gives no items, and the result stays 0.
  if (XGetWindowProperty(display, window, pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data && items == 1 && format == 32)
    out = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return out;
}

}  // namespace

// The environment is built completely before the fork, so that the child only opens its files,
// redirects and executes. That matters when the test process has other threads, since their locks
// are copied in whatever state they were.
Program::Program(const fs::path& dir, const std::vector<std::string>& env, const std::vector<std::string>& unset)
    : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
  // The test's own settings stand first, so a lookup that takes the first match finds them before
  // an inherited variable of the same name.
  std::vector<std::string> vars = env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    // rfind with position 0 is a prefix test. "CORVANE_" drops the whole family of settings, while
    // the "=" in the others limits them to that exact name. What the program needs of these has to
    // come in through `env`.
    bool keep = var.rfind("CORVANE_", 0) != 0 && var.rfind("XDG_CONFIG_HOME=", 0) != 0 && var.rfind("NO_COLOR=", 0) != 0;
    for (const auto& name : unset) keep = keep && var.rfind(name + "=", 0) != 0;
    if (keep) vars.push_back(var);
  }
  // These pointers lead into the strings of `vars`, which must not change from here on. execve
  // wants the list ended by a null pointer.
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
    // Reached only when execve fails. _exit leaves out the exit handlers and the buffered output
    // copied from the test process. Such a failure shows as exit status 127, while started() still
    // holds because the fork itself worked.
    _exit(127);
  }
}

// Once `status_` is set the process has been reaped and its id may belong to another one, so it is
// not signalled again. Otherwise the waitpid after the kill keeps a zombie from staying behind.
Program::~Program() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Polls without blocking and keeps the status, so that later calls return it at once. None means
// the process was still running at the limit; a limit of zero does not poll at all.
std::optional<int> Program::wait(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!status_ && Clock::now() < until) {
    int status = 0;
    // waitpid gives 0 while the child runs. An end by signal is reported as a shell does: exit
    // code 3 gives 3, SIGKILL (9) gives 128 + 9 = 137.
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else std::this_thread::sleep_for(20ms);
  }
  return status_;
}

std::string Program::stdout_text() const { return read_file(out_); }

std::string Program::stderr_text() const { return read_file(err_); }

// The condition is tested before the clock, so it runs at least once even with a limit of zero. A
// slow condition is not interrupted and can overrun the limit.
bool eventually(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto until = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// Every window bears the title "Corvane"; the main window is made first, so its id is the lowest.
std::optional<Window> main_window(Display* display, pid_t owner) {
  const auto found = titled_windows(display, owner, "Corvane");
  if (found.empty()) return std::nullopt;
  return *std::min_element(found.begin(), found.end());
}

// Looks at the direct children of the root window, which XQueryTree returns in stacking order from
// the bottom. A failed query gives an empty list, like no match.
std::vector<Window> titled_windows(Display* display, pid_t owner, const std::string& title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return {};
  std::vector<Window> found;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name) {
      // The title is compared first because it is already here, while the owner and the map state
      // each cost a request to the server. A window that vanishes in between fails its request and
      // is left out.
      if (std::string(name) == title && window_pid(display, children[i]) == static_cast<unsigned long>(owner) &&
          XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
        found.push_back(children[i]);
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

std::optional<Window> titled_window(Display* display, pid_t owner, const std::string& title) {
  const auto found = titled_windows(display, owner, title);
  if (found.empty()) return std::nullopt;
  return found.front();
}

// The request for a vanished window raises an X error, which by default ends the process. The
// handler set in DisplayTest::SetUp turns it into the plain failure seen here.
std::optional<WindowSize> window_size(Display* display, Window window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return std::nullopt;
  return WindowSize{a.width, a.height};
}

// Compares every seventh pixel in both directions with the top left one and stops at the first
// difference. For a window of 100 x 100 that is at most 15 x 15 = 225 pixels. A window that is
// gone, tiny or cannot be read counts as not drawn, so callers can poll this.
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

void hover(Display* display, Window window, int x, int y) {
  int root_x = 0, root_y = 0;
  Window child = 0;
  // Raised first, so that the pointer lands on this window and not on one covering the point.
  XRaiseWindow(display, window);
  // The test extension moves the pointer in screen coordinates, so the point is translated from
  // the window's: (10, 20) in a window at (300, 100) becomes (310, 120).
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), root_x, root_y, 0);
  // Waits until the server has handled the motion; the pause then gives the program time to react
  // before a button follows.
  XSync(display, False);
  std::this_thread::sleep_for(100ms);
}

void click(Display* display, Window window, int x, int y) { click_times(display, window, x, y, 1); }

void click(Display* display, Window window, gui::Point at) {
  // Rounds down to the pixel that holds the point: 10.7 becomes 10, and -0.5 becomes -1 where a
  // plain cast would give 0.
  click(display, window, int(std::floor(at.x)), int(std::floor(at.y)));
}

// Moves the pointer once and then presses and releases in place. With 50 ms held and 30 ms between
// clicks, presses follow each other after about 80 ms. With `times` 0 only the pointer moves.
void click_times(Display* display, Window window, int x, int y, int times) {
  hover(display, window, x, y);
  for (int i = 0; i < times; ++i) {
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    if (i + 1 < times) std::this_thread::sleep_for(30ms);
  }
}

// Only asks the program to close and does not wait for it; Program::wait tells whether it has
// ended.
void request_close(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
}

long magick_number(const std::string& command) {
  // Error output is joined in because ImageMagick's compare prints its metric there.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  // Read as a floating-point number, since large counts may be printed as 1.2e+06, of which an
  // integer read would take only the 1. A message that does not begin with a number leaves -1.
  double value = -1;
  if (std::fscanf(pipe, "%lf", &value) != 1) value = -1;
  pclose(pipe);
  return long(value);
}

// The path goes to the shell in single quotes, here and in the other picture helpers, so it must
// not contain one itself. A picture of a single colour gives 1.
long unique_colours(const fs::path& png) { return magick_number("convert '" + png.string() + "' -format %k info:"); }

long differing_pixels(const fs::path& a, const fs::path& b, std::optional<Region> region) {
  // The read modifier "[WxH+X+Y]" crops the picture as it is read.
  std::string crop;
  // The same rectangle is cut from both pictures: 60 x 16 at (370, 292) becomes "[60x16+370+292]".
  // Without a region the text stays empty and the whole pictures are compared.
  if (region)
    crop = "[" + std::to_string(region->width) + "x" + std::to_string(region->height) + "+" +
           std::to_string(region->x) + "+" + std::to_string(region->y) + "]";
  return magick_number("compare -metric AE '" + a.string() + crop + "' '" + b.string() + crop + "' null:");
}

// `channel` indexes the names directly and must be 0, 1 or 2. The crop leaves one pixel, whose
// channel runs from 0 to 1 and is scaled to 255; int drops the fraction instead of rounding.
long channel_at(const fs::path& png, int x, int y, int channel) {
  static const char* names[] = {"r", "g", "b"};
  return magick_number("convert '" + png.string() + "' -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                       " -format '%[fx:int(255*" + names[channel] + ")]' info:");
}

bool screenshot(Window window, const fs::path& png) {
  // import grabs the display while it reads; a read that stalls fails the shot instead of
  // holding the test (and the program's window) until the test's own time-out.
  const std::string command =
      "timeout 20 import -window " + std::to_string(window) + " '" + png.string() + "' 2>/dev/null";
  // Zero only when import succeeded. When the time runs out, timeout ends with a status of its
  // own, which counts as a failed shot.
  return std::system(command.c_str()) == 0;
}

std::optional<nlohmann::json> read_config(const fs::path& file) {
  std::ifstream f(file);
  if (!f) return std::nullopt;
  // Parses without exceptions: an empty or half-written file gives a discarded value and so none,
  // which lets a test poll while the program is still saving.
  auto value = nlohmann::json::parse(f, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The process id keeps test processes running side by side apart. Within one process the path
// stays the same, so a second call deletes the folder the first one made.
fs::path fresh_folder() {
  const fs::path dir = fs::temp_directory_path() / ("corvane-e2e-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  return dir;
}

std::vector<std::string> isolated_environment(const fs::path& dir) {
  // A closed port on the local machine refuses at once, so the program meets a quick failure
  // instead of a network time-out.
  const std::string closed = "127.0.0.1:9";
  return {"XDG_CONFIG_HOME=" + (dir / "config").string(), "CORVANE_LIVETIMING_HOST=" + closed,
          "CORVANE_TV_ORIGIN=https://" + closed, "CORVANE_ACCOUNT_URL=https://" + closed,
          "CORVANE_SERVER_URL=https://" + closed + "/api",
          "CORVANE_SUBSCRIBER_SESSION_URL=https://" + closed, "NO_COLOR=1"};
}

void write_onboarded_config(const fs::path& dir) {
  // "config" is the folder that isolated_environment names as XDG_CONFIG_HOME, so both must be
  // given the same `dir`. The stream below is a temporary that closes at the end of its statement,
  // so the file is complete when this returns.
  fs::create_directories(dir / "config" / "corvane");
  std::ofstream(dir / "config" / "corvane" / "config.json")
      << R"({"onboarded":true,"with_formula1_login":false,"delay":5,"delay_window":15,"channel":"ga"})";
}

void serve_live_home(fakes::HttpServer& server) {
  namespace bt = base::time;
  const auto now = bt::UtcDateTime::now();
  const auto day = bt::Duration::seconds(86400);
  const std::string pages = "/2.0/A/ENG/WEB_DASH/ALL/PAGE/";
  // The page number 7241 in the meeting's link is the one routed to the hero page below; the two
  // must change together.
  std::vector<nlohmann::json> items = {home_pages::meeting_item(
      1241, bt::format_rfc3339(now - day), bt::format_rfc3339(now + day), "", "/detail/1241/PAGE/7241/F1_TV_Pro_Annual/14")};
  for (int y : {now.year() - 1, now.year(), now.year() + 1})
    items.push_back({{"metadata", {{"title", std::to_string(y) + " Season"}}},
                     {"actions", nlohmann::json::array({{{"uri", "/PAGE/12343/season-" + std::to_string(y)}}})}});
  const std::int64_t now_ms = now.unix_seconds() * 1000;
  // The session began 600 s ago and ends in 3000 s, so it counts as running for 50 minutes from
  // this call. The times are fixed here and do not move with later requests.
  const auto hero = home_pages::meeting_page(
      {home_pages::group("FORMULA 1", {home_pages::event("Practice 1", 9558, now_ms - 600000, now_ms + 3000000, "LIVE")})});
  server.route("GET", pages + "7241/ANONYMOUS/14", fakes::Reply::json(hero.dump()));
  // The page is turned into text once and captured by value, because the handler answers requests
  // after this function has returned.
  server.fallback([pages, page = home_pages::season_page(std::move(items)).dump()](const fakes::RecordedRequest& r) {
    if (r.path.starts_with(pages)) return fakes::Reply::json(page);
    return fakes::Reply::text(404, "not found");
  });
}

std::vector<std::string> live_environment(const fs::path& dir, const fakes::HttpServer& pages,
                                          const std::string& livetiming) {
  auto env = isolated_environment(dir);
  // The closed addresses are taken out before the real ones are added, so that each name is set
  // once and the earlier entry cannot win.
  std::erase_if(env, [](const std::string& v) {
    return v.starts_with("CORVANE_LIVETIMING_HOST=") || v.starts_with("CORVANE_TV_ORIGIN=");
  });
  env.push_back("CORVANE_LIVETIMING_HOST=" + livetiming);
  env.push_back("CORVANE_TV_ORIGIN=https://" + pages.authority());
  env.push_back("CORVANE_CA_FILE=" + fakes::test_ca().ca_file);
  return env;
}

// The place of the button is not searched for in the picture. A second App inside the test loads
// the same home at the window's size and tells where the label stands, so `env` must be the one
// the program was started with.
bool press_hero_live(Display* display, Window window, const fs::path& png, const std::vector<std::string>& env) {
  const auto size = window_size(display, window);
  if (!size) return false;
  app_test::Fixture f;
  corvane::main::App app = f.on_screen(app_test::onboarded(false));
  load_home(app, env);
  const auto live = shown_at(app, size->size(), "Practice 1");
  if (!live) return false;
  const gui::Point at = *live;
  // Drawn: the label's 60 x 16 around the point shows more than the button's face.
  const std::string crop = "60x16+" + std::to_string(int(at.x) - 30) + "+" + std::to_string(int(at.y) - 8);
  const bool shown = eventually(20s, [&] {
    // A failed screenshot counts as not drawn yet and is tried again.
    return screenshot(window, png) && magick_number("convert '" + png.string() + "' -crop " + crop + " -format %k info:") > 2;
  });
  if (shown) click(display, window, at);
  return shown;
}

// `state` is a copy, so the caller's value stays as it was. Records are applied in order: the
// first for a topic the state lacks is taken whole, later ones are merged into it.
nlohmann::json merged(nlohmann::json state, std::span<const Recorded> records) {
  for (const Recorded& r : records) {
    auto& member = state[r.topic];
    if (member.is_null()) member = r.data;
    else data::race_state::merge(member, r.data);
  }
  return state;
}

bool requested(const fakes::HttpServer& server, const std::function<bool(const std::string&)>& path) {
  const auto requests = server.requests();
  return std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return path(r.path); });
}

// Counts without overlap, as the search goes on behind each match: "aa" occurs twice in "aaaa".
// `needle` must not be empty, or the search would stay in place.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The search goes on behind the prefix and not behind the line, so a prefix that stands twice in a
// line gives two entries. A last line without a line break is returned as far as it has been
// written.
std::vector<std::string> lines_after(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + prefix.size())) {
    const auto from = at + prefix.size();
    const auto end = text.find('\n', from);
    out.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
  }
  return out;
}

// strtol skips white space before the number, line breaks included, and gives 0 where none
// follows.
std::vector<long> numbers_after(const std::string& text, const std::string& prefix) {
  std::vector<long> out;
  for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + prefix.size()))
    out.push_back(std::strtol(text.c_str() + at + prefix.size(), nullptr, 10));
  return out;
}

// A skip returns from here with `display` still null, and TearDown runs all the same, which is why
// it checks the pointer.
void DisplayTest::SetUp() {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is unset: no X display to run the program on";
  display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "cannot open the X display";
  // Windows come and go while we look at them: a failed request is retried, not fatal.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

void DisplayTest::TearDown() {
  if (display) XCloseDisplay(display);
}

std::vector<std::string> with_variable(std::vector<std::string> env, const std::string& name, const std::string& value) {
  // The "=" belongs to the comparison, so that setting "CORVANE_TV" would leave
  // "CORVANE_TV_ORIGIN" alone.
  std::erase_if(env, [&](const std::string& var) { return var.rfind(name + "=", 0) == 0; });
  env.push_back(name + "=" + value);
  return env;
}

void ProgramTest::TearDown() {
  // The process is ended and reaped first, so that it no longer writes into the folder while that
  // is deleted.
  program.reset();
  if (!dir_.empty()) fs::remove_all(dir_);
  DisplayTest::TearDown();
}

// Made once and then kept, so a test can change the config between this call and start(), and a
// program started again finds what the earlier one saved.
const fs::path& ProgramTest::folder() {
  if (dir_.empty()) {
    dir_ = fresh_folder();
    write_onboarded_config(dir_);
  }
  return dir_;
}

void ProgramTest::start(const std::vector<std::string>& env) {
  // A program still running from an earlier start() is destroyed, and so killed, before the new
  // one is made.
  program.emplace(folder(), env);
  ASSERT_TRUE(program->started());
  // `window` is set anew on each poll and must also be drawn. A failed assertion leaves only this
  // function, not the calling test.
  ASSERT_TRUE(eventually(20s, [&] { return (window = main_window(display, program->pid())) && drawn(display, *window); }))
      << "no drawn main window; stderr: " << program->stderr_text();
}

std::string ProgramTest::out() const { return program ? program->stdout_text() : std::string(); }

// Finds the text anywhere in the output, also within a longer line. The file is read again on each
// call, so this can serve as a condition for eventually().
bool ProgramTest::logged(const std::string& line) const { return out().find(line) != std::string::npos; }

std::vector<std::string> ProgramTest::tower_orders() const { return lines_after(out(), "timing tower order: "); }

fs::path ProgramTest::shot_path(const std::string& name) const {
  // There is a current test only while one runs, so this must be called from within a test.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  return fs::current_path() / (std::string(test->name()) + "_" + name + ".png");
}

fs::path ProgramTest::shot(const std::string& name, std::optional<Window> of) {
  const fs::path png = shot_path(name);
  // On top, so that no other window of the program hides a part of it, and given the time to
  // draw what was hidden.
  XRaiseWindow(display, of ? *of : *window);
  // import reads the window over its own connection, so the raise must have reached the server
  // before it starts.
  XSync(display, False);
  std::this_thread::sleep_for(300ms);
  // The path is returned whether or not the shot succeeded; without a picture the number helpers
  // give -1.
  screenshot(of ? *of : *window, png);
  return png;
}

}  // namespace e2e
