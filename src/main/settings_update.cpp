#include "src/main/app.hpp"
#include "src/main/embedded_image.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

void App::show_settings() { screen.value = Screen::Settings{screen::settings::SettingsScreen{token.has_value(), false}}; }

gui::Task<Message> App::on_settings(screen::settings::Message message) {
  auto* shown = std::get_if<Screen::Settings>(&screen.value);
  if (!shown) return {};
  auto request = screen::settings::update(shown->settings, std::move(message), config);
  using Request = screen::settings::SettingsRequest;
  std::vector<gui::Task<Message>> tasks;
  std::visit(Overloaded{
                 [&](Request::None&) {},
                 [&](Request::ShowHome&) { tasks.push_back(show_home()); },
                 [&](Request::OpenLogin&) {
                   close_modal();
                   LoginForm form;
                   form.from_settings = true;
                   open_modal = AppModal{std::move(form)};
                 },
                 [&](Request::Logout&) {
                   token.reset();
                   config.with_formula1_login = false;
                   ++account_generation;
                   tasks.push_back(save_config_task());
                   tasks.push_back(reset_auth_task());
                 },
                 [&](Request::SaveConfig& save) {
                   config = std::move(save.config);
                   tasks.push_back(save_config_task());
                 },
                 [&](Request::ResetApplication&) {
                   config = data::config::Config{};
                   token.reset();
                   ++account_generation;
                   new_login_generation();
                   screen.value = Screen::Welcome{main::embedded_image()};
                   // Both go through their store's one writer: a save still in flight cannot bring
                   // config.json back after this removal.
                   tasks.push_back(gui::task::perform(services_->remove_config(),
                                                      [](base::expected<void, data::config::Error> result) {
                                                        return Message{Message::ConfigDeleted{std::move(result)}};
                                                      }));
                   tasks.push_back(reset_auth_task());
                 },
             },
             request.value);
  return gui::Task<Message>::batch(std::move(tasks));
}

}  // namespace corvane::main
