/*
 * Builds a plain column holding just the title "Settings" with padding around it, whatever screen
 * state or configuration it is given.
 */
#include "src/screen/settings/settings.hpp"

#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"

namespace corvane::screen::settings {

gui::Element<Message> view(const SettingsScreen&, const data::config::Config&) {
  gui::Text title("Settings");
  title.font(font::MEDIUM.get()).size(15);
  return gui::Column<Message>(gui::elements<Message>(std::move(title))).padding(gui::Padding(10));
}

}  // namespace corvane::screen::settings
