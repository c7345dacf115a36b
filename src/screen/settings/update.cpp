#include "data/config/delay.hpp"
#include "src/overloaded.hpp"
#include "src/screen/settings/settings.hpp"

namespace corvane::screen::settings {

Step update(SettingsScreen& screen, Message message) {
  using Request = SettingsRequest;
  const auto ask = [](auto request, bool changed) { return Step{{}, Request{std::move(request)}, changed}; };
  // A text that does not parse leaves the value, and the field shows it again: the input
  // shows what was typed until the view is built anew, so every edit changes what is shown.
  auto set_delay = [&](std::int64_t data::config::Config::*field, std::string_view text) {
    auto value = data::config::parse_delay(text);
    if (!value) return ask(Request::None{}, true);
    screen.config.*field = *value;
    return ask(Request::SaveConfig{}, true);
  };
  return std::visit(
      Overloaded{
          [&](Message::Back&) { return ask(Request::ShowHome{}, false); },
          [&](Message::Login&) { return ask(Request::OpenLogin{}, false); },
          [&](Message::Logout&) {
            screen.logged_in = false;
            screen.config.with_formula1_login = false;
            return ask(Request::Logout{}, true);
          },
          [&](Message::DelayChanged& m) { return set_delay(&data::config::Config::delay, m.text); },
          [&](Message::WindowChanged& m) { return set_delay(&data::config::Config::delay_window, m.text); },
          [&](Message::ResetDelay&) {
            const data::config::Config defaults;
            screen.config.delay = defaults.delay;
            screen.config.delay_window = defaults.delay_window;
            return ask(Request::SaveConfig{}, true);
          },
          [&](Message::ResetApplication&) {
            const bool asked = screen.confirm_reset;
            screen.confirm_reset = true;
            return ask(Request::None{}, !asked);
          },
          [&](Message::ConfirmReset&) { return ask(Request::ResetApplication{}, false); },
          // The shell takes the bar's double click as its own ToggleMaximize, before it gets here.
          [&](Message::ToggleMaximize&) { return ask(Request::None{}, false); },
      },
      message.value);
}

}  // namespace corvane::screen::settings
