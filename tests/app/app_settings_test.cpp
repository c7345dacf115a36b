/*
 * Checks the settings screen from both sides: how the app answers its messages, and what its view
 * shows and sends. The app tests pass a message to App::update, run the tasks it starts and, where
 * results such as ConfigSaved matter, feed those back in. The view tests draw a SettingsScreen in
 * a GUI harness, click or type, and read the messages that come out. Some join the two, handing
 * the harness's messages to the app and showing the new state again. Most app tests start from
 * logged_in_on_settings, which empties the record of file calls so that setup does not count.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "base/log.hpp"
#include "gui/harness.hpp"
#include "src/screen/settings/settings.hpp"
#include "src/theme.hpp"

namespace {

using namespace app_test;
using Screen = corvane::main::Screen;
using Toast = corvane::main::Toast;
using S = corvane::screen::settings::Message;
using corvane::screen::settings::SettingsScreen;

Message settings(S m) { return Message{Message::Settings{std::move(m)}}; }

// Applies the message and then the results of the tasks it started.
void settle(App& app, Message message) {
  // Goes one level deep: tasks started by applying a result are run, but their own messages are
  // discarded. That is enough for a save, whose ConfigSaved result sets or clears the toast.
  Outcome out = run(app.update(std::move(message)));
  for (auto& result : out.messages) run(app.update(std::move(result)));
}

// Throws std::bad_variant_access when another screen is up. The reference points into the app, so
// do not keep it across a change of screen.
const SettingsScreen& shown(const App& app) { return std::get<Screen::Settings>(app.screen.value).settings; }

// Whether the screen says it is logged in, and whether it asks to confirm the reset.
std::pair<bool, bool> flags(const SettingsScreen& screen) { return {screen.logged_in, screen.confirm_reset}; }

// Onboarded with a login, on the settings screen.
App logged_in_on_settings(Fixture& f) {
  App app = f.on_screen(onboarded(true));
  // The login state is complete before show_settings, so the screen it sets up starts out as
  // logged in.
  app.token = "tok";
  app.show_settings();
  f.world->file_calls.clear();
  return app;
}

TEST(AppSettings, EachMessageChangesTheStateAndStartsItsTasks) {
  Fixture f;
  {
    App app = logged_in_on_settings(f);
    EXPECT_EQ(flags(shown(app)), std::pair(true, false));
    EXPECT_EQ(run(app.update(settings(S{S::Back{}}))).kinds(),
              (std::vector<std::string>{"HomeLoaded", "PastMeetingsLoaded"}));
    EXPECT_TRUE(app.screen.is<Screen::Home>());
  }
  {
    App app = logged_in_on_settings(f);
    EXPECT_TRUE(run(app.update(settings(S{S::Login{}}))).none);
    ASSERT_TRUE(app.open_modal);
    const auto& form = std::get<corvane::screen::accounts::LoginForm>(app.open_modal->value);
    EXPECT_TRUE(form.from_settings);
    EXPECT_TRUE(form.email.empty());
    EXPECT_TRUE(app.screen.is<Screen::Settings>());
  }
  {
    App app = logged_in_on_settings(f);
    app.toast = Toast{Toast::SaveFailed{}};
    // Opens the reset question first, so that the logout can be seen to change the login flag and
    // leave the question alone.
    app.update(settings(S{S::ResetApplication{}}));
    const Outcome out = run(app.update(settings(S{S::Logout{}})));
    EXPECT_EQ(out.kinds(), (std::vector<std::string>{"ConfigSaved", "AuthReset"}));
    // The order counts: the configuration is saved before the auth file is reset.
    EXPECT_EQ(f.world->file_calls, (std::vector<std::string>{"save config", "reset auth"}));
    EXPECT_FALSE(app.token);
    EXPECT_EQ(app.config, onboarded(false));
    EXPECT_EQ(f.world->saved_configs.back(), onboarded(false));
    EXPECT_EQ(flags(shown(app)), std::pair(false, true)) << "the reset question stays";
  }
  {
    App app = logged_in_on_settings(f);
    EXPECT_EQ(run(app.update(settings(S{S::DelayChanged{"57"}}))).kinds(), std::vector<std::string>{"ConfigSaved"});
    EXPECT_EQ(run(app.update(settings(S{S::WindowChanged{"20"}}))).kinds(), std::vector<std::string>{"ConfigSaved"});
    EXPECT_EQ(app.config.delay, 57);
    EXPECT_EQ(app.config.delay_window, 20);
    EXPECT_EQ(f.world->saved_configs.back().delay, 57) << "each save holds the whole configuration";
    // One message puts both numbers back: 57 and 20 are gone and the configuration equals the one
    // the test began with.
    EXPECT_EQ(run(app.update(settings(S{S::ResetDelay{}}))).kinds(), std::vector<std::string>{"ConfigSaved"});
    EXPECT_EQ(app.config, onboarded(true));
    EXPECT_EQ(f.world->saved_configs.back(), onboarded(true));
  }
  {
    App app = logged_in_on_settings(f);
    // A value outside the delay settings, so that comparing with a default Config shows the reset
    // covering the whole configuration.
    app.config.channel = data::config::Channel::beta;
    EXPECT_TRUE(run(app.update(settings(S{S::ResetApplication{}}))).none);
    EXPECT_EQ(flags(shown(app)), std::pair(true, true));
    const Outcome out = run(app.update(settings(S{S::ConfirmReset{}})));
    EXPECT_EQ(out.kinds(), (std::vector<std::string>{"ConfigDeleted", "AuthReset"}));
    EXPECT_EQ(f.world->file_calls, (std::vector<std::string>{"remove config", "reset auth"})) << "nothing is saved";
    EXPECT_EQ(app.config, data::config::Config{});
    EXPECT_FALSE(app.token);
    EXPECT_TRUE(app.screen.is<Screen::Welcome>());
  }
}

TEST(AppSettings, MessagesForAnotherScreenAreDropped) {
  Fixture f;
  App app = f.on_screen(onboarded(false));
  ASSERT_TRUE(app.screen.is<Screen::Home>());
  // The elements of an initializer list are const, so m is a copy that can then be moved into the
  // message.
  for (S m : {S{S::Logout{}}, S{S::DelayChanged{"9"}}, S{S::ConfirmReset{}}, S{S::Back{}}}) {
    EXPECT_TRUE(run(app.update(settings(std::move(m)))).none);
  }
  EXPECT_EQ(app.config, onboarded(false));
  EXPECT_TRUE(f.world->file_calls.empty());
}

TEST(AppSettings, DelayTextsParseStrictlyWithinAnHour) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> stored;
  };
  // At most one sign and then plain digits, with no spaces, units or fractions, and a value from 0
  // to 3600. So "-0" gives 0 and "007" gives 7, while "-3" and "3601" are out of range. The long
  // run of digits must be refused rather than wrap to a number that fits, and a digit outside
  // ASCII does not count as one.
  const std::vector<Case> cases = {
      {"+5", 5},      {"-0", 0},           {"007", 7},       {"0", 0},          {"3600", 3600},
      {"57", 57},     {"", std::nullopt},  {"+", std::nullopt}, {"-", std::nullopt}, {" 5", std::nullopt},
      {"5 ", std::nullopt}, {"5s", std::nullopt}, {"1.5", std::nullopt}, {"+-5", std::nullopt},
      {"--5", std::nullopt}, {"3601", std::nullopt}, {"-3", std::nullopt},
      {"99999999999999999999999", std::nullopt}, {"٣", std::nullopt},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    App app = logged_in_on_settings(f);
    // Neither 12 nor 34 is among the accepted values, so a refused text that stored something
    // would show, and so would a text that reached the wrong field.
    app.config.delay = 12;
    app.config.delay_window = 34;
    app.show_settings();
    // The fixture is shared by all cases, so the saves of the case before must go.
    f.world->saved_configs.clear();
    const Outcome delay = run(app.update(settings(S{S::DelayChanged{c.text}})));
    const Outcome window = run(app.update(settings(S{S::WindowChanged{c.text}})));
    EXPECT_EQ(app.config.delay, c.stored.value_or(12));
    EXPECT_EQ(app.config.delay_window, c.stored.value_or(34));
    EXPECT_EQ(delay.none, !c.stored) << "a refused text starts no save";
    EXPECT_EQ(window.none, !c.stored) << "a refused text starts no save";
    // An accepted text is sent to both fields, and each message makes its own save.
    EXPECT_EQ(f.world->saved_configs.size(), c.stored ? 2u : 0u);
  }
}

TEST(AppSettings, SaveToasts) {
  Fixture f;
  App app = logged_in_on_settings(f);
  f.world->save_config_result = base::unexpected(data::config::Error{data::config::Error::Kind::Io, "disk full"});
  {
    base::log::Capture capture;
    // The failure reaches the app through the ConfigSaved result, so settle is needed here;
    // running the update alone would leave no toast.
    settle(app, (settings(S{S::DelayChanged{"6"}})));
    EXPECT_TRUE(capture.contains("failed to save config err=Io(\"disk full\")"));
  }
  settle(app, (settings(S{S::DelayChanged{"7"}})));
  ASSERT_TRUE(app.toast);
  EXPECT_TRUE(std::holds_alternative<Toast::SaveFailed>(app.toast->value)) << "two failed saves, one toast";
  EXPECT_EQ(app.toast->title(), "Failed to save settings");
  EXPECT_EQ(app.config.delay, 7) << "the change stays in memory";

  f.world->save_config_result = {};
  settle(app, (settings(S{S::DelayChanged{"8"}})));
  EXPECT_FALSE(app.toast) << "a good save clears the save toast";

  // A toast of another kind, to show that a good save takes down its own warning and leaves a
  // login failure in view.
  app.toast = Toast{Toast::LoginFailed{"no", true}};
  settle(app, (settings(S{S::DelayChanged{"9"}})));
  ASSERT_TRUE(app.toast);
  EXPECT_TRUE(std::holds_alternative<Toast::LoginFailed>(app.toast->value)) << "and only that one";

  f.world->save_config_result = base::unexpected(data::config::Error{data::config::Error::Kind::Io, "disk full"});
  settle(app, (settings(S{S::DelayChanged{"10"}})));
  EXPECT_TRUE(std::holds_alternative<Toast::SaveFailed>(app.toast->value)) << "a failed save replaces a login toast";
}

TEST(AppSettings, ResetFailuresAreOnlyLogged) {
  Fixture f;
  App app = logged_in_on_settings(f);
  f.world->reset_auth_result = base::unexpected(data::auth::Error::keyring("locked"));
  base::log::Capture capture;
  // The logout's configuration save succeeds, so a toast here could come only from the failed auth
  // reset.
  settle(app, (settings(S{S::Logout{}})));
  EXPECT_TRUE(capture.contains("failed to reset auth err=Keyring(\"locked\")"));
  EXPECT_FALSE(app.toast);
}

TEST(AppSettings, LeavingForgetsAnUnconfirmedReset) {
  Fixture f;
  App app = logged_in_on_settings(f);
  run(app.update(settings(S{S::ResetApplication{}})));
  // Asking twice keeps the question open; the message sets the flag and does not toggle it.
  run(app.update(settings(S{S::ResetApplication{}})));
  EXPECT_TRUE(shown(app).confirm_reset);
  run(app.update(settings(S{S::Back{}})));
  app.show_settings();
  EXPECT_EQ(flags(shown(app)), std::pair(true, false)) << "Reset asks again";
}

// Draws the settings view alone and finds its parts by the text they show. Where a text occurs
// twice, such as Reset, `after` names an earlier text and the search goes on from there. Lookups
// that fail record a failure and return empty values, so the test goes on to its other checks.
class SettingsView : public testing::Test {
 protected:
  // The harness member is constructed before this body runs, so the fonts are loaded in time for
  // the first show but not for the harness's own construction.
  SettingsView() { load_fonts(); }
  // The text shown; a failure where the view does not show it.
  gui::ShownText shown_text(std::string_view text, std::string_view after = {}) {
    auto found = h.find(text, after);
    EXPECT_TRUE(found) << text;
    return found.value_or(gui::ShownText{});
  }
  // The face of the button or field showing `text`.
  gui::Rectangle face(std::string_view text, std::string_view after = {}) {
    // A text with no backing gives an empty rectangle, so a check on its width fails instead of
    // reading a missing value.
    return shown_text(text, after).backing.value_or(gui::Rectangle{});
  }
  std::vector<S> click(std::string_view text, std::string_view after = {}) {
    EXPECT_TRUE(h.click_text(text, after)) << text;
    return h.take_messages();
  }
  void show(const SettingsScreen& screen) { h.show(corvane::screen::settings::view(gui::window::Id{1}, screen)); }
  void show(bool logged_in, bool confirm_reset, data::config::Config config = {}) {
    show(SettingsScreen{logged_in, confirm_reset, config});
  }
  gui::Harness<S> h{{1024, 1000}, corvane::theme::app_theme()};
};

TEST_F(SettingsView, TheAccountButtonFollowsTheLoginState) {
  for (bool logged_in : {true, false}) {
    show(logged_in, false);
    const std::string label = logged_in ? "Logout" : "Login with F1TV";
    auto messages = click(label);
    ASSERT_EQ(messages.size(), 1u);
    if (logged_in) {
      EXPECT_TRUE(std::holds_alternative<S::Logout>(messages[0].value));
    } else {
      EXPECT_TRUE(std::holds_alternative<S::Login>(messages[0].value));
    }
    // Both labels get the same width, so the button does not change size when the login state
    // does.
    EXPECT_EQ(face(label).width, 200);
  }
}

TEST_F(SettingsView, TheHeaderGoesBackAndTheResetAsksForConfirmationInRed) {
  show(false, false);
  const std::string left = corvane::font::icon("nav-arrow-left").content();
  // The header's title, after its arrow; the window's bar above shows the same word.
  auto back = click("Settings", left);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<S::Back>(back[0].value));
  const gui::Rectangle arrow = shown_text(left).bounds;
  EXPECT_EQ(arrow.x, shown_text("Formula 1 Account").bounds.x) << "the arrow comes first, at the column's edge";
  EXPECT_LT(arrow.x + arrow.width, shown_text("Settings", left).bounds.x);

  // The delay section has a Reset button too; searching after this heading picks the one for the
  // application.
  auto ask = click("Reset", "Reset Application");
  ASSERT_EQ(ask.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<S::ResetApplication>(ask[0].value));

  show(false, true);
  // Moves the pointer into the corner so that a hover style cannot change the colour read below.
  // The sample lies 4 pixels inside the left edge at half height, to hit the fill and not the
  // label.
  h.move_to({1, 1});
  h.draw();
  const gui::Rectangle confirm = face("Confirm");
  const gui::Color fill = h.renderer().pixel(int(confirm.x + 4), int(confirm.y + confirm.height / 2));
  EXPECT_GT(fill.r, 0.9f);
  EXPECT_LT(fill.g, 0.5f) << "the danger style's red";
  auto confirmed = click("Confirm");
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<S::ConfirmReset>(confirmed[0].value));
}

TEST_F(SettingsView, TheInputsShowTheStoredValuesAndSendTheWholeText) {
  data::config::Config config;
  config.delay = 5;
  show(false, false, config);
  EXPECT_EQ(face("5", "Delay (s)").width, 80);
  h.click(face("5", "Delay (s)").center());
  // The digit goes in after the 5 already there, and the message carries the whole new text, "57",
  // not just the key typed.
  h.type("7");
  auto typed = h.take_messages();
  ASSERT_EQ(typed.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<S::DelayChanged>(typed[0].value));
  EXPECT_EQ(std::get<S::DelayChanged>(typed[0].value).text, "57");

  show(false, false, config);
  h.click(face("15", "Window (s)").center());
  h.type("x");
  auto refused = h.take_messages();
  ASSERT_EQ(refused.size(), 1u);
  // The view passes the text on unfiltered: "15x" is sent as it stands, and refusing it is left to
  // the app.
  EXPECT_EQ(std::get<S::WindowChanged>(refused[0].value).text, "15x");
  auto reset = click("Reset", "Live Timing Delay");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<S::ResetDelay>(reset[0].value));
  EXPECT_GT(shown_text("Version").bounds.y, shown_text("Reset Application").bounds.y);
}

// A refused text leaves the fields showing the values in force, so the next edit starts
// from them and not from the refused text.
TEST_F(SettingsView, ARefusedEditLeavesTheFieldsShowingTheValuesInForce) {
  Fixture f;
  App app = logged_in_on_settings(f);
  app.config.delay = 12;
  app.config.delay_window = 34;
  app.show_settings();
  // One text for each way to be refused: "12x" is not a number, and "99999" is one but lies above
  // 3600.
  settle(app, settings(S{S::DelayChanged{"12x"}}));
  settle(app, settings(S{S::WindowChanged{"99999"}}));
  ASSERT_EQ(app.config.delay, 12);
  ASSERT_EQ(app.config.delay_window, 34);

  show(shown(app));
  h.click(face("12", "Delay (s)").center());
  h.type("7");
  h.click(face("34", "Window (s)").center());
  h.type("7");
  auto typed = h.take_messages();
  // One message for each field in the order typed. Had the refused texts stayed, the edits would
  // have started from "12x" and "99999".
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(std::get<S::DelayChanged>(typed[0].value).text, "127");
  EXPECT_EQ(std::get<S::WindowChanged>(typed[1].value).text, "347");
}

// Clearing the delay is refused and the field shows the value in force again, with the
// caret after it and the value selected: the digits typed next make the new delay.
TEST_F(SettingsView, AfterARefusedClearTypingReplacesTheValueInForce) {
  Fixture f;
  App app = logged_in_on_settings(f);
  app.config.delay = 5;
  app.show_settings();
  show(shown(app));
  // Hands each message to the app and shows its screen again, as the program does.
  const auto apply = [&] {
    // Each message is settled before the view is shown again, so the field is redrawn from the
    // stored value and not from what was typed.
    for (S& m : h.take_messages()) settle(app, settings(std::move(m)));
    show(shown(app));
  };
  h.click(face("5", "Delay (s)").center());
  h.key(gui::keyboard::Named::End);
  h.key(gui::keyboard::Named::Backspace);
  apply();
  ASSERT_EQ(app.config.delay, 5) << "the empty text is refused";
  // The 1 replaces the selected 5, and the 0 then follows it to make 10. Without the selection the
  // field would read 51 and then 510, both valid delays.
  for (const char* digit : {"1", "0"}) {
    h.type(digit);
    apply();
  }
  EXPECT_EQ(app.config.delay, 10);
  EXPECT_TRUE(h.find("10", "Delay (s)"));
}

TEST_F(SettingsView, ScrollsWhenTheWindowIsShort) {
  h.resize({600, 240});
  show(false, false);
  // The position is taken before scrolling and reused afterwards, so each click lands where the
  // header was at first.
  const gui::Point header = shown_text("Settings", corvane::font::icon("nav-arrow-left").content()).bounds.center();
  h.move_to(header);
  EXPECT_EQ(h.scroll(-100), gui::Status::Captured) << "the content overflows the window";
  h.click(header);
  // What scrolled into its place may answer the click; the header does not.
  for (const auto& m : h.take_messages())
    EXPECT_FALSE(std::holds_alternative<S::Back>(m.value)) << "the header scrolled out of view";
  h.move_to(header);
  h.scroll(100);
  // Empties the queue, so that the single message expected below comes from the last click.
  auto back = h.take_messages();
  h.click(header);
  back = h.take_messages();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<S::Back>(back[0].value));
}

TEST(AppSettingsView, TheHeaderBarToggleMaximiseOnADoubleClick) {
  Fixture f;
  App app = logged_in_on_settings(f);
  // Shows the app's whole main window rather than the settings view alone, because the bar belongs
  // to the window around the screen.
  gui::Harness<Message> h({1024, 668}, corvane::theme::app_theme());
  h.show(app.view(app.main_window));
  // The bar is the screen's top 32, its title centred in it; it is pressed at its right end,
  // which shows that it spans the window.
  const auto screen = h.find_key("screen");
  // With no `after` text this finds the bar's own title, which comes before the header of the same
  // name.
  const auto title = h.find("Settings");
  ASSERT_TRUE(screen && title);
  EXPECT_FLOAT_EQ(title->bounds.center().y - screen->y, 16);
  EXPECT_EQ(screen->width, 1024);
  const gui::Point right_end{screen->x + screen->width - 2, title->bounds.center().y};
  h.click(right_end);
  EXPECT_TRUE(h.take_messages().empty()) << "a single click does nothing";
  // A second click at the same point makes the double click. It must send exactly one message,
  // naming the window the bar belongs to.
  h.click(right_end);
  auto messages = h.take_messages();
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(kind(messages[0]), "ToggleMaximize");
  EXPECT_EQ(std::get<Message::ToggleMaximize>(messages[0].value).window, app.main_window);
}

}  // namespace
