/*
 * Draws the home page and the meeting sessions window and checks the texts, pictures, colours and
 * positions that come out, along with the messages that presses and scrolling send. Most tests put
 * their data straight into app.home, build the view from it and then press or scroll. The messages
 * are collected and inspected, not applied, so the state stays as the test set it. The last test
 * instead goes through app.update and the view of the whole app.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app_fixture.hpp"
#include "recorder.hpp"
#include "src/home/date_range.hpp"
#include "src/screen/home/meeting_sessions.hpp"
#include "src/screen/home/view.hpp"
#include "src/theme.hpp"

namespace {

using namespace app_test;
using HomeMessage = corvane::screen::home::Message;
using corvane::screen::home::MeetingModal;
using corvane::screen::home::MeetingSessions;
using data::home::HomeSession;
using data::home::SessionAvailability;
using data::home::SessionKind;

// Half past eleven at night is close to the date line: a conversion to a zone one hour ahead would
// give the next day and change the expected texts.
base::time::UtcDateTime utc(int year, unsigned month, unsigned day) {
  return *base::time::UtcDateTime::from_civil(year, month, day, 23, 30);
}

TEST(HomeDateRange, SameMonthIsShortOtherwiseBothMonths) {
  struct Case {
    base::time::UtcDateTime start, end;
    std::string text;
  };
  // Within one month the day numbers share the month and the dash has no spaces, as in 7–9 Mar.
  // Across months both are named and the dash is spaced, as in 30 Mar – 1 Apr. The year is never
  // shown.
  const std::vector<Case> cases = {
      {utc(2024, 3, 7), utc(2024, 3, 9), "7\u20139 Mar"},
      {utc(2024, 3, 30), utc(2024, 4, 1), "30 Mar \u2013 1 Apr"},
      {utc(2025, 1, 31), utc(2025, 2, 2), "31 Jan \u2013 2 Feb"},
      // Only the months are compared.
      {utc(2023, 5, 1), utc(2024, 5, 3), "1\u20133 May"},
      {utc(2024, 12, 30), utc(2025, 1, 1), "30 Dec \u2013 1 Jan"},
  };
  for (const Case& c : cases) EXPECT_EQ(corvane::home::date_range(c.start, c.end), c.text) << c.text;
}

HomeSession session(std::string name, SessionKind kind, SessionAvailability availability) {
  HomeSession s;
  s.name = std::move(name);
  s.kind = kind;
  s.availability = std::move(availability);
  return s;
}

using A = SessionAvailability;
using K = SessionKind::Kind;

// The sessions cover the four kinds of availability. "Sprint Shootout" differs on purpose from the
// label of its kind, so a test can tell which of the two is drawn.
data::home::HomeHero hero_with_sessions() {
  data::home::HomeHero hero;
  hero.name = "Azerbaijan Grand Prix";
  hero.location = "Baku";
  hero.start = utc(2023, 4, 28);
  hero.end = utc(2023, 4, 30);
  hero.sessions = {
      session("Practice 1", SessionKind::practice_number(1), A::replay("2023/baku/fp1/")),
      session("Qualifying", SessionKind::of(K::Qualifying), A::of(A::Kind::Unavailable)),
      session("Sprint Shootout", SessionKind::of(K::SprintQualifying), A::of(A::Kind::Live)),
      session("Sprint", SessionKind::of(K::Sprint), A::of(A::Kind::Upcoming)),
      session("Race", SessionKind::of(K::Race), A::of(A::Kind::Upcoming)),
  };
  return hero;
}

// The location and picture address are derived from the key, so no two cards with different keys
// share them.
data::home::PastMeeting past_meeting(std::uint32_t key, std::string name, base::time::UtcDateTime start,
                                     base::time::UtcDateTime end) {
  data::home::PastMeeting m;
  m.name = std::move(name);
  m.location = "Somewhere " + std::to_string(key);
  m.picture_url = "pics/" + std::to_string(key);
  m.start = start;
  m.end = end;
  m.key = key;
  return m;
}

// The buffer is 16 by 9 pixels of four bytes. The shade fills the alpha byte too, so a picture
// made with 200 is slightly transparent.
gui::Image picture(std::uint8_t shade) {
  return *gui::Image::from_rgba(16, 9, std::vector<std::uint8_t>(16 * 9 * 4, shade));
}

struct HomeView : testing::Test {
  HomeView() : app(f.on_screen(onboarded(false))) {}

  // Tests fill app.home before calling this, since the view is built from the state at that
  // moment. The window is 668 high, which is why the cards further down need scrolling.
  Shown<HomeMessage> show() const {
    return Shown<HomeMessage>(corvane::screen::home::view(app.home, app.current_version), {1024, 668}, corvane::theme::app_theme());
  }
  // Scrolled down as far as the page goes.
  static void to_the_end(Shown<HomeMessage>& shown) {
    // Negative steps move down the page and positive ones back up. The count is meant to be more
    // than the page needs, so it need not match the page's height.
    for (int step = 0; step < 10; ++step) shown.scroll(-3);
    shown.frame();
  }
  // Returns what the press sent and draws another frame, so the next press on the same view starts
  // from a fresh one.
  static std::vector<HomeMessage> pressed(Shown<HomeMessage>& shown, std::string_view label) {
    auto messages = shown.press(label);
    shown.frame();
    return messages;
  }

  Fixture f;
  App app;
};

// The fixture has loaded neither a hero nor meetings. A list that is not loaded shows the failure
// text, unlike a loaded list that is empty.
TEST_F(HomeView, HeaderAndFooterWithoutData) {
  auto shown = show();
  EXPECT_TRUE(shown.images().empty());
  ASSERT_TRUE(shown.text("Home"));
  // Without a hero its area stays empty: the heading sits below the 501 of hero height.
  ASSERT_TRUE(shown.text("Previous Meetings"));
  EXPECT_GE(shown.text("Previous Meetings")->bounds.y, 501);
  // The header is less than 32 high here and, as the last check shows, does not scroll with the
  // page.
  EXPECT_LT(shown.text("Home")->bounds.y, 32);
  EXPECT_FALSE(shown.text("0.1.0")) << "the footer is below the fold";
  to_the_end(shown);
  ASSERT_TRUE(shown.text("0.1.0"));
  EXPECT_TRUE(shown.text("Failed to load past meetings"));
  EXPECT_EQ(shown.text("0.1.0")->color, corvane::theme::CRV.text_muted);
  EXPECT_LT(shown.text("Home")->bounds.y, 32) << "the header stays at the top";
}

TEST_F(HomeView, SettingsButtonSendsOpenSettings) {
  auto shown = show();
  const auto& texts = shown.texts();
  // The settings icon is the last text of the header, drawn on top of the page.
  ASSERT_FALSE(texts.empty());
  auto messages = shown.press(texts.back());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<HomeMessage::OpenSettings>(messages[0].value));
}

TEST_F(HomeView, HeroSessionButtonsByAvailability) {
  // The hero is given without a picture, so the absence of images is part of what is checked.
  app.home.hero = loaded(hero_with_sessions());
  auto shown = show();
  EXPECT_TRUE(shown.images().empty()) << "no picture stored: the texts and buttons stand on the gradient";
  const auto* name = shown.text("Azerbaijan Grand Prix");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->size, 24);
  EXPECT_EQ(name->weight, gui::Weight::Semibold);
  const auto* dates = shown.text("28\u201330 Apr");
  ASSERT_TRUE(dates);
  // The dates are drawn at 80 percent opacity, which sets them apart from disabled buttons at 20
  // percent.
  EXPECT_FLOAT_EQ(dates->color.a, 0.8f);
  ASSERT_TRUE(shown.text("Baku"));

  // Labels come from the session kind, not from the schedule's names.
  for (std::string_view label : {"Practice 1", "Qualifying", "Sprint Qualifying", "Sprint", "Race"})
    ASSERT_TRUE(shown.text(label)) << label;
  EXPECT_FALSE(shown.text("Sprint Shootout"));

  auto replay = pressed(shown, "Practice 1");
  ASSERT_EQ(replay.size(), 1u);
  EXPECT_EQ(std::get<HomeMessage::OpenReplay>(replay[0].value).path, "2023/baku/fp1/");
  auto live = pressed(shown, "Sprint Qualifying");
  ASSERT_EQ(live.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<HomeMessage::OpenLive>(live[0].value));
  // Qualifying is unavailable, while Sprint and Race are upcoming. Both kinds of availability look
  // the same and send nothing when pressed.
  for (std::string_view disabled : {"Qualifying", "Sprint", "Race"}) {
    EXPECT_TRUE(pressed(shown, disabled).empty()) << disabled;
    EXPECT_FLOAT_EQ(shown.text(disabled)->color.a, 0.2f) << disabled << " is drawn disabled";
  }
  // Buttons sit at the bottom of the hero area, the texts above them.
  EXPECT_GT(shown.text("Race")->bounds.y, name->bounds.y);
  // The hero area is 501 high, so the buttons have to end up inside it even though they are the
  // lowest part.
  EXPECT_LT(shown.text("Race")->bounds.y, 501);
}

TEST_F(HomeView, HeroPictureRunsUnderTheHeader) {
  app.home.hero = loaded(hero_with_sessions());
  app.home.hero_picture = picture(200);
  auto shown = show();
  ASSERT_EQ(shown.images().size(), 1u);
  const auto& drawn = shown.images()[0];
  EXPECT_EQ(drawn.id, app.home.hero_picture->id());
  EXPECT_FLOAT_EQ(drawn.opacity, 0.6f);
  // A top edge at or above zero means the picture starts behind the header and not below it.
  EXPECT_LE(drawn.bounds.y, 0);
  // The window is 1024 wide; the remainder leaves room for the scroll bar.
  EXPECT_GT(drawn.bounds.width, 1000) << "across the page, beside the scroll bar";
}

TEST_F(HomeView, CardsAskForTheirPicturesAndOpenTheirMeeting) {
  // The fourth meeting runs across the new year and is the one without a stored picture. It is
  // last in the list, so it is also the card at the bottom of the page.
  app.home.past_meetings = loaded(std::vector{past_meeting(1141, "Azerbaijan Grand Prix", utc(2023, 4, 28), utc(2023, 4, 30)),
                                  past_meeting(1139, "Miami Grand Prix", utc(2023, 5, 5), utc(2023, 5, 7)),
                                  past_meeting(1138, "Saudi Arabian Grand Prix", utc(2023, 3, 17), utc(2023, 3, 19)),
                                  past_meeting(1140, "Australian Grand Prix", utc(2022, 12, 31), utc(2023, 1, 2))});
  app.home.card_pictures[1141] = picture(90);
  app.home.card_pictures[1139] = picture(60);
  app.home.card_pictures[1138] = picture(30);
  auto shown = show();
  // The first card's picture shows at once; the second card lies below the fold.
  ASSERT_EQ(shown.images().size(), 1u);
  EXPECT_EQ(shown.images()[0].id, app.home.card_pictures.at(1141).id());
  EXPECT_EQ(shown.images()[0].radius, (gui::Radius(8, 8, 0, 0))) << "top corners round, bottom square";
  EXPECT_FALSE(shown.text("Failed to load past meetings"));

  // Scrolled into view, each card reports itself.
  std::vector<std::uint32_t> reported;
  // Messages are collected after every step, because a card sends its request when it comes into
  // view on the way down.
  for (int step = 0; step < 40; ++step) {
    shown.scroll(-3);
    shown.frame();
    for (const auto& m : shown.take_messages())
      if (auto* card = std::get_if<HomeMessage::LoadPicture>(&m.value)) reported.push_back(card->key);
  }
  std::sort(reported.begin(), reported.end());
  // Sorting removes the order but not repeats, so this also shows that each card reports once on
  // the way down. Cards whose picture is already stored report as well; the update function is
  // what skips the needless fetch.
  EXPECT_EQ(reported, (std::vector<std::uint32_t>{1138, 1139, 1140, 1141}));
  ASSERT_TRUE(shown.text("Australian Grand Prix"));
  ASSERT_TRUE(shown.text("31 Dec \u2013 2 Jan"));
  // The card without a picture says so.
  const auto texts = shown.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "loading"), 1);

  auto opened = shown.press("Australian Grand Prix");
  ASSERT_EQ(opened.size(), 1u);
  const auto& open = std::get<HomeMessage::OpenMeeting>(opened[0].value);
  // The meeting starts on 31 December 2022 and ends on 2 January 2023. Taking the year from the
  // end would give 2023.
  EXPECT_EQ(open.year, 2022) << "the year of the meeting's start";
  EXPECT_EQ(open.key, 1140u);

  // Shown again after it left the view, a card reports again: a failed picture is retried.
  std::vector<std::uint32_t> again;
  // The way back up starts at the end of the page, where card 1140 is on show and card 1141 has
  // left the view. Only a card that comes into view again may report.
  for (int step = 0; step < 40; ++step) {
    shown.scroll(3);
    shown.frame();
    for (const auto& m : shown.take_messages())
      if (auto* card = std::get_if<HomeMessage::LoadPicture>(&m.value)) again.push_back(card->key);
  }
  EXPECT_NE(std::find(again.begin(), again.end(), 1141u), again.end());
  EXPECT_EQ(std::find(again.begin(), again.end(), 1140u), again.end()) << "it never left the view";
}

// A loaded but empty list is not a failure: the heading and footer are still drawn, with nothing
// between them to say that loading went wrong.
TEST_F(HomeView, EmptyListShowsNeitherCardsNorTheFailure) {
  app.home.past_meetings = loaded(std::vector<data::home::PastMeeting>{});
  auto shown = show();
  to_the_end(shown);
  ASSERT_TRUE(shown.text("0.1.0"));
  EXPECT_TRUE(shown.text("Previous Meetings"));
  EXPECT_FALSE(shown.text("Failed to load past meetings"));
  EXPECT_FALSE(shown.text("loading"));
}

// The tests of this window use no fixture, so the fonts are loaded here before anything is
// measured or drawn.
Shown<HomeMessage> show_modal(MeetingSessions state) {
  load_fonts();
  MeetingModal modal{"Azerbaijan Grand Prix", "Baku", "28\u201330 Apr", std::move(state), 2023, 1141};
  return Shown<HomeMessage>(corvane::screen::home::meeting_sessions::view(modal), {600, 500}, corvane::theme::app_theme());
}

TEST(MeetingSessionsView, LoadingAndFailedStates) {
  for (auto [state, text] : {std::pair{MeetingSessions{MeetingSessions::Loading{}}, "loading"},
                             std::pair{MeetingSessions{MeetingSessions::Failed{}}, "failed to load sessions"}}) {
    auto shown = show_modal(state);
    // The whole list is compared in drawing order, which also fixes the place of the state text
    // between the location and the Close button.
    EXPECT_EQ(shown.texts(), (std::vector<std::string>{"Azerbaijan Grand Prix", "28\u201330 Apr", "Baku", text, "Close"}));
    auto closed = shown.press("Close");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<HomeMessage::CloseMeeting>(closed[0].value));
  }
}

TEST(MeetingSessionsView, LoadingSitsTwelveBelowWhereTheFailureSits) {
  const auto top = [](MeetingSessions state, std::string_view text) {
    auto shown = show_modal(std::move(state));
    const auto* drawn = shown.text(text);
    // A missing text gives -1. The check on failed catches that for the failure text, and for the
    // loading text the difference would be negative and could not equal 12.
    return drawn ? drawn->bounds.y : -1.0f;
  };
  const float failed = top(MeetingSessions{MeetingSessions::Failed{}}, "failed to load sessions");
  const float loading = top(MeetingSessions{MeetingSessions::Loading{}}, "loading");
  ASSERT_GE(failed, 0.0f);
  EXPECT_FLOAT_EQ(loading - failed, 12.0f);
}

TEST(MeetingSessionsView, LoadedSessionsOpenOnlyWhenLiveOrReplayable) {
  // In this window the button for the shootout is found under the session's own name, whereas the
  // hero labels the same kind "Sprint Qualifying".
  auto shown = show_modal(MeetingSessions{MeetingSessions::Loaded{{
      session("Sprint Shootout", SessionKind::of(K::SprintQualifying), A::replay("2023/baku/shootout/")),
      session("Sprint", SessionKind::of(K::Sprint), A::of(A::Kind::Live)),
      session("Race", SessionKind::of(K::Race), A::of(A::Kind::Upcoming)),
      session("Qualifying", SessionKind::of(K::Qualifying), A::of(A::Kind::Unavailable)),
  }}});
  EXPECT_EQ(shown.text("Azerbaijan Grand Prix")->size, 16);
  auto replay = shown.press("Sprint Shootout");
  ASSERT_EQ(replay.size(), 1u);
  EXPECT_EQ(std::get<HomeMessage::OpenReplay>(replay[0].value).path, "2023/baku/shootout/");
  auto live = shown.press("Sprint");
  ASSERT_EQ(live.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<HomeMessage::OpenLive>(live[0].value));
  for (std::string_view disabled : {"Race", "Qualifying"}) {
    EXPECT_TRUE(shown.press(disabled).empty()) << disabled;
    EXPECT_FLOAT_EQ(shown.text(disabled)->color.a, 0.2f) << disabled;
  }

  // No sessions is a result of its own: neither the loading nor the failure text appears, and
  // Close is still there.
  auto empty = show_modal(MeetingSessions{MeetingSessions::Loaded{}});
  EXPECT_EQ(empty.texts(), (std::vector<std::string>{"Azerbaijan Grand Prix", "28\u201330 Apr", "Baku", "Close"}));
}

TEST_F(HomeView, MeetingModalOverTheHomeScreen) {
  app.home.past_meetings = loaded(std::vector{past_meeting(1141, "Azerbaijan Grand Prix", utc(2023, 4, 28), utc(2023, 4, 30))});
  // The window is opened through update, so the meeting must already be in the list for its key to
  // be found.
  run(app.update(Message{Message::Home{HomeMessage{HomeMessage::OpenMeeting{2023, 1141}}}}));
  // The whole app is drawn here, so a press yields app messages that can be handed straight back
  // to update, unlike the home messages of the other tests.
  Shown<Message> shown(app.view(app.main_window), {1024, 668}, corvane::theme::app_theme());
  EXPECT_TRUE(shown.text("Close"));
  auto closed = shown.press("Close");
  ASSERT_EQ(closed.size(), 1u);
  // Applying the message closes the loop: the Close button is shown to clear the meeting from the
  // state, not just to send something.
  run(app.update(std::move(closed[0])));
  EXPECT_FALSE(app.open_modal);
  EXPECT_FALSE(app.home.meeting);
}

}  // namespace
