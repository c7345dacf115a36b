#include "data/config/delay.hpp"
#include "src/overloaded.hpp"
#include "src/screen/settings/settings.hpp"

namespace corvane::screen::settings {

SettingsRequest update(SettingsScreen& screen, Message message, const data::config::Config& config) {
  using Request = SettingsRequest;
  using Result = SettingsRequest;
  const auto ask = [](auto request) { return Request{std::move(request)}; };
  // A text that does not parse leaves the value, and the field shows it again.
  auto set_delay = [&](std::int64_t data::config::Config::*field, std::string_view text) -> Result {
    auto value = data::config::parse_delay(text);
    if (!value) return ask(Request::None{});
    data::config::Config changed = config;
    changed.*field = *value;
    return ask(Request::SaveConfig{std::move(changed)});
  };
  return std::visit(
      Overloaded{
          [&](Message::Back&) { return ask(Request::ShowHome{}); },
          [&](Message::Login&) { return ask(Request::OpenLogin{}); },
          [&](Message::Logout&) {
            screen.logged_in = false;
            return ask(Request::Logout{});
          },
          [&](Message::DelayChanged& m) { return set_delay(&data::config::Config::delay, m.text); },
          [&](Message::WindowChanged& m) { return set_delay(&data::config::Config::delay_window, m.text); },
          [&](Message::ResetDelay&) {
            const data::config::Config defaults;
            data::config::Config changed = config;
            changed.delay = defaults.delay;
            changed.delay_window = defaults.delay_window;
            return ask(Request::SaveConfig{std::move(changed)});
          },
          [&](Message::ResetApplication&) {
            screen.confirm_reset = true;
            return ask(Request::None{});
          },
          [&](Message::ConfirmReset&) { return ask(Request::ResetApplication{}); },
          // The shell takes the bar's double click as its own ToggleMaximize, before it gets here.
          [&](Message::ToggleMaximize&) { return ask(Request::None{}); },
      },
      message.value);
}

}  // namespace corvane::screen::settings
