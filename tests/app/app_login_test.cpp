/*
 * Drives the app through onboarding and the login form by passing messages to App::update and
 * running the tasks that come back. A login takes three steps: Submit starts it, its result
 * message starts the save of the token, and AuthSaved puts the token in force and leads on to the
 * home screen. The helpers stop between these steps, so a test can close the form, log out or
 * reset while a message is still pending. The fixture's world supplies the results and records the
 * calls, so stored data is checked along with the app's state.
 */
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "app_fixture.hpp"
#include "src/main/modal.hpp"

namespace {

using namespace app_test;
using Screen = corvane::main::Screen;
using Toast = corvane::main::Toast;
using M = corvane::main::ModalMessage;
using L = corvane::screen::accounts::LoginMessage;
using corvane::screen::accounts::LoginForm;

Message modal(M m) { return corvane::main::modal::wrap_message(std::move(m)); }

// Null both when no modal is open and when the open one is not the login form. The pointer leads
// into app.open_modal, so fetch it again after an update that may replace or close the modal.
const LoginForm* form(const App& app) {
  return app.open_modal ? std::get_if<LoginForm>(&app.open_modal->value) : nullptr;
}

// Opens the form on the accounts screen and types both fields.
void fill(App& app, std::string email, std::string password) {
  // True asks for the login form; false is the answer that continues without a login.
  run(app.update(Message{Message::Accounts{true}}));
  run(app.update(modal(M{L{L::EmailChanged{std::move(email)}}})));
  run(app.update(modal(M{L{L::PasswordChanged{std::move(password)}}})));
}

// Submits and hands back the login's result message without applying it.
std::optional<Message> submit(App& app) {
  // The login itself has run once this returns, so world->logins already holds it; the app has
  // just not seen the result. No value means that Submit sent no message.
  Outcome out = run(app.update(modal(M{L{L::Submit{}}})));
  if (out.messages.empty()) return std::nullopt;
  return std::move(out.messages.front());
}

// Applies a login's result and then the save of its token that it starts; the outcome of
// the last step.
Outcome finish(App& app, Message result) {
  Outcome out = run(app.update(std::move(result)));
  // A refused login starts no save, so its first outcome is already the last. A failed save still
  // arrives as AuthSaved and takes the second step.
  if (out.messages.size() != 1 || kind(out.messages.front()) != "AuthSaved") return out;
  return run(app.update(std::move(out.messages.front())));
}

TEST(AppOnboarding, ContinueWithoutLoginSavesAndGoesHome) {
  Fixture f;
  App app = f.on_screen(data::config::Config{});
  run(app.update(Message{Message::Welcome{}}));
  ASSERT_TRUE(app.screen.is<Screen::Accounts>());
  const Outcome out = run(app.update(Message{Message::Accounts{false}}));
  EXPECT_TRUE(app.screen.is<Screen::Home>());
  EXPECT_EQ(out.kinds(), (std::vector<std::string>{"ConfigSaved", "HomeLoaded", "PastMeetingsLoaded"}));
  EXPECT_EQ(f.world->saved_configs, std::vector<data::config::Config>{onboarded(false)});
  EXPECT_EQ(app.config, onboarded(false));
}

TEST(AppOnboarding, LoginToF1OpensAnEmptyFormThatCloseDiscards) {
  Fixture f;
  App app = f.on_accounts();
  // Another modal is open beforehand, so the test also shows that asking for a login replaces it.
  app.open_modal = corvane::main::AppModal{corvane::main::AppModal::WindowMenu{}};
  fill(app, "a@b.c", "pw");
  ASSERT_TRUE(form(app)) << "the form replaces the open modal";
  EXPECT_EQ(form(app)->email, "a@b.c");
  EXPECT_FALSE(form(app)->from_settings);
  run(app.update(modal(M{M::Close{}})));
  EXPECT_FALSE(app.open_modal);
  run(app.update(Message{Message::Accounts{true}}));
  ASSERT_TRUE(form(app));
  EXPECT_TRUE(form(app)->email.empty() && form(app)->password.text().empty());
  EXPECT_TRUE(app.screen.is<Screen::Accounts>());
  EXPECT_FALSE(app.token);

  // Edits reach only the login form.
  app.open_modal = corvane::main::AppModal{corvane::main::AppModal::WindowMenu{}};
  run(app.update(modal(M{L{L::EmailChanged{"x"}}})));
  EXPECT_FALSE(form(app));
  app.open_modal.reset();
  // With no modal at all, Submit has no form to read and starts no task.
  EXPECT_TRUE(run(app.update(modal(M{L{L::Submit{}}}))).none);
}

TEST(AppLogin, EmptyFieldsStartNoLogin) {
  Fixture f;
  const std::vector<std::pair<std::string, std::string>> cases = {{"", "pw"}, {"a@b.c", ""}, {"", ""}};
  for (const auto& [email, password] : cases) {
    App app = f.on_accounts();
    fill(app, email, password);
    EXPECT_FALSE(submit(app)) << email << "/" << password;
  }
  EXPECT_TRUE(f.world->logins.empty());
  App app = f.on_accounts();
  fill(app, " ", " ");
  EXPECT_TRUE(submit(app)) << "white space counts as content";
}

TEST(AppLogin, SuccessStoresTheTokenAndGoesHome) {
  Fixture f;
  App app = f.on_accounts();
  // A toast left from before, so that the check below shows a successful login clearing it.
  app.toast = Toast{Toast::SaveFailed{}};
  fill(app, "a@b.c", "secret");
  auto result = submit(app);
  ASSERT_TRUE(result);
  EXPECT_EQ(f.world->logins, (std::vector<std::pair<std::string, std::string>>{{"a@b.c", "secret"}}));
  const Outcome out = finish(app, std::move(*result));
  EXPECT_EQ(f.world->saved_tokens, std::vector<std::string>{"tok"});
  EXPECT_EQ(app.token, "tok");
  EXPECT_EQ(app.config, onboarded(true));
  EXPECT_FALSE(app.open_modal);
  EXPECT_FALSE(app.toast);
  EXPECT_TRUE(app.screen.is<Screen::Home>());
  // These kinds come from the AuthSaved step: the configuration is saved and home is loaded after
  // the token is stored, not when the login result arrives.
  EXPECT_EQ(out.kinds(), (std::vector<std::string>{"ConfigSaved", "HomeLoaded", "PastMeetingsLoaded"}));
}

TEST(AppLogin, DoubleSubmitStartsOneLogin) {
  Fixture f;
  App app = f.on_accounts();
  fill(app, "a@b.c", "secret");
  ASSERT_TRUE(submit(app));
  // The first result is never applied here, so the form stays in its submitting state and the
  // second Submit is refused.
  EXPECT_TRUE(form(app)->submitting);
  EXPECT_FALSE(submit(app)) << "Login is disabled while a login runs";
  EXPECT_EQ(f.world->logins.size(), 1u);
}

TEST(AppLogin, LateResultAfterCloseIsDropped) {
  Fixture f;
  App app = f.on_accounts();
  fill(app, "a@b.c", "secret");
  auto late = submit(app);
  ASSERT_TRUE(late);
  // The login has already produced its result, so closing cannot stop it; the app must recognise
  // the message as belonging to a form that is gone.
  run(app.update(modal(M{M::Close{}})));
  // Opening the form again does not revive the abandoned login.
  run(app.update(Message{Message::Accounts{true}}));
  EXPECT_TRUE(run(app.update(std::move(*late))).none);
  EXPECT_FALSE(app.token);
  EXPECT_TRUE(f.world->saved_tokens.empty());
  EXPECT_TRUE(form(app)) << "the new form stays open";
  EXPECT_TRUE(app.screen.is<Screen::Accounts>());

  // So does a result that arrives after a reset.
  fill(app, "a@b.c", "secret");
  auto before_reset = submit(app);
  // ConfirmReset is dropped on other screens, so the settings screen has to be shown before it is
  // sent.
  app.show_settings();
  run(app.update(Message{Message::Settings{{corvane::screen::settings::Message::ConfirmReset{}}}}));
  finish(app, std::move(*before_reset));
  EXPECT_FALSE(app.token);
}

TEST(AppLogin, ClosingTheFormEndsItsLogin) {
  Fixture f;
  App app = f.on_accounts();
  fill(app, "a@b.c", "secret");
  // The task is kept without being run, so the form closes before the login has sent anything.
  // This is the other half of the late result case, where the message was already out.
  gui::Task<Message> login = app.update(modal(M{L{L::Submit{}}})).task;
  run(app.update(modal(M{M::Close{}})));
  EXPECT_TRUE(run(std::move(login)).messages.empty()) << "a closed form's login sends nothing";
}

// A logout or reset while the token is being stored: the token is not taken on, and the
// file written meanwhile is removed again.
TEST(AppLogin, ATokenStoredAfterALogoutIsRemovedAgain) {
  Fixture f;
  App app = f.on_accounts();
  fill(app, "a@b.c", "secret");
  Outcome stored = run(app.update(std::move(*submit(app))));
  ASSERT_EQ(stored.kinds(), std::vector<std::string>{"AuthSaved"});
  app.show_settings();
  run(app.update(Message{Message::Settings{{corvane::screen::settings::Message::Logout{}}}}));
  // The logout resets the auth file too. Clearing the record leaves just the calls made by the
  // late AuthSaved, whose own reset must remove the file written in between.
  f.world->file_calls.clear();
  const Outcome late = run(app.update(std::move(stored.messages.front())));
  EXPECT_EQ(late.kinds(), std::vector<std::string>{"AuthReset"});
  EXPECT_EQ(f.world->file_calls, std::vector<std::string>{"reset auth"});
  EXPECT_FALSE(app.token);
}

TEST(AppLogin, FailuresLeaveAToast) {
  Fixture f;
  struct Case {
    std::string name;
    bool login_fails;
    std::string log;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"login refused", true, "failed to login with webview err=F1Api(\"401\")", "Failed to login with webview."},
      {"auth.json not written", false, "failed to write auth to keychain err=Keyring(\"no secret service\")",
       "Failed to save your login details."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.world->login_result = c.login_fails ? base::expected<data::f1::auth::Login, data::auth::Error>(
                                                base::unexpected(data::auth::Error::f1_api("401")))
                                          : data::f1::auth::Login{"tok", {}};
    // The save is set to fail in both cases, but the refused login ends before it, so each case
    // yields its own log line and toast.
    f.world->save_auth_result = base::unexpected(data::auth::Error::keyring("no secret service"));
    App app = f.on_accounts();
    // A token from an earlier login must survive both failures, since a new one replaces it only
    // after a successful save.
    app.token = "earlier";
    fill(app, "a@b.c", "hunter2");
    auto result = submit(app);
    base::log::Capture capture;
    EXPECT_TRUE(finish(app, std::move(*result)).none);
    EXPECT_TRUE(capture.contains(c.log));
    EXPECT_FALSE(capture.contains("hunter2")) << "the password is never logged";
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->title(), "Login failed");
    EXPECT_EQ(app.toast->body(), c.body);
    EXPECT_EQ(app.token, "earlier");
    EXPECT_EQ(app.config, onboarded(true));
    EXPECT_FALSE(app.open_modal);
    EXPECT_TRUE(app.screen.is<Screen::Accounts>());
  }
}

