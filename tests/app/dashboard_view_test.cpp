/*
 * Draws the dashboard screen in its live and replay modes and checks what is seen and what
 * pressing it sends. Plain content checks build a board without running its work, set its status
 * or race state by hand, and read the texts from a draw log. Layout checks compare rectangles at
 * several window sizes, some through a harness that reports just the part of a text in sight. The
 * later tests put a board inside the whole application, so that a press can be followed through
 * the view's message and the application's update to a window action. Views are snapshots: after a
 * change of state a new one has to be built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "gui/harness.hpp"
#include "draw_log.hpp"
#include "recorder.hpp"
#include "src/screen/dashboard/header.hpp"
#include "src/screen/dashboard/view.hpp"

namespace {

using namespace app_test;
namespace dashboard = corvane::screen::dashboard;
using dashboard::ViewMessage;
using base::time::Duration;
using base::time::UtcDateTime;
using nlohmann::json;

const gui::Color RED = gui::Color::rgb8(0xFF, 0x52, 0x52);
const gui::Color GREEN = gui::Color::rgb8(0x19, 0xC3, 0x32);

// Keeps the first half of the returned pair and drops the second, so the board stays as built
// until a test sets its state. The live board has a delay of 5 seconds, which the clock and header
// tests count on.
std::unique_ptr<dashboard::Dashboard> board(bool live) {
  return live ? dashboard::Dashboard::live(quiet_sources(), std::nullopt, 5, 15).first
              : dashboard::Dashboard::replay(quiet_sources(), "2024/x/y/").first;
}

// Draws the board anew on each call, so a test can change the state and call it again to see the
// result.
std::vector<std::string> shown(const dashboard::Dashboard& d) {
  load_fonts();
  return Drawn<ViewMessage>(dashboard::screen(d, {})).log().contents();
}

// Matches a whole text, not a part of one: "Replay" is not found in "Replay failed".
bool has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(DashboardView, OverlaysByModeAndStatus) {
  struct Case {
    bool live;
    dashboard::DashboardStatus status;
    std::vector<std::string> lines;  // the overlay's texts; empty when none covers the body
    bool retry;
  };
  // A running replay has no overlay, while a running live board without data still says it is
  // buffering. Retry follows the first flag of Failed, whatever the mode. An empty reason still
  // leaves the heading in place.
  const std::vector<Case> cases = {
      {true, dashboard::Loading{}, {"Connecting", "Please wait."}, false},
      {true, dashboard::Running{}, {"Buffering", "Please wait or lower your delay."}, false},
      {true, dashboard::Failed{"Failed to connect to live timing. Retrying in 10s.", true, true},
       {"Connection failed", "Failed to connect to live timing. Retrying in 10s."}, true},
      {true, dashboard::Failed{"", false, false}, {"Connection failed", ""}, false},
      {false, dashboard::Loading{40}, {"Loading"}, false},
      {false, dashboard::Failed{"Failed to load the replay.", true, false}, {"Replay failed", "Failed to load the replay."}, true},
      {false, dashboard::Failed{"Failed to load the replay.", false, false}, {"Replay failed", "Failed to load the replay."}, false},
      {false, dashboard::Running{}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.live) + "/" + std::to_string(c.status.index()));
    auto d = board(c.live);
    d->status = c.status;
    const auto texts = shown(*d);
    for (const auto& line : c.lines) EXPECT_TRUE(has(texts, line)) << line;
    EXPECT_EQ(has(texts, "Retry"), c.retry);
    for (const char* other : {"Connecting", "Buffering", "Connection failed", "Loading", "Replay failed"}) {
      // The emptiness test must come first, since front() on an empty vector is undefined. A case
      // without lines thus requires all five headings to be absent.
      if (c.lines.empty() || c.lines.front() != other) {
        EXPECT_FALSE(has(texts, other)) << other;
      }
    }
  }
}

TEST(DashboardView, RetryPublishesReconnectOrReload) {
  load_fonts();
  for (bool live : {true, false}) {
    auto d = board(live);
    d->status = dashboard::Failed{"x", true, false};
    Shown<ViewMessage> view(dashboard::screen(*d, {}), {1280, 800}, corvane::theme::app_theme());
    const auto messages = view.press("Retry");
    ASSERT_EQ(messages.size(), 1u);
    // The index is the place of the alternative in the message variant, so reordering the
    // variant's types breaks this check.
    EXPECT_EQ(messages[0].value.index(), live ? 0u : 1u) << "Reconnect or ReloadReplay";
  }
}

TEST(DashboardView, HeaderTitleBadgeLapsAndTrackStatus) {
  auto d = board(true);
  d->status = dashboard::Running{};
  auto texts = shown(*d);
  // Until session data arrives the title is a plain "Dashboard". The title, dot and badge are read
  // by drawing order, so a new text placed before them shifts these indices.
  EXPECT_EQ(texts.at(0), "Dashboard");
  EXPECT_EQ(texts.at(1), "●");
  EXPECT_EQ(texts.at(2), "Delayed") << "a delay of 5 s";
  EXPECT_TRUE(has(texts, "5")) << "the delay field";

  // The header takes its title, lap count and flag from this state, and status "5" must show as a
  // red flag.
  d->race_state.set_initial(json::parse(R"({
    "SessionInfo": {"StartDate": "2024-07-05T12:30:00", "EndDate": "2024-07-05T13:30:00", "Type": "Race",
                    "Meeting": {"Name": "British Grand Prix", "Circuit": {"Key": 2, "ShortName": "Silverstone"}}},
    "LapCount": {"CurrentLap": 3, "TotalLaps": 52},
    "TrackStatus": {"Status": "5"}})"));
  load_fonts();
  // Uses the log itself, not just its contents, because weights, colours and rectangles are
  // checked too.
  Drawn<ViewMessage> drawn(dashboard::screen(*d, {}));
  texts = drawn.log().contents();
  EXPECT_EQ(texts.at(0), "British Grand Prix - Race");
  const auto laps = drawn.log().find("3 / 52");
  ASSERT_EQ(laps.size(), 1u);
  EXPECT_EQ(laps[0].weight, gui::Weight::Bold);
  ASSERT_TRUE(has(texts, "Red Flag"));
  bool red_bar = false;
  // The flag's bar is found by size and colour, 40 by 10 in red. Its label alone would not prove
  // that it was drawn.
  for (const auto& q : drawn.log().quads) red_bar |= q.bounds.width == 40 && q.bounds.height == 10 && q.color == RED;
  EXPECT_TRUE(red_bar);
  EXPECT_EQ(drawn.log().find("●").at(0).color, GREEN) << "running";
}

// The session half of the title is home's label: the archive types a sprint "Race" (as the
// real 2023 Azerbaijan sprint's SessionInfo does) and its shootout "Qualifying".
TEST(DashboardView, TitleLabelsTheSessionAsHomeDoes) {
  struct Case {
    const char* type;
    const char* name;
    json number;
    const char* title;
  };
  // The first and third cases share the type "Race" and differ by name alone, so the type cannot
  // decide the label. "Sprint Shootout" is also renamed, to "Sprint Qualifying".
  const Case cases[] = {
      {"Race", "Sprint", -1, "Azerbaijan Grand Prix - Sprint"},
      {"Qualifying", "Sprint Shootout", -1, "Azerbaijan Grand Prix - Sprint Qualifying"},
      {"Race", "Race", -1, "Azerbaijan Grand Prix - Race"},
      {"Practice", "Practice 2", 2, "Azerbaijan Grand Prix - Practice 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto d = board(false);
    d->status = dashboard::Running{};
    json info = json::parse(R"({"StartDate": "2023-04-29T17:30:00", "EndDate": "2023-04-29T18:00:00",
      "Meeting": {"Name": "Azerbaijan Grand Prix", "Circuit": {"Key": 144, "ShortName": "Baku"}}})");
    info["Type"] = c.type;
    info["Name"] = c.name;
    info["Number"] = c.number;
    d->race_state.set_initial(json{{"SessionInfo", info}});
    EXPECT_EQ(shown(*d).at(0), c.title);
  }
}

const gui::Color CARD = gui::Color::rgb8(0x1E, 0x1E, 0x1E);

// The dashboard at a window size as the harness sees it: each text cut to the part in sight.
struct AtSize {
  gui::Harness<ViewMessage> h;
  AtSize(const dashboard::Dashboard& d, gui::Size size) : h(size, corvane::theme::app_theme()) {
    load_fonts();
    // The height limit for a long message in LongTextsAreCutAtTheirBounds is worked out from this
    // text size of 14.
    h.renderer().set_default({}, 14);
    h.show(dashboard::screen(d, {}));
  }
  // A text that is not in sight fails the test and yields an empty rectangle, so the caller's
  // remaining comparisons still run.
  gui::Rectangle at(const std::string& text) {
    const auto t = h.find(text);
    EXPECT_TRUE(t) << text;
    return t ? t->bounds : gui::Rectangle{};
  }
};

// A replay that plays, with the header's every part: title, laps, clock and a red flag.
std::unique_ptr<dashboard::Dashboard> full_header(const std::string& meeting, const json& more = json::object()) {
  auto d = board(false);
  d->status = dashboard::Running{};
  json initial = json::parse(R"({
    "SessionInfo": {"StartDate": "2024-07-05T12:30:00", "EndDate": "2024-07-05T13:30:00", "Type": "Race",
                    "Meeting": {"Name": "", "Circuit": {"Key": 2, "ShortName": "Silverstone"}}},
    "LapCount": {"CurrentLap": 3, "TotalLaps": 52},
    "ExtrapolatedClock": {"Utc": "2024-07-05T12:00:00Z", "Remaining": "01:10:00", "Extrapolating": false},
    "TrackStatus": {"Status": "5"}})");
  // Put in after parsing, so a name of any length or content needs no JSON escaping.
  initial["SessionInfo"]["Meeting"]["Name"] = meeting;
  // Replaces whole top-level entries and does not merge inside them: a "SessionInfo" in `more`
  // would discard the meeting name set above.
  initial.update(more);
  d->race_state.set_initial(initial);
  return d;
}

// Returns the same static vector on each call, so begin() and end() taken from two separate calls
// belong together. The list has the pause icon, not play, and so fits a replay that is running.
const std::vector<std::string>& control_icons() {
  static const std::vector<std::string> icons = {icon_text("rewind-solid"), icon_text("pause-solid"),
                                                 icon_text("forward-solid"), icon_text("multi-mac-os-window"),
                                                 icon_text("arrow-down-tag")};
  return icons;
}

// Children of fixed width are laid out at their width: what does not fit the window is cut at
// its edge, never squeezed into the room left.
TEST(DashboardView, PanelsKeepTheirWidthsAtTheDefaultSize) {
  load_fonts();
  auto d = board(false);
  d->status = dashboard::Running{};
  {
    SCOPED_TRACE("the tower's placeholders");
    // The log keeps a rectangle's full size even where it passes the window's edge, which is how
    // cards 1216 wide can be counted in a window of 1024.
    Drawn<ViewMessage> drawn(dashboard::screen(*d, {}), {1024, 668});
    std::size_t placeholders = 0;
    for (const auto& q : drawn.log().quads) placeholders += q.color == CARD && q.bounds.width == 1216;
    EXPECT_EQ(placeholders, 20u);
    // The panels beside them lie past the window's edge, whole; no part of them is squeezed in.
    EXPECT_TRUE(drawn.log().find("Weather").empty());
    EXPECT_TRUE(drawn.log().find("Race Control").empty());
  }
  // With two real rows in place of the placeholders the tower is narrower, and the weather panel
  // now begins inside the window.
  d->race_state.set_initial(json::parse(R"({
    "DriverList": {"1": {"Tla": "VER", "TeamColour": "3671C6"}, "44": {"Tla": "HAM", "TeamColour": "6CD3BF"}},
    "TimingData": {"Lines": {"1": {"Position": "1", "Sectors": [{}, {}, {}]}, "44": {"Position": "2", "Sectors": [{}, {}, {}]}}},
    "WeatherData": {"AirTemp": "16.8", "Humidity": "67.0", "Pressure": "1003.5", "Rainfall": "0", "TrackTemp": "27.7",
                    "WindDirection": "225", "WindSpeed": "2.1"}})"));
  SCOPED_TRACE("a tower of two drivers");
  Drawn<ViewMessage> drawn(dashboard::screen(*d, {}), {1024, 668});
  ASSERT_FALSE(drawn.log().find("VER").empty());
  const auto weather = drawn.log().find("Weather");
  ASSERT_EQ(weather.size(), 1u);
  // No text names the card itself, so it is found by place: a card-coloured rectangle starting 5
  // left of the "Weather" heading and lying below it.
  const auto card = std::find_if(drawn.log().quads.begin(), drawn.log().quads.end(), [&](const DrawnQuad& q) {
    return q.color == CARD && q.bounds.x == weather[0].bounds.x - 5 && q.bounds.y > weather[0].bounds.y;
  });
  ASSERT_NE(card, drawn.log().quads.end());
  EXPECT_EQ(card->bounds.width, 516) << "a row 500 wide with padding 8";
  EXPECT_LT(card->bounds.x, 1024);
  std::size_t race_control_cards = 0;
  // 300 plus 8 of padding on both sides. The comparison adds 1 for a match and 0 otherwise.
  for (const auto& q : drawn.log().quads) race_control_cards += q.color == CARD && q.bounds.width == 316;
  EXPECT_EQ(race_control_cards, 8u) << "the race-control placeholders, 300 wide";
}

// At the smallest window the controls keep their place at the right edge, whole; the left of
// the header is cut where they begin and nothing of it shows under them.
TEST(DashboardView, HeaderControlsKeepTheirPlaceAtTheMinimumSize) {
  const auto d = full_header("British Grand Prix");
  AtSize wide(*d, {1024, 668});
  AtSize least(*d, {426, 240});
  // Starts at the window's width and falls to the left edge of the leftmost control, which is the
  // limit for the other header texts.
  float first_control = 426;
  for (const auto& icon : control_icons()) {
    const gui::Rectangle w = wide.at(icon), l = least.at(icon);
    // The windows differ by 1024 - 426 = 598, so a control at x = 900 in the wide one has to stand
    // at 302 in the small one.
    EXPECT_FLOAT_EQ(l.x, w.x - (1024 - 426)) << "as far from the right edge";
    EXPECT_FLOAT_EQ(l.width, w.width) << "whole";
    first_control = std::min(first_control, l.x);
  }
  // These bounds are already cut to the visible part, so a right edge within the limit means that
  // nothing shows beneath the controls.
  for (const auto& t : least.h.texts()) {
    if (std::find(control_icons().begin(), control_icons().end(), t.content) != control_icons().end()) continue;
    if (t.bounds.y > 34) continue;  // below the header
    EXPECT_LE(t.bounds.x + t.bounds.width, first_control) << t.content;
  }
}

// A title, a cell or a card never pushes its neighbours: a megabyte of meeting name, a TLA of
// 100 kB and a race-control message of 2 MB are cut at their bounds, and shaped only as far as
// they show.
TEST(DashboardView, LongTextsAreCutAtTheirBounds) {
  // The same header with an ordinary title gives the places that the controls must keep when the
  // title is huge.
  const auto plain = full_header("British Grand Prix");
  AtSize normal(*plain, {1024, 668});
  const std::string tla(100'000, 'W');
  json lines = json::parse(R"({
    "DriverList": {"1": {"Tla": "", "TeamColour": "FF0000"}},
    "TimingData": {"Lines": {"1": {"Position": "1", "Sectors": [{}, {}, {}]}}},
    "RaceControlMessages": {"Messages": [{"Utc": "2024-05-26T13:05:09", "Category": "Other", "Message": ""}]}})");
  lines["DriverList"]["1"]["Tla"] = tla;
  std::string message;
  while (message.size() < (2u << 20)) message += "TRACK LIMITS AT TURN 4 ";
  lines["RaceControlMessages"]["Messages"][0]["Message"] = message;
  // 1,048,576 letters of title. The entries added have no "SessionInfo", so the name survives the
  // update in full_header.
  const auto d = full_header(std::string(1u << 20, 'M'), lines);
  AtSize at(*d, {1024, 668});
  for (const auto& icon : control_icons()) EXPECT_EQ(at.at(icon), normal.at(icon)) << "the controls stay";
  const auto texts = at.h.texts();
  // The race-control message is longer than a million bytes as well, so this relies on the
  // header's texts being listed before those of the panels.
  const auto title = std::find_if(texts.begin(), texts.end(), [](const gui::ShownText& t) { return t.content.size() > 1000000; });
  ASSERT_NE(title, texts.end());
  EXPECT_LE(title->bounds.x + title->bounds.width, normal.at(icon_text("rewind-solid")).x);

  // The message shows a few lines; the cards below it stay in reach.
  const auto shown_message = std::find_if(texts.begin(), texts.end(), [&](const gui::ShownText& t) { return t.content == message; });
  ASSERT_NE(shown_message, texts.end());
  // Eight lines of size 14 at a line height of 1.3 make 145.6, and the 0.1 allows for rounding.
  EXPECT_LE(shown_message->bounds.height, 8 * 14 * 1.3f + 0.1f);

  // No ink of the red name past the gap after its cell, 30 wide: the rest of its row shows none.
  at.h.draw();
  const auto name = std::find_if(texts.begin(), texts.end(), [&](const gui::ShownText& t) { return t.content == tla; });
  ASSERT_NE(name, texts.end());
  // Scans the name's rows from 30 (the cell) plus 16 (the gap) right of its start to the window's
  // edge. The team colour is pure red so that its ink stands out.
  for (int y = int(name->bounds.y); y < int(name->bounds.y + name->bounds.height); ++y)
    for (int x = int(name->bounds.x + 30 + 16); x < 1024; ++x) {
      // White and grey text cannot trip the check, because their three channels are alike. ASSERT
      // stops at the first bad pixel instead of reporting thousands.
      const gui::Color c = at.h.renderer().pixel(x, y);
      ASSERT_FALSE(c.r > 0.6f && c.g < 0.25f && c.b < 0.25f) << x << ", " << y;
    }
  // Title, name and message come to about 3.2 million characters, so keeping fewer than 20,000
  // glyphs shows that shaping stopped near the visible part.
  EXPECT_LT(at.h.renderer().kept_glyphs(), 20'000u) << "of some 3 MB of text";
}

TEST(DashboardView, ControlsPerMode) {
  const auto icon = [](const char* name) { return icon_text(name); };
  // A live board has pause but no rewind, and the window and exit icons are there in both modes.
  auto live = board(true);
  auto texts = shown(*live);
  EXPECT_TRUE(has(texts, icon("pause-solid")));
  EXPECT_FALSE(has(texts, icon("rewind-solid")));
  EXPECT_TRUE(has(texts, icon("multi-mac-os-window")));
  EXPECT_TRUE(has(texts, icon("arrow-down-tag")));

  auto replay = board(false);
  replay->status = dashboard::Running{};
  texts = shown(*replay);
  EXPECT_TRUE(has(texts, "Replay"));
  EXPECT_FALSE(has(texts, "●"));
  EXPECT_TRUE(has(texts, icon("rewind-solid")));
  EXPECT_TRUE(has(texts, icon("pause-solid")));
  EXPECT_TRUE(has(texts, icon("forward-solid")));
  // Pausing swaps the icon for play, and the two never stand side by side. std::get throws if the
  // board is not a replay.
  std::get<dashboard::Replay>(replay->mode).set_paused(true);
  texts = shown(*replay);
  EXPECT_TRUE(has(texts, icon("play-solid")));
  EXPECT_FALSE(has(texts, icon("pause-solid")));
}

TEST(DashboardView, ExitMenuOpensOnTheTriggerAndSendsExit) {
  load_fonts();
  auto d = board(false);
  d->status = dashboard::Running{};
  Shown<ViewMessage> view(dashboard::screen(*d, {}), {1280, 800}, corvane::theme::app_theme());
  EXPECT_FALSE(view.text("Exit Dashboard"));
  ASSERT_TRUE(view.text(icon_text("arrow-down-tag")));
  // Copied before the menu opens, because the view is drawn again several times before the
  // position is needed.
  const gui::Rectangle trigger = view.text(icon_text("arrow-down-tag"))->bounds;
  EXPECT_EQ(view.interaction_at({trigger.x + 2, trigger.y + 2}), gui::mouse::Interaction::Pointer);
  // A second press on the trigger closes the menu again.
  for (bool open : {true, false}) {
    // Opening and closing send no message: the menu's state lives in the view, and the board
    // learns nothing of it.
    EXPECT_TRUE(view.press(icon_text("arrow-down-tag")).empty());
    // The lookup below sees the menu's new state only once the view has been drawn again.
    view.draw();
    EXPECT_EQ(view.text("Exit Dashboard") != nullptr, open);
  }
  // The loop ended with the menu closed, so a third press opens it for the Exit entry.
  EXPECT_TRUE(view.press(icon_text("arrow-down-tag")).empty());
  view.draw();
  ASSERT_TRUE(view.text("Exit Dashboard"));
  EXPECT_EQ(view.text("Exit Dashboard")->color, RED);
  // Below the trigger: the menu's corner is the trigger's bottom edge, then the panel's 4
  // and the entry's 5 of padding.
  EXPECT_NEAR(view.text("Exit Dashboard")->bounds.y, trigger.y + trigger.height + 9, 1.5);
  // The entry's message is the header's own Exit wrapped in the view's message, so it is unwrapped
  // in two steps.
  const auto messages = view.press("Exit Dashboard");
  ASSERT_EQ(messages.size(), 1u);
  const auto* header = std::get_if<dashboard::header::Message>(&messages[0].value);
  ASSERT_TRUE(header);
  EXPECT_TRUE(std::holds_alternative<dashboard::header::Message::Exit>(header->value));
}

// Leaves the sending time and the reference at their defaults, and tests that measure elapsed time
// fill in the one they need.
data::race_state::SessionClock clock(Duration remaining, bool extrapolating) {
  return {UtcDateTime{}, remaining, extrapolating, {}};
}

TEST(DashboardView, ClockText) {
  using dashboard::header::clock_text;
  // 3723 s is 3600 + 120 + 3. The 50 s elapsed are ignored because this clock is not
  // extrapolating.
  EXPECT_EQ(clock_text(clock(Duration::seconds(3723), false), Duration::seconds(50)), "01:02:03");
  // Hours are not wrapped at a day or cut to two digits: 360000 / 3600 = 100.
  EXPECT_EQ(clock_text(clock(Duration::seconds(360000), false), {}), "100:00:00");
  // Part seconds are dropped, not rounded, so 0.9 s shows as zero. A negative remainder, as in the
  // next line, also stops at zero.
  EXPECT_EQ(clock_text(clock(Duration::milliseconds(900), false), {}), "00:00:00");
  EXPECT_EQ(clock_text(clock(Duration::seconds(-5), false), {}), "00:00:00");

  // Live with a delay of 5 s, 10 min left, the clock sent 60 s ago: 55 s have run.
  auto live = clock(Duration::seconds(600), true);
  const UtcDateTime now = *UtcDateTime::from_civil(2024, 7, 5, 12, 1, 0);
  live.utc = now - Duration::seconds(60);
  // The clock was sent at 12:00:00 and the delayed time is 12:00:55, so 600 - 55 = 545 s, or 9 min
  // 5 s.
  EXPECT_EQ(clock_text(live, dashboard::header::live_elapsed(live, now - Duration::seconds(5))), "00:09:05");

  // Replay before the clock's reference, or without a current time: the remaining time.
  auto replay = clock(Duration::seconds(600), true);
  replay.reference = *base::time::NaiveDateTime::from_civil(2024, 7, 5, 12, 0, 0);
  const auto before = UtcDateTime(replay.reference - Duration::seconds(30));
  // Thirty seconds before the reference would be a negative elapsed time, which must not add to
  // the time left.
  EXPECT_EQ(clock_text(replay, dashboard::header::replay_elapsed(replay, before)), "00:10:00");
  EXPECT_EQ(clock_text(replay, dashboard::header::replay_elapsed(replay, std::nullopt)), "00:10:00");
  const auto after = UtcDateTime(replay.reference + Duration::milliseconds(90'500));
  // 600 - 90.5 = 509.5 s, cut to 509, which is 8 min 29 s.
  EXPECT_EQ(clock_text(replay, dashboard::header::replay_elapsed(replay, after)), "00:08:29");
}

// The live clock runs from this machine's time less the delay, also while the board connects
// or shows a failure and no frame goes out.
TEST(DashboardView, LiveClockRunsWhileConnectingOrFailed) {
  // Declared before the sources and the board so that it is destroyed after them: the sources keep
  // just its address.
  base::time::FakeClock now(*UtcDateTime::from_civil(2024, 7, 5, 12, 1, 0));
  auto sources = std::make_shared<dashboard::Sources>();
  sources->clock = &now;
  auto d = dashboard::Dashboard::live(sources, std::nullopt, 5, 15).first;
  d->race_state.set_initial(
      json{{"ExtrapolatedClock", {{"Utc", "2024-07-05T12:00:00Z"}, {"Remaining", "00:10:00"}, {"Extrapolating", true}}}});
  for (const dashboard::DashboardStatus& status :
       {dashboard::DashboardStatus{dashboard::Loading{}}, dashboard::DashboardStatus{dashboard::Failed{"x", true, true}}}) {
    SCOPED_TRACE(status.index());
    d->status = status;
    // The pass before moved the clock on by 3 s, so it is set back for the second status.
    now.set(*UtcDateTime::from_civil(2024, 7, 5, 12, 1, 0));
    // One minute since the clock was sent, less the delay of 5 s, is 55 s of the 10 minutes. Three
    // seconds later 58 s have run, which leaves 9 min 2 s.
    EXPECT_TRUE(has(shown(*d), "00:09:05"));
    now.advance(Duration::seconds(3));
    EXPECT_TRUE(has(shown(*d), "00:09:02"));
  }
}

// The window picker over a dashboard, and the extra windows it opens.
struct OnDashboard : Fixture {
  App app = on_accounts();
  OnDashboard() {
    auto d = board(true);
    // Sent oldest first, while the window and panel tests expect the newest first.
    d->race_state.set_initial(json::parse(R"({"RaceControlMessages": {"Messages": [
      {"Utc": "2024-05-26T13:05:09", "Category": "Other", "Message": "FIRST"},
      {"Utc": "2024-05-26T13:06:00", "Category": "SafetyCar", "Message": "SAFETY CAR DEPLOYED"}]}})"));
    // Sets the screen directly, without going through the application's own steps for opening a
    // dashboard.
    app.screen.value = main::Screen::Dashboard{std::move(d)};
  }
  // Throws once another screen has been set, so call it only while the dashboard is showing.
  dashboard::Dashboard& dash() { return *std::get<main::Screen::Dashboard>(app.screen.value).dashboard; }
};

TEST(DashboardView, PickerClosesOnEscapeAndOutsideAndATileOpensAWindow) {
  OnDashboard f;
  f.app.open_modal = main::AppModal{main::AppModal::WindowMenu{}};
  Shown<Message> view(f.app.view(f.app.main_window), {1024, 668}, corvane::theme::app_theme());
  for (const char* text : {"Open Additional Window", "Trackmap", "Race Control", "Close"})
    EXPECT_TRUE(view.text(text)) << text;

  // The message is only collected, not passed to the application, so the picker stays open in this
  // view and the later presses still find it.
  view.send(gui::keyboard::Event{gui::keyboard::KeyPressed{gui::keyboard::Key::named(gui::keyboard::Named::Escape), {}, {}, false}});
  auto messages = view.take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(kind(messages[0]), "Modal");
  // Near the lower left corner of the 1024 by 668 window, clear of the card in the middle.
  view.click({5, 660});
  messages = view.take_messages();
  ASSERT_EQ(messages.size(), 1u) << "a press outside the card";
  EXPECT_EQ(kind(messages[0]), "Modal");

  messages = view.press("Trackmap");
  ASSERT_EQ(messages.size(), 1u);
  const auto& modal = std::get<Message::Modal>(messages[0].value).message;
  ASSERT_TRUE(std::holds_alternative<main::ModalMessage::OpenWindow>(modal.value));
  EXPECT_EQ(std::get<main::ModalMessage::OpenWindow>(modal.value).kind, dashboard::DashboardWindow::Trackmap);
  // Only here does the application get a message, and both effects of the tile, closing the picker
  // and opening a window, come from this one update.
  const auto outcome = run(f.app.update(std::move(messages[0])));
  EXPECT_FALSE(f.app.open_modal) << "the tile closes the picker";
  EXPECT_FALSE(outcome.actions.empty()) << "and opens a window";
}

// Each tile holds its icon centred over its centred label, the two in the tile's middle.
TEST(DashboardView, PickerTilesCentreTheIconOverTheLabel) {
  OnDashboard f;
  f.app.open_modal = main::AppModal{main::AppModal::WindowMenu{}};
  Shown<Message> view(f.app.view(f.app.main_window), {1024, 668}, corvane::theme::app_theme());
  for (const auto& [icon, label] : {std::pair{"position", "Trackmap"}, std::pair{"message-alert", "Race Control"}}) {
    SCOPED_TRACE(label);
    const auto* i = view.text(icon_text(icon));
    const auto* l = view.text(label);
    ASSERT_TRUE(i && l);
    // The tile is found as the 200 by 200 rectangle around the label's centre, which also tells
    // the two tiles apart.
    const auto tile = std::find_if(view.quads().begin(), view.quads().end(), [&](const DrawnQuad& q) {
      return q.bounds.width == 200 && q.bounds.height == 200 && q.bounds.contains(l->bounds.center());
    });
    ASSERT_NE(tile, view.quads().end());
    const gui::Rectangle t = tile->bounds;
    EXPECT_NEAR(i->bounds.center().x, t.center().x, 0.5);
    EXPECT_NEAR(l->bounds.center().x, t.center().x, 0.5);
    EXPECT_NEAR(l->bounds.y - (i->bounds.y + i->bounds.height), 10, 0.5) << "the label 10 below the icon";
    // The space above the icon must equal the space below the label, so icon, gap and label are
    // centred as one block.
    EXPECT_NEAR(i->bounds.y - t.y, t.y + t.height - (l->bounds.y + l->bounds.height), 0.5) << "centred vertically";
  }
}

TEST(DashboardView, RaceControlWindowListsWhatThePanelLists) {
  OnDashboard f;
  const gui::window::Id window = gui::window::unique_id();
  // Entering the id in the board's map is all it takes for the application to draw that window as
  // race control.
  f.dash().windows[window] = dashboard::DashboardWindow::RaceControl;
  Shown<Message> extra(f.app.view(window), {400, 500}, corvane::theme::app_theme());
  // The heading, then a time and a text for each message. The time is the clock part of its "Utc"
  // value.
  EXPECT_EQ(extra.texts(), (std::vector<std::string>{"Race Control", "13:06:00", "SAFETY CAR DEPLOYED", "13:05:09", "FIRST"}));

  const auto panel = shown(f.dash());
  const auto at = std::find(panel.begin(), panel.end(), "13:06:00");
  ASSERT_NE(at, panel.end());
  // The panel stands among the rest of the dashboard's texts, so the four that belong to the two
  // messages are cut out, starting at the newest time.
  EXPECT_EQ(std::vector<std::string>(at, at + 4), (std::vector<std::string>{"13:06:00", "SAFETY CAR DEPLOYED", "13:05:09", "FIRST"}));
  EXPECT_EQ(f.app.title(window), "Corvane");
}

TEST(DashboardView, UnknownWindowsAreEmpty) {
  OnDashboard f;
  // One window is registered, and the view just below is asked for a different, fresh id that the
  // board does not know.
  f.dash().windows[gui::window::unique_id()] = dashboard::DashboardWindow::Trackmap;
  Shown<Message> unknown(f.app.view(gui::window::unique_id()), {400, 300}, corvane::theme::app_theme());
  EXPECT_TRUE(unknown.texts().empty());
  // The id is copied out while the dashboard exists, because dash() can no longer be used after
  // the screen changes to home.
  const gui::window::Id window = f.dash().windows.begin()->first;
  Shown<Message> trackmap(f.app.view(window), {800, 700}, corvane::theme::app_theme());
  EXPECT_EQ(trackmap.texts().at(0), "Trackmap");
  // The window may still be open when its dashboard has gone, so a view for an id that was valid a
  // moment ago must come out empty, not fail.
  f.app.screen.value = main::Screen::Home{};
  Shown<Message> after(f.app.view(window), {800, 700}, corvane::theme::app_theme());
  EXPECT_TRUE(after.texts().empty()) << "the dashboard has ended";
}

TEST(DashboardView, ADoubleClickOnTheHeaderRowTogglesTheMainWindowsMaximisedState) {
  OnDashboard f;
  Shown<Message> view(f.app.view(f.app.main_window), {1024, 668}, corvane::theme::app_theme());
  EXPECT_TRUE(view.press("Dashboard").empty()) << "a single click does nothing";
  // The second press comes straight after the first and so completes the double click. It yields
  // one message, which carries the id of the window to toggle.
  auto messages = view.press("Dashboard");
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(kind(messages[0]), "Dashboard");
  const auto* toggle =
      std::get_if<dashboard::Message::ToggleMaximize>(&std::get<Message::Dashboard>(messages[0].value).message.value);
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->id, f.app.main_window);
  // Follows the message through the update to the action on the window itself.
  EXPECT_EQ(run(f.app.update(std::move(messages[0]))).actions,
            std::vector<std::string>{"maximise " + id_text(f.app.main_window)});

  // Two quick presses on a header button stay two presses of that button.
  const std::string pause = icon_text("pause-solid");
  // Buttons lie in the same row that listens for double clicks. Both presses must come out as
  // header messages, and neither may turn into a toggle.
  messages = view.press(pause);
  auto again = view.press(pause);
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(again.size(), 1u);
  for (const auto& m : {&messages[0], &again[0]}) {
    const auto& inner = std::get<Message::Dashboard>(m->value).message.value;
    EXPECT_TRUE(std::holds_alternative<dashboard::Message::Header>(inner));
  }
}

}  // namespace
