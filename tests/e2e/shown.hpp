#pragma once
// Where the program shows a text: its own view of the state on screen, laid out without a
// display at the window's size with the program's fonts and text size, as the program lays
// it out. The end-to-end tests press there, so a widget that moves moves the press with it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_fixture.hpp"
#include "fakes/run.hpp"
#include "gui/harness.hpp"
#include "src/main/entry.hpp"
#include "src/theme.hpp"

namespace e2e {

// The text `text` (the first after the text `after`, when given) as `view` shows it in a
// window of `size`, after a press on the text `pressed` when one is given (a menu's trigger,
// whose widget state the view keeps); none when it does not show it.
template <class Message>
std::optional<gui::ShownText> shown(gui::Element<Message> view, gui::Size size, std::string_view text,
                                    std::string_view after = {}, std::string_view pressed = {}) {
  app_test::load_fonts();
  gui::Harness<Message> h(size, corvane::theme::app_theme());
  h.renderer().set_default(corvane::font::REGULAR.get(), corvane::main::DEFAULT_TEXT_SIZE);
  h.show(std::move(view));
  if (!pressed.empty() && !h.click_text(pressed)) return std::nullopt;
  return h.find(text, after);
}

// The middle of that text in the main window's view of `app`.
inline std::optional<gui::Point> shown_at(const corvane::main::App& app, gui::Size size, std::string_view text,
                                          std::string_view after = {}) {
  const auto found = shown(app.view(app.main_window), size, text, after);
  if (!found) return std::nullopt;
  return found->bounds.center();
}

// The middle of the face under that text (a field's box, where a press puts the caret after
// its text as a user's press there does).
inline std::optional<gui::Point> face_at(const corvane::main::App& app, gui::Size size, std::string_view text,
                                         std::string_view after = {}) {
  const auto found = shown(app.view(app.main_window), size, text, after);
  if (!found || !found->backing) return std::nullopt;
  return found->backing->center();
}

// The program's settings of the environment `env` in this process, while they are held.
inline std::vector<std::unique_ptr<test_support::ScopedVariable>> program_settings(const std::vector<std::string>& env) {
  std::vector<std::unique_ptr<test_support::ScopedVariable>> settings;
  for (const std::string& v : env)
    if (const auto eq = v.find('='); v.starts_with("CORVANE_") && eq != std::string::npos)
      settings.push_back(std::make_unique<test_support::ScopedVariable>(v.substr(0, eq), v.c_str() + eq + 1));
  return settings;
}

// The home screen of `app` as the program shows it once loaded: the hero and the past
// meetings asked of the outside services the program's environment `env` names, through the
// program's own sources, here in the test.
inline void load_home(corvane::main::App& app, const std::vector<std::string>& env) {
  using Result = corvane::screen::home::Message;
  const auto settings = program_settings(env);
  const auto sources = corvane::screen::home::real_sources();
  (void)app.update(app_test::home_result(Result::HomeLoaded{fakes::run(sources->hero())}));
  (void)app.update(app_test::home_result(Result::PastMeetingsLoaded{fakes::run(sources->past_meetings())}));
}

}  // namespace e2e