TEST(AppLogin, SuccessNavigatesOnlyFromTheAccountsOrSettingsScreen) {
  Fixture f;
  App app = f.on_accounts();
  fill(app, "a@b.c", "secret");
  auto result = submit(app);
  // Home is put in place directly, without its load tasks, so a HomeLoaded in the outcome could
  // come only from the login.
  app.screen.value = Screen::Home{};
  const Outcome out = finish(app, std::move(*result));
  EXPECT_EQ(out.kinds(), std::vector<std::string>{"ConfigSaved"}) << "no second home load";
  EXPECT_EQ(app.token, "tok");

  App settings = f.on_accounts();
  // Starts logged out with the reset question open; after the login the first flag must be true
  // and the second false.
  settings.screen.value = Screen::Settings{{false, true, {}}};
  settings.open_login_form(true);
  // The fields are typed by hand because fill begins with the accounts screen's message, while
  // this form was opened from settings.
  run(settings.update(modal(M{L{L::EmailChanged{"a@b.c"}}})));
  run(settings.update(modal(M{L{L::PasswordChanged{"pw"}}})));
  finish(settings, std::move(*submit(settings)));
  ASSERT_TRUE(settings.screen.is<Screen::Settings>());
  EXPECT_TRUE(std::get<Screen::Settings>(settings.screen.value).settings.logged_in);
  EXPECT_FALSE(std::get<Screen::Settings>(settings.screen.value).settings.confirm_reset);
}

}  // namespace
