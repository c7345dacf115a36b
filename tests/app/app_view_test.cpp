/*
 * Drives the app's real view through a test harness: a test shows app.view, clicks or types, takes
 * the messages the widgets made and hands them to app.update itself. A message that is taken but
 * not handed on leaves the app as it was, and some tests use this. After an update the view has to
 * be shown again before the harness works on the new state. Focus lives in the harness from one
 * show to the next, so the focus tests keep one harness throughout.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "gui/harness.hpp"
#include "src/screen/accounts/login_form.hpp"
#include "src/screen/settings/settings.hpp"
#include "src/theme.hpp"

namespace {

using namespace app_test;
using LoginMessage = corvane::screen::accounts::LoginMessage;
using corvane::screen::accounts::LoginForm;
using Toast = corvane::main::Toast;

TEST(AppView, WelcomeContinueLeadsToTheAccountsScreen) {
  Fixture f;
  App app = f.on_screen(data::config::Config{});
  gui::Harness<Message> h({1024, 668}, corvane::theme::app_theme());
  h.show(app.view(app.main_window));
  ASSERT_TRUE(h.click_text("Continue"));
  auto messages = h.take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(kind(messages[0]), "Welcome");
  // The click by itself changes nothing in the app; the screen switches when the message goes
  // through update.
  run(app.update(std::move(messages[0])));
  EXPECT_TRUE(app.screen.is<corvane::main::Screen::Accounts>());
  // No show follows the update, so this is a picture of the view shown at the top.
  EXPECT_FALSE(h.png().empty());
}

TEST(AppView, LoginButtonIsDisabledWhileALoginRuns) {
  load_fonts();
  LoginForm form;
  form.email = "a@b.c";
  form.password.assign("pw");
  // The idle pass comes first and proves that this click makes a Submit, so the silence of the
  // second pass is due to `submitting`.
  for (bool submitting : {false, true}) {
    form.submitting = submitting;
    // A new harness for each pass keeps widget state of the idle form out of the submitting one.
    gui::Harness<LoginMessage> h({320, 400}, corvane::theme::app_theme());
    h.show(corvane::screen::accounts::login_form::view(form));
    // True in both passes: it tells that the label was found, not that the button took the press.
    // Only the message count tells them apart.
    ASSERT_TRUE(h.click_text("Login"));
    const auto messages = h.take_messages();
    EXPECT_EQ(messages.size(), submitting ? 0u : 1u) << submitting;
    if (!messages.empty()) {
      EXPECT_TRUE(std::holds_alternative<LoginMessage::Submit>(messages[0].value));
    }
  }
}

TEST(AppView, ToastStaysAboveTheScreenUnderTheModal) {
  Fixture f;
  App app = f.on_accounts();
  app.toast = Toast{Toast::SaveFailed{}};
  gui::Harness<Message> h({1024, 668}, corvane::theme::app_theme());
  h.show(app.view(app.main_window));
  // Both lookups may come back empty, so they are asserted before being dereferenced.
  const auto toast = h.find_key("toast"), screen = h.find_key("screen");
  ASSERT_TRUE(toast && screen);
  EXPECT_GT(screen->y, 0) << "the toast pushes the screen down";

  run(app.update(Message{Message::Accounts{true}}));
  h.show(app.view(app.main_window));
  // Exactly one message may come of Escape, and it must close the modal while the toast set
  // earlier stays.
  h.send(gui::keyboard::Event{gui::keyboard::KeyPressed{gui::keyboard::Key::named(gui::keyboard::Named::Escape), {}, {}, false}});
  auto messages = h.take_messages();
  ASSERT_EQ(messages.size(), 1u);
  run(app.update(std::move(messages[0])));
  EXPECT_FALSE(app.open_modal) << "Escape dismisses the form";
  EXPECT_TRUE(app.toast);
}

// Types "x": the email text of each message it made, "" for a message of another kind.
std::vector<std::string> emails_typed(gui::Harness<Message>& h) {
  h.type("x");
  std::vector<std::string> out;
  for (const Message& m : h.take_messages()) {
    // A failed step yields null, which the later steps pass on. A foreign message thus becomes ""
    // instead of being dropped, and a comparison with {"x"} also fails on extra messages.
    const auto* modal = std::get_if<Message::Modal>(&m.value);
    const auto* login = modal ? std::get_if<LoginMessage>(&modal->message.value) : nullptr;
    const auto* email = login ? std::get_if<LoginMessage::EmailChanged>(&login->value) : nullptr;
    out.push_back(email ? email->text : "");
  }
  return out;
}

TEST(AppView, AToastLeavesTheFocusOfTheLoginForm) {
  Fixture f;
  App app = f.on_accounts();
  run(app.update(Message{Message::Accounts{true}}));
  ASSERT_TRUE(app.open_modal);
  const gui::Size size{1024, 668};
  gui::Harness<Message> h(size, corvane::theme::app_theme());
  h.show(app.view(app.main_window));
  ASSERT_TRUE(h.click_text("name@example.com")) << "the empty email field's placeholder";
  // These messages never reach app.update, so the app's email stays empty and each later round
  // expects "x" again, not "xx".
  ASSERT_EQ(emails_typed(h), std::vector<std::string>{"x"});

  // Typing still reaches the email field, and it alone, with the toast and after it.
  for (bool shown : {true, false}) {
    if (shown) app.toast = Toast{Toast::SaveFailed{}};
    else app.toast.reset();
    // Nothing is clicked again here: the focus has to survive the toast's coming and going.
    h.show(app.view(app.main_window));
    EXPECT_EQ(emails_typed(h), std::vector<std::string>{"x"}) << shown;
  }
}

// Tab and Shift+Tab move between the login form's fields in order, round from the last to
// the first, each field taking the focus with its text selected; the password never shows.
// The form is open over the settings screen, whose delay fields Tab does not reach.
TEST(AppView, TabMovesBetweenTheLoginFieldsAndThePasswordStaysHidden) {
  Fixture f;
  App app = f.on_screen(onboarded(false));
  app.show_settings();
  // Opens the login form from the settings screen, which stays beneath it.
  run(app.update(Message{Message::Settings{corvane::screen::settings::Message{corvane::screen::settings::Message::Login{}}}}));
  ASSERT_TRUE(app.open_modal);
  gui::Harness<Message> h({1024, 668}, corvane::theme::app_theme());
  h.show(app.view(app.main_window));
  // Types `text` into the focused field; the fields the messages went to, "email" or
  // "password", once each, and the form then as the app holds it.
  const auto type = [&](std::string_view text) {
    h.type(text);
    std::vector<std::string> fields;
    for (Message& m : h.take_messages()) {
      const auto* modal = std::get_if<Message::Modal>(&m.value);
      const auto* login = modal ? std::get_if<LoginMessage>(&modal->message.value) : nullptr;
      const std::string field = !login ? "other"
                                : std::holds_alternative<LoginMessage::EmailChanged>(login->value)    ? "email"
                                : std::holds_alternative<LoginMessage::PasswordChanged>(login->value) ? "password"
                                                                                                      : "other";
      // Only neighbouring repeats are merged: email, email, password gives two entries, while
      // email, password, email would give three and fail the test.
      if (fields.empty() || fields.back() != field) fields.push_back(field);
      // Moved last, because `modal` and `login` point into `m`.
      run(app.update(std::move(m)));
    }
    h.show(app.view(app.main_window));
    return fields;
  };
  const auto tab = [&](bool shift = false) {
    gui::keyboard::Modifiers modifiers;
    modifiers.shift = shift;
    EXPECT_EQ(h.key(gui::keyboard::Named::Tab, modifiers), gui::Status::Captured);
  };
  // Refers into the open modal, so it follows each update but is valid only while that form stays
  // open.
  const auto& form = std::get<LoginForm>(app.open_modal->value);

  ASSERT_TRUE(h.click_text("name@example.com"));
  EXPECT_EQ(type("a@b.c"), std::vector<std::string>{"email"});
  tab();
  EXPECT_EQ(type("secret"), std::vector<std::string>{"password"}) << "Tab leads to the password";
  EXPECT_EQ(form.email, "a@b.c");
  EXPECT_EQ(form.password.text(), "secret");
  for (const gui::ShownText& t : h.texts()) EXPECT_EQ(t.content.find("secret"), std::string::npos) << t.content;
  EXPECT_TRUE(h.find("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"))
      << "six bullets";

  tab(true);
  EXPECT_EQ(type("x@y.z"), std::vector<std::string>{"email"}) << "Shift+Tab leads back, the text selected";
  EXPECT_EQ(form.email, "x@y.z");
  // From the email field, the first Tab goes to the password and the second wraps round to the
  // email.
  tab();
  tab();
  EXPECT_EQ(type("q"), std::vector<std::string>{"email"}) << "Tab from the password comes round to the e-mail";
  EXPECT_EQ(form.email, "q");
  EXPECT_EQ(form.password.text(), "secret");
  tab(true);
  // The "2" replaces the whole of "secret", as the password is selected too when Shift+Tab reaches
  // it.
  EXPECT_EQ(type("2"), std::vector<std::string>{"password"}) << "Shift+Tab from the first goes to the last";
  EXPECT_EQ(form.password.text(), "2");
}

TEST(AppView, OtherWindowsDrawNothing) {
  Fixture f;
  App app = f.on_accounts();
  gui::Harness<Message> h({400, 300});
  h.show(app.view(gui::window::Id{99999}));
  // For an id other than the main window's the view is a bare node, though the title is the same
  // for both.
  EXPECT_TRUE(h.node().children.empty());
  EXPECT_EQ(app.title(gui::window::Id{99999}), "Corvane");
  EXPECT_EQ(app.title(app.main_window), "Corvane");
}

}  // namespace
