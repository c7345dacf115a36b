/*
 * Drives the built program through its update dialog on an X display, against a local server that
 * offers release 9.0.0. A test calls offer() first, which publishes the release and keeps its
 * JSON, then starts the program in environment(), which points it at that server and at the test's
 * signing key. dialog() tells the program's windows apart by width, buttons() works out the points
 * to press by laying out the same views inside the test, and the presses go through X. The tests
 * cover a good release, a changed download and a cancelled one, and judge by windows, files,
 * standard output and exit status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "data/version_minisign.hpp"
#include "e2e/shown.hpp"
// After the views: Xlib's macros would clash with their names.
#include "e2e/harness.hpp"
#include "fakes/http_server.hpp"
#include "fakes/test_ca.hpp"

#include <X11/Xlib.h>

namespace {

using namespace e2e;

// Records the switches it was started with, as the real installer's stand-in.
constexpr std::string_view INSTALLER = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$E2E_INSTALLER_RECORD\"\n";

// Where the dialog's buttons are, from the program's own views of the release it is offered:
// "Install Update" in the offer window, and a point of "Install and Relaunch" in the progress
// window left of the Cancel that the download and extraction show there.
struct Buttons {
  // Each is empty when the views do not show its text, so a test has to check a point before it
  // dereferences it.
  std::optional<gui::Point> install_update, cancel, relaunch;
};

// Takes an App inside the test through the states the program will pass: the offer, the running
// download, then the ready installer, reading positions at each. JSON that cannot be read, or an
// offer that opens no dialog, gives an empty Buttons.
Buttons buttons(const std::string& latest_json, gui::Size offer_size, gui::Size progress_size) {
  using Message = corvane::main::Message;
  using U = corvane::screen::update::Message;
  app_test::Fixture f;
  corvane::main::App app = f.on_screen(app_test::onboarded(false));
  auto latest = data::version::read_latest(latest_json);
  if (!latest) return {};
  (void)app.update(Message{Message::LatestRelease{std::move(*latest)}});
  if (!app.update_dialog) return {};
  Buttons b;
  // Called anew for each lookup, because the messages in between change the dialog's state and the
  // view has to follow it.
  const auto window = [&] { return app.view(app.update_dialog->window_id); };
  if (auto install = shown(window(), offer_size, "Install Update")) b.install_update = install->bounds.center();
  (void)app.update(Message{Message::Update{U{U::Download{}}}});
  const auto cancel = shown(window(), progress_size, "Cancel");
  if (cancel) b.cancel = cancel->bounds.center();
  // The task that update returned for Download is dropped, so no download runs here to reach the
  // ready state; it is set by hand instead. Cancel has to be located before this line, while the
  // dialog is still downloading.
  app.update_dialog->state.value = corvane::screen::update::State::Ready{"/installer"};
  const auto relaunch = shown(window(), progress_size, "Install and Relaunch");
  if (cancel && cancel->backing && relaunch && relaunch->backing) {
    const gui::Rectangle face = *relaunch->backing;
    // Keeps the point on the part of the button that Cancel does not cover, because the install
    // test may press it while Cancel is still there. With a face from 20 to 220 and Cancel
    // starting at 150, right is 150 and the press goes to 85. When Cancel starts at or before the
    // face's left edge, no point is given.
    const float right = std::min(face.x + face.width, cancel->backing->x);
    if (right > face.x) b.relaunch = gui::Point{(face.x + right) / 2, face.y + face.height / 2};
  }
  return b;
}

// gtest builds a new fixture for each test, so every test has its own server, routes and key pair.
class UpdateFlow : public DisplayTest {
 protected:
  // A release 9.0.0 of `served`, whose checksum and signature are those of `signed_content`.
  void offer(const std::string& served, const std::string& signed_content) {
    // The release is 4056 bytes, so 64 pieces at 40 ms each take about 2.5 seconds, long enough to
    // see the progress window change.
    server.route("GET", "/download/corvane.appimage", Reply::trickle(served, 64, std::chrono::milliseconds(40)));
    const nlohmann::json latest = {
        {"version", "9.0.0"},
        {"notes", "# Corvane 9\n\n- faster\n- <b>bold</b>"},
        {"mandatory", false},
        {"pub_date", "2026-01-01T00:00:00Z"},
        {"url", server.url("/download/corvane.appimage")},
        {"checksum", version_test::sha256_hex(signed_content)},
        {"signature", version_test::sign(key, signed_content)},
        {"size", signed_content.size()},
    };
    server.route("GET", "/api/release/ga/latest", fakes::Reply::json(latest.dump()));
    // Kept for buttons(), whose layout must come from the same release the program is offered.
    latest_json = latest.dump();
  }
  // The dialog's buttons in the offer window `offered` and the progress window the program
  // opens after it.
  Buttons found_buttons(Window offered) {
    const auto size = window_size(display, offered);
    EXPECT_TRUE(size);
    const Buttons b =
        buttons(latest_json, size.value_or(WindowSize{}).size(), corvane::screen::update::progress_window().size);
    // Only an EXPECT is possible in a function that returns a value, so callers test HasFailure()
    // before they use the points. Cancel is not checked here; the test that needs it does so
    // itself.
    EXPECT_TRUE(b.install_update && b.relaunch);
    return b;
  }
  std::vector<std::string> environment(const fs::path& dir) {
    fs::create_directories(dir / "config" / "corvane");
    std::ofstream(dir / "config" / "corvane" / "config.json")
        << R"({"onboarded":true,"with_formula1_login":false,"delay":5,"delay_window":15,"channel":"ga"})";
    auto env = with_variable(isolated_environment(dir), "CORVANE_SERVER_URL", server.url("/api"));
    env.push_back("CORVANE_CA_FILE=" + fakes::test_ca().ca_file);
    env.push_back("CORVANE_UPDATE_PUBLIC_KEY=" + key.public_text());
    // Not for the program itself: the installer script inherits it from the program that starts
    // it, and writes its arguments to that path.
    env.push_back("E2E_INSTALLER_RECORD=" + (dir / "record.txt").string());
    return env;
  }
  // The dialog's window: of the program's windows, all titled "Corvane", the one of that width.
  std::optional<Window> dialog_now(pid_t owner, int width) {
    for (Window w : titled_windows(display, owner, "Corvane")) {
      XWindowAttributes a;
      // A window can vanish between the listing and this query; the query then fails and the
      // window is passed over.
      if (XGetWindowAttributes(display, w, &a) && a.width == width) return w;
    }
    return std::nullopt;
  }
  // The dialog's window of that width, drawn.
  std::optional<Window> dialog(pid_t owner, int width) {
    std::optional<Window> found;
    eventually(15s, [&] { return (found = dialog_now(owner, width)) && drawn(display, *found); });
    return found;
  }

  // Closes the main window: the program ends with status 0.
  void close_and_end(Program& program) {
    // An ASSERT that fails in here leaves only this helper, not the test that called it.
    auto window = main_window(display, program.pid());
    ASSERT_TRUE(window);
    request_close(display, *window);
    const auto status = program.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << program.stderr_text();
  }

  using Reply = fakes::Reply;
  fakes::HttpServer server;
  version_test::Key key = version_test::Key::generate();
  // The filler is one long shell comment, so the file still runs as a script while being big
  // enough to download slowly.
  const std::string release = std::string(INSTALLER) + std::string(4000, '#') + "\n";
  std::string latest_json;
};

TEST_F(UpdateFlow, InstallsTheVerifiedReleaseAndEnds) {
  const fs::path dir = fresh_folder();
  offer(release, release);
  Program program(dir, environment(dir));
  ASSERT_TRUE(program.started());

  auto offered = dialog(program.pid(), 580);
  ASSERT_TRUE(offered) << "no offer window; stdout: " << program.stdout_text();
  // Has to come before the press, since the layout uses the size of the offer window while it is
  // open.
  const Buttons at = found_buttons(*offered);
  ASSERT_FALSE(HasFailure());
  click(display, *offered, *at.install_update);

  auto progress = dialog(program.pid(), 410);
  ASSERT_TRUE(progress) << "no progress window; stdout: " << program.stdout_text();
  // The download trickles in: the window changes while it runs.
  const fs::path first = dir / "progress-1.png", later = dir / "progress-2.png";
  ASSERT_TRUE(screenshot(*progress, first));
  EXPECT_TRUE(eventually(5s, [&] { return screenshot(*progress, later) && differing_pixels(first, later) > 10; }));

  // While the download runs its data is in a .part file beside this one, so the final name
  // appearing means that it was accepted.
  const fs::path installer = dir / "config" / "corvane" / "install" / "corvane-linux-x86_64.appimage";
  ASSERT_TRUE(eventually(20s, [&] { return fs::exists(installer); })) << "no verified download; stdout: "
                                                                       << program.stdout_text();
  const fs::path record = dir / "record.txt";
  // The file can be there before the window shows its ready state, so the press is repeated until
  // the record appears. Checking the record first avoids another press once the installer has run.
  EXPECT_TRUE(eventually(20s, [&] {
    if (fs::exists(record)) return true;
    if (auto window = dialog_now(program.pid(), 410)) {
      // From elsewhere each time, so that the button sees the pointer arrive.
      click(display, *window, 1, 1);
      click(display, *window, *at.relaunch);
    }
    return fs::exists(record);
  })) << "the installer did not start; stdout: " << program.stdout_text();
  const auto status = program.wait(10s);
  ASSERT_TRUE(status) << "the program did not end after starting the installer";
  EXPECT_EQ(*status, 0) << program.stderr_text();
  // The shell creates the record before printf fills it, so its content is polled rather than read
  // once. The script writes one argument per line, hence three lines for three switches.
  EXPECT_TRUE(eventually(5s, [&] {
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    return text.str() == "/SP-\n/CLOSEAPPLICATIONS\n/RESTARTAPPLICATIONS\n";
  }));
  fs::remove_all(dir);
}

TEST_F(UpdateFlow, ATamperedDownloadIsRefusedAndStartsNothing) {
  const fs::path dir = fresh_folder();
  std::string tampered = release;
  // Replaces the final newline, so the length still equals the announced size and only the content
  // differs from what was signed.
  tampered.back() = '!';
  offer(tampered, release);
  Program program(dir, environment(dir));
  ASSERT_TRUE(program.started());

  auto offered = dialog(program.pid(), 580);
  ASSERT_TRUE(offered) << "no offer window; stdout: " << program.stdout_text();
  const Buttons at = found_buttons(*offered);
  ASSERT_FALSE(HasFailure());
  click(display, *offered, *at.install_update);
  EXPECT_TRUE(eventually(20s, [&] {
    return program.stdout_text().find("download error: downloaded update checksum did not match") != std::string::npos;
  })) << program.stdout_text();
  ASSERT_TRUE(dialog(program.pid(), 410)) << "the failure stays on screen";
  const fs::path install = dir / "config" / "corvane" / "install";
  EXPECT_FALSE(fs::exists(install / "corvane-linux-x86_64.appimage"));
  EXPECT_FALSE(fs::exists(install / "corvane-linux-x86_64.appimage.part"));

  close_and_end(program);
  // Checked after the program has ended, when it can no longer start anything.
  EXPECT_FALSE(fs::exists(dir / "record.txt")) << "nothing was started";
  fs::remove_all(dir);
}

TEST_F(UpdateFlow, CancelEndsTheDownloadAndRemovesItsFile) {
  const fs::path dir = fresh_folder();
  // A megabyte at 5 KiB a second: the download would run for minutes.
  const std::string large(1 << 20, '#');
  offer(large, large);
  // Takes the place of the route that offer() set for the same path. 1048576 bytes in pieces of
  // 256 are 4096 pieces, at 50 ms each about 205 seconds, so the cancel falls well inside the
  // transfer.
  server.route("GET", "/download/corvane.appimage", Reply::trickle(large, 256, std::chrono::milliseconds(50)));
  Program program(dir, environment(dir));
  ASSERT_TRUE(program.started());
  auto offered = dialog(program.pid(), 580);
  ASSERT_TRUE(offered) << "no offer window; stdout: " << program.stdout_text();
  const Buttons at = found_buttons(*offered);
  ASSERT_TRUE(at.cancel);
  ASSERT_FALSE(HasFailure());
  click(display, *offered, *at.install_update);
  auto progress = dialog(program.pid(), 410);
  ASSERT_TRUE(progress) << "no progress window; stdout: " << program.stdout_text();
  const fs::path part = dir / "config" / "corvane" / "install" / "corvane-linux-x86_64.appimage.part";
  ASSERT_TRUE(eventually(10s, [&] { return fs::exists(part); }));
  // Exactly one connection, the download's, so that the later drop to zero can only mean that this
  // transfer ended.
  ASSERT_EQ(server.open_connections(), 1u);
  click(display, *progress, 1, 1);
  click(display, *progress, *at.cancel);
  EXPECT_TRUE(eventually(5s, [&] { return !dialog_now(program.pid(), 410); })) << "the progress window stays";
  EXPECT_TRUE(eventually(5s, [&] { return server.open_connections() == 0; })) << "the transfer runs on";
  EXPECT_TRUE(eventually(5s, [&] { return !fs::exists(part); })) << "the part file stays";

  close_and_end(program);
  fs::remove_all(dir);
}

}  // namespace
