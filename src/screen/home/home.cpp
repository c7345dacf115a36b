/*
 * Builds the home screen as one large heading in a padded column; the application state passed in
 * is not read.
 */
#include "src/screen/home/home.hpp"

#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"

namespace corvane::screen::home {

gui::Element<Message> view(const main::App&) {
  gui::Text heading("Home");
  heading.font(font::SEMIBOLD.get()).size(32);
  return gui::Column<Message>(gui::elements<Message>(std::move(heading))).padding(gui::Padding(32));
}

}  // namespace corvane::screen::home
