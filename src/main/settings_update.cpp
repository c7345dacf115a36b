#include "data/config/delay.hpp"
#include "src/main/app.hpp"
#include "src/main/embedded_image.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

namespace {

using SettingsMessage = screen::settings::Message;

}  // namespace

void App::show_settings() { screen.value = Screen::Settings{screen::settings::SettingsScreen{token.has_value(), false}}; }

gui::Task<Message> App::on_settings(screen::settings::Message message) {
  auto* shown = std::get_if<Screen::Settings>(&screen.value);
  if (!shown) return {};
  screen::settings::SettingsScreen& settings = shown->settings;
  // A text that does not parse leaves the value, and the field shows it again.
  auto set_delay = [&](std::int64_t data::config::Config::*field, std::string_view text) -> gui::Task<Message> {
    auto value = data::config::parse_delay(text);
    if (!value) return {};
    config.*field = *value;
    return save_config_task();
  };
  return std::visit(
      Overloaded{
          [&](SettingsMessage::Back&) { return show_home(); },
          [&](SettingsMessage::Login&) -> gui::Task<Message> {
            close_modal();
            LoginForm form;
            form.from_settings = true;
            open_modal = AppModal{std::move(form)};
            return {};
          },
          [&](SettingsMessage::Logout&) {
            token.reset();
            config.with_formula1_login = false;
            settings.logged_in = false;
            ++account_generation;
            std::vector<gui::Task<Message>> tasks;
            tasks.push_back(save_config_task());
            tasks.push_back(reset_auth_task());
            return gui::Task<Message>::batch(std::move(tasks));
          },
          [&](SettingsMessage::DelayChanged& m) { return set_delay(&data::config::Config::delay, m.text); },
          [&](SettingsMessage::WindowChanged& m) { return set_delay(&data::config::Config::delay_window, m.text); },
          [&](SettingsMessage::ResetDelay&) {
            const data::config::Config defaults;
            config.delay = defaults.delay;
            config.delay_window = defaults.delay_window;
            return save_config_task();
          },
          [&](SettingsMessage::ResetApplication&) -> gui::Task<Message> {
            settings.confirm_reset = true;
            return {};
          },
          [&](SettingsMessage::ConfirmReset&) {
            config = data::config::Config{};
            token.reset();
            ++account_generation;
            new_login_generation();
            screen.value = Screen::Welcome{main::embedded_image()};
            // Both go through their store's one writer: a save still in flight cannot bring
            // config.json back after this removal.
            std::vector<gui::Task<Message>> tasks;
            tasks.push_back(gui::task::perform(services_->remove_config(),
                                               [](base::expected<void, data::config::Error> result) {
                                                 return Message{Message::ConfigDeleted{std::move(result)}};
                                               }));
            tasks.push_back(reset_auth_task());
            return gui::Task<Message>::batch(std::move(tasks));
          },
      },
      message.value);
}

}  // namespace corvane::main
