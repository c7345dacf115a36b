/*
 * Lays out the welcome screen as one centred column and turns its button press into the request
 * for the accounts screen. The view keeps no state of its own: it takes the picture from Welcome
 * and the version text from the caller, and the press comes back to update() as the empty message.
 */
#include "src/screen/welcome/welcome.hpp"

#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/image.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"
#include "src/theme.hpp"

namespace corvane::screen::welcome {

// The default request already is ShowAccounts, so every message asks for it; there is no task to
// run and nothing to redraw.
Step update(Welcome&, Message) { return Step{{}, {}, false}; }

gui::Element<Message> view(const Welcome& welcome, std::string_view version) {
  using W = Message;
  gui::Text greeting("welcome to corvane");
  greeting.size(32).font(font::SEMIBOLD.get());
  gui::Text tagline("corvane is a live timing and streaming application");
  tagline.style(theme::muted_text);
  auto proceed = gui::Button<W>(gui::Text("Continue"))
                     .padding(gui::Padding(10, 20))
                     .style(theme::tower_button)
                     .on_press(W{});
  gui::Text credit{std::string(CREDIT)};
  credit.size(12).style(theme::muted_text);
  gui::Text shown_version{std::string(version)};
  shown_version.size(12).style(theme::muted_text);
  const auto fixed = [](float h) { return gui::Space::with_height(gui::Length::fixed(h)); };
  // This filling space and the one added after the button share the spare height, which centres
  // the content between them and pushes the credit and version to the foot.
  auto column = gui::Column<W>(gui::elements<W>(
                                   gui::Space::with_height(gui::Length::fill()),
                                   gui::image(welcome.picture).width(gui::Length::fill()).height(gui::Length::fixed(150)),
                                   fixed(32), std::move(greeting), std::move(tagline), fixed(32)))
                    .padding(gui::Padding(32))
                    .align_x(gui::Alignment::Center);
  column.add(std::move(proceed));
  column.add(gui::Space::with_height(gui::Length::fill()));
  column.add(std::move(credit));
  column.add(std::move(shown_version));
  return gui::Container<W>(std::move(column))
      .width(gui::Length::fill())
      .height(gui::Length::fill())
      .align_y(gui::Alignment::Center)
      .style(theme::transparent);
}

}  // namespace corvane::screen::welcome
