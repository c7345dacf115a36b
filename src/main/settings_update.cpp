/*
 * Applies what the settings screen asks of the shell. on_settings lets the screen update itself
 * first, then carries out its request, such as a login, a logout or a reset, and gathers the
 * resulting tasks into one batch. Where the shell's own state changed, all windows are redrawn;
 * otherwise the screen's own report decides.
 */
#include "src/main/app.hpp"
#include "src/main/embedded_image.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

Message settings_message(screen::settings::Message message) {
  if (const auto* toggle = std::get_if<screen::settings::Message::ToggleMaximize>(&message.value))
    return Message{Message::ToggleMaximize{toggle->window}};
  Message wrapped;
  wrapped.value.emplace<Message::Settings>().message.value.swap(message.value);
  return wrapped;
}

// Builds a new screen from token and config as they are now, so callers update both beforehand.
void App::show_settings() {
  screen.value = Screen::Settings{screen::settings::SettingsScreen{token.has_value(), false, config}};
}

gui::Update<Message> App::on_settings(screen::settings::Message message) {
  auto* shown = std::get_if<Screen::Settings>(&screen.value);
  if (!shown) return {{}, gui::Views::none()};
  auto [task, request, changed] = screen::settings::update(shown->settings, std::move(message));
  using Request = screen::settings::SettingsRequest;
  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(std::move(task).map(settings_message));
  // True means the request reached beyond the settings screen. None and SaveConfig return false
  // and leave the redraw to changed.
  const bool carried = std::visit(
      Overloaded{
          [&](Request::None&) { return false; },
          [&](Request::ShowHome&) {
            tasks.push_back(show_home());
            return true;
          },
          [&](Request::OpenLogin&) {
            open_login_form(true);
            return true;
          },
          [&](Request::Logout&) {
            token.reset();
            // The screen edits its own copy of config; it is taken over before save_config_task
            // reads the shell's.
            config = shown->settings.config;
            // Makes auth_saved turn away a token whose store is still running, which would
            // otherwise undo the logout.
            ++account_generation;
            tasks.push_back(save_config_task());
            tasks.push_back(reset_auth_task());
            return true;
          },
          [&](Request::SaveConfig&) {
            config = shown->settings.config;
            tasks.push_back(save_config_task());
            return false;
          },
          [&](Request::ResetApplication&) {
            config = data::config::Config{};
            token.reset();
            // This covers a token already being stored; a login still running in an open form is
            // dealt with next.
            ++account_generation;
            // A login running now would bring the token back.
            if (LoginForm* form = login_form()) form->forget_login();
            // Replaces the screen that shown points into, so nothing after this may read shown.
            screen.value = Screen::Welcome{main::embedded_image()};
            // Both go through their store's one writer: a save still in flight cannot bring
            // config.json back after this removal.
            tasks.push_back(gui::task::perform(services_->remove_config(),
                                               [](base::expected<void, data::config::Error> result) {
                                                 return Message{Message::ConfigDeleted{std::move(result)}};
                                               }));
            tasks.push_back(reset_auth_task());
            return true;
          },
      },
      request.value);
  auto batch = gui::Task<Message>::batch(std::move(tasks));
  if (carried) return {std::move(batch)};
  return {std::move(batch), main_view(changed)};
}

}  // namespace corvane::main
