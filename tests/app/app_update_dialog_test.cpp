/*
 * Follows the update dialog from offer through download, extraction and installation to exit or
 * failure, and then checks how its window is drawn in those states. The tests send messages to the
 * app, run the task that comes back against the fixture's `world`, and read the window actions,
 * the sent messages and the dialog's state. Running a task does not apply its messages, so a test
 * can hold them back, reorder them or deliver them late. The view tests mostly set the dialog's
 * state directly and use a harness to click, measure and read pixels.
 */
#include <gtest/gtest.h>

#include <map>

#include "app_fixture.hpp"
#include "base/log.hpp"
#include "gui/harness.hpp"
#include "src/theme.hpp"

namespace {

using namespace app_test;
using U = corvane::screen::update::Message;
using State = corvane::screen::update::State;
using UpdateError = data::version::update::Error;
namespace cwindow = corvane::window;
namespace fs = std::filesystem;

// The checksum, signature and size are fixed because later tests look for them in the recorded
// calls, as in "sum sig 4096".
data::version::Latest release(std::string version, bool mandatory = false) {
  data::version::Latest latest;
  latest.version = std::move(version);
  latest.notes = "# Notes\n\nFixed things.";
  latest.mandatory = mandatory;
  latest.url = "https://example.invalid/corvane.appimage";
  latest.checksum = "sum";
  latest.signature = "sig";
  latest.size = 4096;
  return latest;
}

Message offered(std::optional<data::version::Latest> latest) {
  return Message{Message::LatestRelease{std::move(latest)}};
}
Message update(U m) { return Message{Message::Update{std::move(m)}}; }
Message close_request(gui::window::Id id) {
  return Message{Message::WindowEvent{id, cwindow::Event{cwindow::Event::CloseRequested{}}}};
}

// Applies every message the outcome holds, in order, and returns what they did.
std::vector<Outcome> apply(App& app, Outcome& out) {
  // Goes one level deep: messages sent by these steps stay in the returned outcomes, and the
  // caller has to apply them to go further. The messages are moved out of `out`, so it must not be
  // applied a second time.
  std::vector<Outcome> done;
  for (auto& m : out.messages) done.push_back(run(app.update(std::move(m))));
  return done;
}

struct UpdateDialog : testing::Test {
  // 0.2.0 is newer than the running version, so the dialog is open on return and the tests may use
  // `update_dialog` without checking. Running the task carries out the opening of the window.
  App offering(bool mandatory = false) {
    App app = f.on_screen(onboarded(false));
    run(app.update(offered(release("0.2.0", mandatory))));
    return app;
  }
  // Offered, then "Install Update" and the download's messages applied up to `Downloaded`.
  App downloading(Outcome* download = nullptr) {
    // The messages the download sent are not applied here. They go to the caller through
    // `download`, or are dropped when it is null, so the dialog is still in `Downloading` on
    // return.
    App app = offering();
    Outcome out = run(app.update(update(U{U::Download{}})));
    if (download) *download = std::move(out);
    return app;
  }
  // Needs an open dialog, as the optional is dereferenced unchecked. The reference is into the app
  // and must not be used once the dialog is gone.
  const State& state(const App& app) { return app.update_dialog->state; }
  Fixture f;
};

// The table takes 0.1.0 as the running version. Versions are compared by semantic versioning
// rules: 0.2.0-beta.1 is newer and is offered although it is a pre-release, while 0.1.0-rc.1 comes
// before 0.1.0 and is not. "0.2" lacks its third number and "v0.2.0" has a letter in front, so
// neither parses, and they end in a warning instead of an offer.
TEST_F(UpdateDialog, OffersOnlyANewerRelease) {
  struct Case {
    std::optional<std::string> version;
    bool offer;
    const char* warning;
  } cases[] = {
      {std::nullopt, false, nullptr},
      {"0.1.0", false, nullptr},
      {"0.1.1", true, nullptr},
      {"0.2.0-beta.1", true, nullptr},
      {"0.1.0-rc.1", false, nullptr},
      {"0.1.0+7", false, nullptr},  // build metadata does not count
      {"0.0.9", false, nullptr},
      {"0.2", false, "failed to parse remote latest version"},
      {"v0.2.0", false, "failed to parse remote latest version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.value_or("none"));
    App app = f.on_screen(onboarded(false));
    std::optional<data::version::Latest> latest;
    if (c.version) latest = release(*c.version);
    // Created before the update, so that it is in place when the warning is logged.
    base::log::Capture capture;
    const Outcome out = run(app.update(offered(latest)));
    // The release is stored in every case, even when it is too old or its version cannot be
    // parsed. Only the dialog depends on the comparison.
    EXPECT_EQ(app.latest_release, latest);
    EXPECT_EQ(app.update_dialog.has_value(), c.offer);
    EXPECT_EQ(out.actions.size(), c.offer ? 1u : 0u);
    if (c.warning) {
      EXPECT_TRUE(capture.contains(base::log::Level::warn, "data::version", c.warning));
    }
    if (c.offer) {
      EXPECT_EQ(out.actions.front(), "open " + id_text(app.update_dialog->window_id));
      EXPECT_TRUE(state(app).is<State::Available>());
      EXPECT_FALSE(app.update_dialog->markdown.empty()) << "the notes are parsed once, here";
    }
  }
}

// A mandatory release changes one setting, `closable`. Closing this window must not end the
// program, hence `exit_on_close_request` is off in both cases.
TEST_F(UpdateDialog, TheWindowsSettings) {
  for (bool mandatory : {false, true}) {
    App app = f.on_screen(onboarded(false));
    const Outcome out = run(app.update(offered(release("0.2.0", mandatory))));
    ASSERT_TRUE(out.opened);
    EXPECT_EQ(out.opened->size, (gui::Size{580, 400}));
    EXPECT_FALSE(out.opened->resizable);
    EXPECT_TRUE(out.opened->minimizable);
    EXPECT_EQ(out.opened->closable, !mandatory);
    EXPECT_FALSE(out.opened->exit_on_close_request);
    EXPECT_TRUE(std::holds_alternative<gui::window::Centered>(out.opened->position));
    EXPECT_EQ(app.title(app.update_dialog->window_id), "Corvane");
  }
}

TEST_F(UpdateDialog, DownloadSwitchesWindowsThenDownloadsOnce) {
  // Three progress items plus the final `Downloaded` make the four messages counted further down.
  f.world->download_items = {data::version::update::Total{300}, data::version::update::Downloaded{100},
                             data::version::update::Downloaded{300}};
  App app = offering();
  const gui::window::Id offer = app.update_dialog->window_id;
  Outcome out = run(app.update(update(U{U::Download{}})));
  const gui::window::Id progress = app.update_dialog->window_id;
  EXPECT_NE(progress, offer);
  // The offer's window is closed and a smaller one opened in its place, in that order, while the
  // dialog itself lives on under the new id.
  EXPECT_EQ(out.actions, (std::vector<std::string>{"close " + id_text(offer), "open " + id_text(progress)}));
  ASSERT_TRUE(out.opened);
  EXPECT_EQ(out.opened->size, (gui::Size{410, 155}));
  EXPECT_FALSE(out.opened->closable);
  EXPECT_EQ(app.title(progress), "Corvane");
  EXPECT_EQ(f.world->update_calls, std::vector<std::string>{"download https://example.invalid/corvane.appimage sum sig 4096"})
      << "the release's size bounds the download";
  // The download has run by now, but its messages are still in `out`, so the state shows 0 of 0.
  const auto* downloading = std::get_if<State::Downloading>(&state(app).value);
  ASSERT_TRUE(downloading);
  EXPECT_EQ(downloading->downloaded, 0u);
  EXPECT_EQ(downloading->total, 0u);

  EXPECT_TRUE(run(app.update(update(U{U::Download{}}))).none) << "a double click starts one download";
  ASSERT_EQ(out.messages.size(), 4u);
  // Held back so that the state stays `Downloading` after the progress messages, which leaves room
  // to send a stray extract message first.
  Message downloaded = std::move(out.messages.back());
  out.messages.pop_back();
  apply(app, out);
  // Looked up again because applying messages may have replaced the state the old pointer referred
  // to.
  downloading = std::get_if<State::Downloading>(&state(app).value);
  EXPECT_EQ(downloading->downloaded, 300u);
  EXPECT_EQ(downloading->total, 300u);

  run(app.update(update(U{U::ExtractProgress{50}})));
  EXPECT_TRUE(state(app).is<State::Downloading>()) << "extract progress while downloading changes nothing";
  Outcome extract = run(app.update(std::move(downloaded)));
  EXPECT_TRUE(state(app).is<State::Extracting>());
  EXPECT_EQ(f.world->update_calls.back(), "extract /tmp/corvane-test.appimage");
  // Progress that comes in after the download has ended must not take the dialog back to
  // `Downloading`.
  run(app.update(update(U{U::DownloadProgress{data::version::update::Downloaded{5}}})));
  ASSERT_TRUE(state(app).is<State::Extracting>());
  apply(app, extract);
  ASSERT_TRUE(state(app).is<State::Ready>());
  EXPECT_EQ(std::get<State::Ready>(state(app).value).installer, fs::path("/tmp/corvane-test.appimage"));

  EXPECT_TRUE(run(app.update(update(U{U::Cancel{}}))).none) << "no cancel once downloaded";
  // The path in the message differs from the one in the `Ready` state on purpose. The recorded
  // call shows that the state's path is the one installed.
  Outcome install = run(app.update(update(U{U::Install{"/elsewhere"}})));
  EXPECT_TRUE(state(app).is<State::Installing>());
  EXPECT_EQ(f.world->update_calls.back(), "install /tmp/corvane-test.appimage sum sig")
      << "the verified file, checked again with the offer's checksum and signature";
  EXPECT_TRUE(run(app.update(update(U{U::Install{"/tmp/corvane-test.appimage"}}))).none)
      << "a second click starts no second installer";
  EXPECT_TRUE(run(app.update(update(U{U::Cancel{}}))).none);
  // The installer's start is reported by a single message, and the app exits when that message is
  // applied, not when Install is clicked.
  ASSERT_EQ(install.messages.size(), 1u);
  EXPECT_EQ(run(app.update(std::move(install.messages.front()))).actions, std::vector<std::string>{"exit"});
}

// Lets one step fail per case. The install result is an error in all three, which does no harm to
// the first two because their flow stops before it gets there.
TEST_F(UpdateDialog, FailuresNameTheirStep) {
  const UpdateError checksum = UpdateError::of(UpdateError::Kind::ChecksumMismatch);
  const UpdateError missing = UpdateError::io("installer not found");
  const UpdateError start = UpdateError::task("failed to start installer");
  struct Case {
    const char* title;
    const char* log;
    std::string message;
  } cases[] = {
      {"Download Error", "download error: downloaded update checksum did not match", checksum.text()},
      {"Extract Error", "extract error: I/O error: installer not found", missing.text()},
      {"Install Error", "install and relaunch failed", start.text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The arms of the conditional have no common type of their own. Naming the result type in the
    // first lets the path in the second convert to it.
    f.world->download_result = std::string(c.title) == "Download Error"
                                   ? decltype(f.world->download_result)(base::unexpected(checksum))
                                   : fs::path("/tmp/corvane-test.appimage");
    f.world->extract_result = std::string(c.title) == "Extract Error"
                                  ? decltype(f.world->extract_result)(base::unexpected(missing))
                                  : fs::path("/tmp/corvane-test.appimage");
    f.world->install_result = base::unexpected(start);
    Outcome out;
    App app = downloading(&out);
    // Starts after the download has run but before its messages are applied, so the test also
    // shows that a failure is logged when its message reaches the app.
    base::log::Capture capture;
    // Runs each step's messages until the flow stops.
    for (int step = 0; step < 4 && !state(app).is<State::Failed>(); ++step) {
      std::vector<Outcome> next = apply(app, out);
      // The old messages were moved from, so the outcome starts empty before the next ones are
      // gathered.
      out = Outcome{};
      for (auto& o : next)
        for (auto& m : o.messages) out.messages.push_back(std::move(m));
      // An empty path is enough, as the installer is taken from the `Ready` state.
      if (state(app).is<State::Ready>()) out = run(app.update(update(U{U::Install{{}}})));
    }
    ASSERT_TRUE(state(app).is<State::Failed>());
    const auto& failed = std::get<State::Failed>(state(app).value);
    EXPECT_EQ(failed.title, c.title);
    EXPECT_EQ(failed.message, c.message);
    EXPECT_TRUE(capture.contains(base::log::Level::error, "corvane::update", c.log));
    const gui::window::Id window = app.update_dialog->window_id;
    EXPECT_EQ(run(app.update(update(U{U::Cancel{}}))).actions, std::vector<std::string>{"close " + id_text(window)});
    EXPECT_FALSE(app.update_dialog);
  }
}

// Every block starts with a fresh app, since most of them end with the dialog gone. Cancel works
// for an offer and during a download but not during extraction, while Close is for an offer that
// is not mandatory.
TEST_F(UpdateDialog, CancelAndCloseInEachState) {
  {
    App app = offering();
    const auto window = app.update_dialog->window_id;
    EXPECT_EQ(run(app.update(update(U{U::Close{}}))).actions, std::vector<std::string>{"close " + id_text(window)});
    EXPECT_FALSE(app.update_dialog);
    EXPECT_TRUE(run(app.update(update(U{U::Download{}}))).none) << "nothing brings the dialog back";
  }
  {
    App app = offering();
    run(app.update(update(U{U::Cancel{}})));
    EXPECT_FALSE(app.update_dialog);
  }
  {
    Outcome out;
    App app = downloading(&out);
    const auto window = app.update_dialog->window_id;
    EXPECT_EQ(run(app.update(update(U{U::Cancel{}}))).actions, std::vector<std::string>{"close " + id_text(window)});
    EXPECT_FALSE(app.update_dialog);
    // The download ran to its end before Cancel, so its messages exist and arrive with no dialog
    // to receive them. They must neither start an extraction nor bring the dialog back.
    for (auto& late : apply(app, out)) EXPECT_TRUE(late.none) << "late download messages are dropped";
    EXPECT_FALSE(app.update_dialog);
  }
  {
    // The download belongs to the dialog: once Cancel drops the dialog, the download, run
    // afterwards, sends nothing.
    f.world->download_items = {data::version::update::Total{300}};
    App app = offering();
    // Kept without running it, so that Cancel comes first. The progress message in between is sent
    // by hand to show that the download counts as under way.
    gui::Task<Message> download = app.update(update(U{U::Download{}})).task;
    run(app.update(update(U{U::DownloadProgress{data::version::update::Total{300}}})));
    run(app.update(update(U{U::Cancel{}})));
    EXPECT_TRUE(run(std::move(download)).messages.empty());
  }
  {
    App app = downloading();
    // Sent by hand in place of the download's own message. The extraction runs, but its messages
    // are dropped, which leaves the dialog in `Extracting`.
    run(app.update(update(U{U::Downloaded{fs::path("/tmp/x")}})));
    ASSERT_TRUE(state(app).is<State::Extracting>());
    EXPECT_TRUE(run(app.update(update(U{U::Cancel{}}))).none);
    EXPECT_TRUE(run(app.update(update(U{U::Close{}}))).none) << "Remind Me Later belongs to the offer";
    EXPECT_TRUE(app.update_dialog);
  }
  {
    App app = offering(true);
    EXPECT_TRUE(run(app.update(update(U{U::Close{}}))).none) << "a mandatory offer cannot be dismissed";
    EXPECT_TRUE(app.update_dialog);
  }
}

// A close request can come from outside the dialog's own buttons, so it has to respect the same
// rules: it dismisses an offer, leaves a mandatory one open, and aborts a running download.
TEST_F(UpdateDialog, CloseRequestsEndTheDialogLikeItsButtons) {
  {
    App app = offering();
    const auto window = app.update_dialog->window_id;
    EXPECT_EQ(run(app.update(close_request(window))).actions, std::vector<std::string>{"close " + id_text(window)});
    EXPECT_FALSE(app.update_dialog);
  }
  {
    App app = offering(true);
    EXPECT_TRUE(run(app.update(close_request(app.update_dialog->window_id))).actions.empty());
    EXPECT_TRUE(app.update_dialog) << "a mandatory offer ignores the request";
  }
  {
    App app = offering();
    // The task is run only after the window has closed, to show that a download started late sends
    // nothing.
    gui::Task<Message> download = app.update(update(U{U::Download{}})).task;
    const auto window = app.update_dialog->window_id;
    EXPECT_EQ(run(app.update(close_request(window))).actions, std::vector<std::string>{"close " + id_text(window)});
    EXPECT_TRUE(run(std::move(download)).messages.empty()) << "like Cancel, the download is aborted";
    EXPECT_FALSE(app.update_dialog);
  }
}

// A click on a link in the notes leaves one log line with the address. It gives no task and does
// not change the state.
TEST_F(UpdateDialog, LinksOpenNothing) {
  App app = offering();
  base::log::Capture capture;
  const Outcome out = run(app.update(update(U{U::LinkClicked{"https://example.invalid/x"}})));
  EXPECT_TRUE(out.none);
  EXPECT_TRUE(capture.contains("link clicked in markdown uri=\"https://example.invalid/x\""));
  EXPECT_TRUE(state(app).is<State::Available>());
}

TEST_F(UpdateDialog, WithoutADialogEveryMessageIsDropped) {
  App app = f.on_screen(onboarded(false));
  // `Installed` matters most here: with a dialog open it makes the app exit, and without one it
  // must do nothing.
  for (U m : {U{U::Download{}}, U{U::Cancel{}}, U{U::Close{}}, U{U::Install{"/x"}}, U{U::Installed{}}}) {
    EXPECT_TRUE(run(app.update(update(std::move(m)))).none);
  }
  EXPECT_FALSE(app.update_dialog);
}

// The dialog's window through the harness, per state.
class UpdateDialogView : public UpdateDialog {
 protected:
  // Presses the button labelled `label`; the counts are of the dialog's column and footer.
  std::vector<U> click_footer(const corvane::screen::update::Dialog& dialog, std::string_view label) {
    // Each call builds its own harness, so no click or pointer position carries over to the next.
    // The click's messages are returned and not applied, so the dialog keeps the state the test
    // gave it.
    gui::Harness<U> h({580, 400}, corvane::theme::app_theme());
    h.show(dialog.view());
    // The root's first child is the column and the column's last child is the footer. A change to
    // that nesting in the view breaks the counts here and the indexes used further down.
    const gui::Node& column = h.node().children.at(0);
    const gui::Node& footer = column.children.back();
    EXPECT_TRUE(h.click_text(label)) << label;
    footer_children = footer.children.size();
    column_children = column.children.size();
    return h.take_messages();
  }
  std::size_t footer_children = 0, column_children = 0;
};

TEST_F(UpdateDialogView, EachStatesFooter) {
  load_fonts();
  App app = offering();
  // A reference into the app: the tests below write the state through it and skip the message
  // flow, so that every footer can be reached directly.
  corvane::screen::update::Dialog& dialog = *app.update_dialog;
  auto later = click_footer(dialog, "Remind Me Later");
  EXPECT_EQ(column_children, 3u) << "header, notes, footer";
  EXPECT_EQ(footer_children, 3u);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<U::Close>(later[0].value));
  auto install = click_footer(dialog, "Install Update");
  ASSERT_EQ(install.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<U::Download>(install[0].value));

  dialog.latest.mandatory = true;
  auto only = click_footer(dialog, "Install Update");
  EXPECT_EQ(footer_children, 2u) << "no Remind Me Later";
  EXPECT_TRUE(std::holds_alternative<U::Download>(only.at(0).value));

  // Two awkward pairs: a total that is still 0, and 1048576 bytes received of a stated 1000. The
  // view must cope with both and keep its Cancel button.
  for (auto [downloaded, total] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {1048576, 1000}}) {
    dialog.state.value = State::Downloading{{}, downloaded, total};
    auto cancel = click_footer(dialog, "Cancel");
    EXPECT_EQ(column_children, 2u) << "no notes while downloading";
    EXPECT_EQ(footer_children, 4u) << "space, counts, space, Cancel";
    EXPECT_TRUE(std::holds_alternative<U::Cancel>(cancel.at(0).value));
  }

  dialog.state.value = State::Extracting{40};
  // The click still finds the label, since `click_footer` expects that too. What shows that the
  // button is disabled is that no message comes back.
  EXPECT_TRUE(click_footer(dialog, "Cancel").empty()) << "Cancel is disabled while extracting";
  dialog.state.value = State::Ready{"/tmp/i"};
  auto relaunch = click_footer(dialog, "Install and Relaunch");
  ASSERT_EQ(relaunch.size(), 1u);
  // The view puts the state's own path into the message.
  EXPECT_EQ(std::get<U::Install>(relaunch[0].value).installer, fs::path("/tmp/i"));
  dialog.state.value = State::Installing{"/tmp/i"};
  EXPECT_TRUE(click_footer(dialog, "Install and Relaunch").empty()) << "disabled while the installer starts";
  dialog.state.value = State::Failed{"Download Error", ""};
  EXPECT_TRUE(std::holds_alternative<U::Cancel>(click_footer(dialog, "Cancel").at(0).value));
}

// The brightest red channel inside the Cancel button's face, drawn in the 410 x 155 window.
float brightest_in_last_button(const corvane::screen::update::Dialog& dialog) {
  gui::Harness<U> h({410, 155}, corvane::theme::app_theme());
  h.show(dialog.view());
  // Moves the pointer to the corner, so that a hover effect does not change the button's colour.
  h.move_to({0, 0});
  h.draw();
  const auto cancel = h.find("Cancel");
  EXPECT_TRUE(cancel && cancel->backing);
  const gui::Rectangle button = cancel ? cancel->backing.value_or(gui::Rectangle{}) : gui::Rectangle{};
  float brightest = 0;
  // Stays three pixels inside the edges to leave the border out. A button at y 100 with height 30
  // is read from row 103 to row 126. If Cancel is not found the rectangle is empty, the loops do
  // not run and the result is 0.
  for (int y = int(button.y) + 3; y < int(button.y + button.height) - 3; ++y)
    for (int x = int(button.x) + 3; x < int(button.x + button.width) - 3; ++x)
      brightest = std::max(brightest, h.renderer().pixel(x, y).r);
  return brightest;
}

TEST_F(UpdateDialogView, TheDisabledCancelIsFaded) {
  load_fonts();
  App app = offering();
  corvane::screen::update::Dialog& dialog = *app.update_dialog;
  // `Failed` has an enabled Cancel and `Extracting` a disabled one. The label and window size are
  // the same, so the difference in brightness comes from the fading.
  dialog.state.value = State::Failed{"Download Error", "x"};
  const float enabled = brightest_in_last_button(dialog);
  dialog.state.value = State::Extracting{40};
  const float disabled = brightest_in_last_button(dialog);
  EXPECT_GT(enabled, 0.9f);
  EXPECT_LT(disabled, 0.4f) << "white text at alpha 0.2 over the dark button";
}

TEST_F(UpdateDialogView, NotesRenderHeadingsCodeLinksAndLongListsInAScrollingBox) {
  load_fonts();
  std::string notes = "# One\n## Two\n### Three\n#### Four\n##### Five\n###### Six\n\nSome `inline code` and a "
                      "[link](https://example.invalid/notes).\n\n```\nint main() {}\n```\n\n<b>raw</b> <img "
                      "src=\"https://example.invalid/x.png\">\n\n";
  // Sixty items make the notes far taller than the 400 high window, so the box has to scroll
  // instead of pushing the footer out.
  for (int i = 0; i < 60; ++i) notes += "- item " + std::to_string(i) + "\n";
  App app = f.on_screen(onboarded(false));
  auto latest = release("0.2.0");
  latest.notes = notes;
  run(app.update(offered(latest)));
  const corvane::screen::update::Dialog& dialog = *app.update_dialog;
  gui::Harness<U> h({580, 400}, corvane::theme::app_theme());
  h.show(dialog.view());
  // The column's children are the header, the notes box and the footer, at 0, 1 and 2.
  const gui::Node& column = h.node().children.at(0);
  const gui::Node& box = column.children.at(1);
  EXPECT_LE(column.children.at(2).bounds.y + column.children.at(2).bounds.height, 400) << "the footer stays in view";
  EXPECT_LT(box.bounds.height, 400);
  EXPECT_FALSE(h.png().empty());
  // The raw HTML is text, not a picture or markup.
  bool raw_text = false;
  // Looks through the spans of the parsed paragraphs for the tag's opening characters, which are
  // there only if the parser kept the HTML as plain text.
  for (const auto& item : dialog.markdown)
    if (const auto* p = std::get_if<gui::markdown::Paragraph>(&item.value))
      for (const auto& span : p->spans) raw_text = raw_text || span.text.find("<img") != std::string::npos;
  EXPECT_TRUE(raw_text);
}

// List items whose text wraps at the window's width are as high as their lines: each item
// starts below the last line of the one before, and the last item's lines all show once the
// box is scrolled to its end.
TEST_F(UpdateDialogView, WrappedListItemsTakeTheirLinesHeight) {
  load_fonts();
  // Item i is the words "w<i>_0" to "w<i>_19": two lines at the dialog's width.
  constexpr int ITEMS = 12, WORDS = 20;
  // A one-line item, there to give the height of a single line that the wrapped items are measured
  // against.
  std::string notes = "- Short\n";
  for (int i = 0; i < ITEMS; ++i) {
    notes += "-";
    for (int k = 0; k < WORDS; ++k) notes += " w" + std::to_string(i) + "_" + std::to_string(k);
    notes += "\n";
  }
  App app = f.on_screen(onboarded(false));
  auto latest = release("0.2.0");
  latest.notes = notes;
  run(app.update(offered(latest)));
  gui::Harness<U> h({580, 400}, corvane::theme::app_theme());
  h.show(app.update_dialog->view());
  const gui::Rectangle box = h.node().children.at(0).children.at(1).bounds;
  const auto short_item = h.find("Short");
  ASSERT_TRUE(short_item);
  const float line = short_item->bounds.height;

  // The top and bottom of what each item shows, from the item its first word names.
  const auto extents = [&] {
    // Maps an item's number to its top and bottom, in order of item. `stoi` stops at the
    // underscore, so "w3_12" counts towards item 3. Other text that starts with a lower-case w
    // would need a digit next, or `stoi` throws.
    std::map<int, std::pair<float, float>> out;
    for (const gui::ShownText& t : h.texts()) {
      if (!t.content.starts_with("w")) continue;
      const int item = std::stoi(t.content.substr(1));
      // The first piece of text sets both edges and later pieces widen them. `try_emplace` leaves
      // an existing entry as it is.
      auto [at, inserted] = out.try_emplace(item, t.bounds.y, t.bounds.y + t.bounds.height);
      at->second.first = std::min(at->second.first, t.bounds.y);
      at->second.second = std::max(at->second.second, t.bounds.y + t.bounds.height);
    }
    return out;
  };
  const auto top = extents();
  int whole = 0;
  for (const auto& [item, extent] : top) {
    // An item this close to the bottom may be partly hidden, and its height would then say
    // nothing. Since the map is ordered, all items after it are lower still and can be skipped
    // too.
    if (extent.second >= box.y + box.height - 16) break;  // reaches the box's edge
    ++whole;
    // One line gives a ratio of 1 and two lines about 2, so 1.5 tells them apart whatever the
    // font's exact spacing.
    EXPECT_GT(extent.second - extent.first, 1.5f * line) << "item " << item << " wraps to a second line";
    if (top.contains(item + 1)) {
      EXPECT_GE(top.at(item + 1).first, extent.second + 3) << "item " << item + 1;
    }
  }
  // Without this the loop could stop at its first item and the test would pass having measured
  // nothing.
  EXPECT_GE(whole, 2);

  // The pointer has to be over the box for the wheel to scroll it. Twenty steps of -10 should
  // reach the end, and the assertion below fails if they do not.
  h.move_to(box.center());
  for (int i = 0; i < 20; ++i) h.scroll(-10);
  const auto end = extents();
  ASSERT_TRUE(end.contains(ITEMS - 1)) << "the last item does not show at the end of the scroll";
  // These are the item's top and bottom edges. The bottom must lie inside the box, or the last
  // line could not be read even when fully scrolled.
  const auto [first, last] = end.at(ITEMS - 1);
  EXPECT_GT(last - first, 1.5f * line) << "its second line is cut off";
  EXPECT_LE(last, box.y + box.height);
}

}  // namespace
