/*
 * Turns a Message into a state change, a task and a note of which windows to redraw. App::update
 * picks the handler by the message's alternative; the screens report what they changed, while the
 * shell's own arms ask for all windows or none. Tasks come back as further messages: a
 * configuration save ends as ConfigSaved, which raises or clears a toast. Requests to close a
 * window are settled here too.
 */
#include "base/log.hpp"
#include "src/main/app.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

namespace {

constexpr std::string_view TARGET = "corvane";

}  // namespace

// What is not LoginFailed gets the wording of a failed save, here and in body, so a new
// alternative needs its own branch in both.
std::string Toast::title() const {
  if (const auto* login = std::get_if<LoginFailed>(&value))
    return login->from_settings ? "Settings login failed" : "Login failed";
  return "Failed to save settings";
}

std::string Toast::body() const {
  if (const auto* login = std::get_if<LoginFailed>(&value)) return login->message;
  return "Your changes were not saved. Please try again.";
}

// save_config takes config by value: changes made after this call need a save of their own.
gui::Task<Message> App::save_config_task() const {
  // The save is made now, so that it counts as pending from this moment (config::flush).
  return gui::task::perform(config_saved(services_->save_config(config)), [](Message m) { return m; });
}

// saving is a by-value parameter and so lives in the coroutine's frame until awaited. An asio
// awaitable can only be moved, hence the std::move.
boost::asio::awaitable<Message> App::config_saved(
    boost::asio::awaitable<base::expected<void, data::config::Error>> saving) {
  auto result = co_await std::move(saving);
  co_return Message{Message::ConfigSaved{std::move(result)}};
}

gui::Views App::main_view(bool changed) const {
  return changed ? gui::Views::of({main_window}) : gui::Views::none();
}

// The message is taken by value so that the arms can move their contents out of it.
gui::Update<Message> App::update(Message message) {
  // The shell's own arms may change any window; the screens' say what they changed.
  const auto everything = [](gui::Task<Message> task) { return gui::Update<Message>{std::move(task)}; };
  const auto nothing = [](gui::Task<Message> task) { return gui::Update<Message>{std::move(task), gui::Views::none()}; };
  return std::visit(
      Overloaded{
          [&](Message::Home& m) { return on_home(std::move(m.message)); },
          [&](Message::Welcome& m) { return on_welcome(m.message); },
          [&](Message::Accounts& m) { return on_accounts(m.message); },
          [&](Message::Dashboard& m) { return on_dashboard(std::move(m.message)); },
          [&](Message::Settings& m) { return on_settings(std::move(m.message)); },
          [&](Message::ToggleMaximize& m) { return nothing(gui::window::toggle_maximise<Message>(m.window)); },
          [&](Message::Modal& m) { return on_modal(std::move(m.message)); },
          [&](Message::Shortcut& m) {
            if (m.code == Shortcut::CtrlM) return nothing(gui::window::minimise<Message>(m.window));
            return nothing({});
          },
          [&](Message::LatestRelease& m) { return on_latest_release(std::move(m.release)); },
          [&](Message::Update& m) { return on_update(std::move(m.message)); },
          [&](Message::ConfigSaved& m) {
            if (m.result) {
              // A successful save clears the toast of an earlier failed one but leaves a login
              // failure showing. With nothing to clear, no window is redrawn.
              if (!toast || !std::holds_alternative<Toast::SaveFailed>(toast->value)) return nothing({});
              toast.reset();
            } else {
              CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", m.result.error().debug_value())),
                                 "failed to save config");
              toast = Toast{Toast::SaveFailed{}};
            }
            return everything({});
          },
          [&](Message::ConfigDeleted& m) {
            // The reset has already changed the state and the screen, so a failed removal is
            // logged and not shown.
            if (!m.result)
              CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", m.result.error().debug_value())),
                                 "failed to delete config during reset");
            return nothing({});
          },
          [&](Message::WindowEvent& m) { return on_window_event(m.window, m.event); },
          [&](Message::AuthSaved& m) { return everything(auth_saved(std::move(m))); },
          [&](Message::AuthReset& m) {
            if (!m.result)
              CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", m.result.error().debug_value())),
                                 "failed to reset auth");
            return nothing({});
          },
      },
      message.value);
}

gui::Update<Message> App::on_welcome(screen::welcome::Message message) {
  auto* shown = std::get_if<Screen::Welcome>(&screen.value);
  if (!shown) return {{}, gui::Views::none()};
  // Its one request is the accounts screen.
  auto step = screen::welcome::update(*shown, message);
  // shown points into screen.value, so the screen's update has to run before this line. Messages
  // its task sends later find no welcome screen and are dropped above.
  screen.value = Screen::Accounts{};
  return {std::move(step.task).map([](screen::welcome::Message m) { return Message{Message::Welcome{m}}; })};
}

gui::Update<Message> App::on_window_event(gui::window::Id window, const window::Event& event) {
  if (!event.is<window::Event::CloseRequested>()) return {{}, gui::Views::none()};
  // Closing the main window ends the program, whatever other windows are open.
  if (window == main_window) return {gui::task::exit<Message>(), gui::Views::none()};
  // The dialog's close request goes through its own update, so its state changes along with the
  // window.
  if (update_dialog && window == update_dialog->window_id)
    return on_update(screen::update::close_requested(*update_dialog));
  // On the dashboard screen the remaining windows are all handed to the dashboard, so the fallback
  // below serves the other screens.
  if (auto* dashboard = std::get_if<Screen::Dashboard>(&screen.value)) {
    return {dashboard->dashboard->close_window(window).map(dashboard_message)};
  }
  // Every window is opened with closing on request off: a window nothing else claims is
  // closed here, so that none is left that cannot be closed.
  return {gui::window::close<Message>(window), gui::Views::none()};
}

}  // namespace corvane::main
