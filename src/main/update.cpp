#include "base/log.hpp"
#include "src/main/app.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

namespace {

constexpr std::string_view TARGET = "corvane";

}  // namespace

std::string Toast::title() const {
  if (const auto* login = std::get_if<LoginFailed>(&value))
    return login->from_settings ? "Settings login failed" : "Login failed";
  return "Failed to save settings";
}

std::string Toast::body() const {
  if (const auto* login = std::get_if<LoginFailed>(&value)) return login->message;
  return "Your changes were not saved. Please try again.";
}

gui::Task<Message> App::save_config_task() const {
  // The save is made now, so that it counts as pending from this moment (config::flush).
  return gui::task::perform(config_saved(services_->save_config(config)), [](Message m) { return m; });
}

boost::asio::awaitable<Message> App::config_saved(
    boost::asio::awaitable<base::expected<void, data::config::Error>> saving) {
  auto result = co_await std::move(saving);
  co_return Message{Message::ConfigSaved{std::move(result)}};
}

gui::Update<Message> App::update(Message message) {
  // Every message but the dashboard's may change what the main window shows.
  if (auto* dashboard = std::get_if<Message::Dashboard>(&message.value)) return on_dashboard(std::move(dashboard->message));
  return {std::visit(
      Overloaded{
          [&](Message::Home& m) { return on_home(std::move(m.message)); },
          [&](Message::Welcome&) -> gui::Task<Message> {
            if (screen.is<Screen::Welcome>()) screen.value = Screen::Accounts{};
            return {};
          },
          [&](Message::Accounts& m) { return on_accounts(m.login); },
          [&](Message::Dashboard&) -> gui::Task<Message> { return {}; },
          [&](Message::Settings& m) { return on_settings(std::move(m.message)); },
          [&](Message::ToggleMaximize& m) { return gui::window::toggle_maximise<Message>(m.window); },
          [&](Message::Modal& m) { return on_modal(std::move(m.message)); },
          [&](Message::Shortcut& m) -> gui::Task<Message> {
            if (m.code == Shortcut::CtrlM) return gui::window::minimise<Message>(m.window);
            return {};
          },
          [&](Message::LatestRelease& m) -> gui::Task<Message> {
            latest_release = std::move(m.release);
            return offer_update();
          },
          [&](Message::Update& m) { return on_update(std::move(m.message)); },
          [&](Message::HomeResult& m) { return on_home_result(std::move(m.result)); },
          [&](Message::LoginFinished& m) { return login_finished(std::move(m)); },
          [&](Message::ConfigSaved& m) -> gui::Task<Message> {
            if (m.result) {
              if (toast && std::holds_alternative<Toast::SaveFailed>(toast->value)) toast.reset();
            } else {
              CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", m.result.error().debug_value())),
                                 "failed to save config");
              toast = Toast{Toast::SaveFailed{}};
            }
            return {};
          },
          [&](Message::ConfigDeleted& m) -> gui::Task<Message> {
            if (!m.result)
              CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", m.result.error().debug_value())),
                                 "failed to delete config during reset");
            return {};
          },
          [&](Message::WindowEvent& m) { return on_window_event(m.window, m.event); },
          [&](Message::AuthSaved& m) { return auth_saved(std::move(m)); },
          [&](Message::AuthReset& m) -> gui::Task<Message> {
            if (!m.result)
              CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", m.result.error().debug_value())),
                                 "failed to reset auth");
            return {};
          },
      },
      message.value)};
}

gui::Task<Message> App::on_window_event(gui::window::Id window, const window::Event& event) {
  if (!event.is<window::Event::CloseRequested>()) return {};
  if (window == main_window) return gui::task::exit<Message>();
  if (update_dialog && window == update_dialog->window_id) return update_window_close_requested();
  if (auto* dashboard = std::get_if<Screen::Dashboard>(&screen.value)) {
    return dashboard->dashboard->close_window(window).map(
        [](screen::dashboard::Message m) { return Message{Message::Dashboard{std::move(m)}}; });
  }
  // Every window is opened with closing on request off: a window nothing else claims is
  // closed here, so that none is left that cannot be closed.
  return gui::window::close<Message>(window);
}

}  // namespace corvane::main
