/*
 * Builds the settings page: a bar with the title over a scrolling column of a back button and four
 * sections parted by rules. The widgets are made from the SettingsScreen alone, and each press or
 * edit only produces a Message. The update step changes the state, and the next build of the view
 * shows the result. Labels, button messages and field texts are therefore all worked out anew from
 * the state on each build.
 */
#include "src/screen/settings/settings.hpp"

#include "data/environment.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/mouse_area.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/text_input.hpp"
#include "src/font.hpp"
#include "src/theme.hpp"

namespace corvane::screen::settings {

namespace {

constexpr std::string_view CREDIT = "made with care by the Corvane developers";

gui::Text muted(std::string text) {
  gui::Text t(std::move(text));
  t.style(theme::muted_text);
  return t;
}

// Takes the children by value and moves them one by one into the column, below the heading, so the
// caller's vector is given up when it is moved in.
gui::Element<Message> section(std::string title, std::vector<gui::Element<Message>> children) {
  gui::Text heading(std::move(title));
  heading.size(16).font(font::MEDIUM.get()).line_height(1.3f);
  auto column = gui::Column<Message>(gui::elements<Message>(std::move(heading))).spacing(10);
  for (auto& child : children) column.add(std::move(child));
  return column;
}

gui::Element<Message> rule() {
  gui::Rule line = gui::Rule::horizontal(1);
  line.style(theme::rule);
  return line;
}

// A button whose label is centred vertically in a transparent container.
gui::Element<Message> button(std::string label, Message message, gui::button::StyleFn style, gui::Padding padding,
                             gui::Length width) {
  auto content = gui::Container<Message>(gui::Text(std::move(label))).style(theme::transparent).align_y(gui::Alignment::Center);
  return gui::Button<Message>(std::move(content))
      .width(width)
      .padding(padding)
      .style(std::move(style))
      .on_press(std::move(message));
}

// Arrow and title sit inside one button, so a press on either sends Back.
gui::Element<Message> header() {
  gui::Text arrow = font::icon("nav-arrow-left");
  arrow.size(20);
  gui::Text title("Settings");
  title.size(18).font(font::MEDIUM.get());
  auto row = gui::Row<Message>(gui::elements<Message>(std::move(arrow), std::move(title)))
                 .spacing(10)
                 .align_y(gui::Alignment::Center);
  return gui::Button<Message>(std::move(row))
      .padding(gui::Padding(0))
      .style(theme::text_button)
      .on_press(Message{Message::Back{}});
}

// The status line, the button's label and its message all follow `logged_in`, so they have to
// switch together. After Logout, update clears the flag and the next build offers the login.
gui::Element<Message> account(const SettingsScreen& screen) {
  std::vector<gui::Element<Message>> children;
  children.push_back(muted("To see all available data you can login with an F1 account with an active subscription"));
  children.push_back(muted(screen.logged_in ? "You are logged in with your F1 account."
                                            : "Not logged in. Login with your F1 account to unlock all data."));
  Message action = screen.logged_in ? Message{Message::Logout{}} : Message{Message::Login{}};
  children.push_back(button(screen.logged_in ? "Logout" : "Login with F1TV", std::move(action), theme::tower_button,
                            gui::Padding(10, 20), gui::Length::fixed(200)));
  return section("Formula 1 Account", std::move(children));
}

// The field is filled from the stored number, not from what was typed. With 5 stored, a text that
// parse_delay refuses leaves the 5 and update still reports a change, so the rebuilt field reads
// "5" again.
gui::Element<Message> delay_input(std::string label, std::int64_t value, std::string placeholder,
                                  Message (*on_input)(std::string)) {
  // std::to_string does not give an empty text, so a stored 0 appears as "0" and not as the
  // placeholder.
  auto input = gui::TextInput<Message>(std::move(placeholder), std::to_string(value))
                   .on_input(on_input)
                   .width(gui::Length::fixed(80))
                   .padding(gui::Padding(8, 10))
                   .style(theme::text_input);
  return gui::Column<Message>(gui::elements<Message>(muted(std::move(label)), std::move(input))).spacing(4);
}

// Each input stores its own value as it is edited, while the Reset button here sends ResetDelay,
// which puts both the delay and the window back to the defaults of a fresh Config.
gui::Element<Message> delay(const data::config::Config& config) {
  std::vector<gui::Element<Message>> children;
  children.push_back(
      muted("When using corvane while watching on TV, F1TV, or another streaming platform, you may notice that "
            "corvane updates much earlier than your stream. Use the delay to keep things in sync."));
  // End alignment sets the button level with the input boxes; the labels above the boxes make
  // those two columns taller than the button.
  auto row = gui::Row<Message>(gui::elements<Message>(
                                   delay_input("Delay (s)", config.delay, "5", on_delay_input),
                                   delay_input("Window (s)", config.delay_window, "15", on_window_input),
                                   button("Reset", Message{Message::ResetDelay{}}, theme::tower_button,
                                          gui::Padding(8, 20), gui::Length::shrink())))
                 .spacing(10)
                 .align_y(gui::Alignment::End);
  children.push_back(std::move(row));
  return section("Live Timing Delay", std::move(children));
}

gui::Element<Message> reset(const SettingsScreen& screen) {
  std::vector<gui::Element<Message>> children;
  children.push_back(muted("Delete all configuration and authentication data and return to the welcome screen. This "
                           "cannot be undone."));
  // Resetting takes two presses. The first sends ResetApplication, for which update only sets
  // `confirm_reset`; the rebuilt view then has Confirm in the same place, and that press sends
  // ConfirmReset, which update turns into the request to the shell.
  if (screen.confirm_reset) {
    children.push_back(button("Confirm", Message{Message::ConfirmReset{}}, theme::danger_button, gui::Padding(10, 20),
                              gui::Length::fixed(200)));
  } else {
    children.push_back(button("Reset", Message{Message::ResetApplication{}}, theme::tower_button,
                              gui::Padding(10, 20), gui::Length::fixed(200)));
  }
  return section("Reset Application", std::move(children));
}

gui::Element<Message> version() {
  std::vector<gui::Element<Message>> children;
  children.push_back(muted(std::string(data::environment::VERSION)));
  children.push_back(muted(std::string(CREDIT)));
  return section("Version", std::move(children));
}

}  // namespace

// This and on_window_input are declared in the header, so they must stay outside the unnamed
// namespaces: a copy inside would be a different function, and the use in delay would become
// ambiguous.
Message on_delay_input(std::string text) { return Message{Message::DelayChanged{std::move(text)}}; }

Message on_window_input(std::string text) { return Message{Message::WindowChanged{std::move(text)}}; }

namespace {

// The bar along the top of the main window: a double click toggles its maximised state.
gui::Element<Message> bar(gui::window::Id window) {
  gui::Text title("Settings");
  title.font(font::MEDIUM.get()).size(15);
  auto row = gui::Row<Message>(gui::elements<Message>(std::move(title)))
                 .width(gui::Length::fill())
                 .height(gui::Length::fixed(32))
                 .padding(gui::Padding(0, 0, 0, 10))
                 .align_y(gui::Alignment::Center);
  // The row fills the width, so a double click beside the title counts as well. The message
  // carries the window's id to tell its receiver which window to toggle.
  return gui::MouseArea<Message>(std::move(row)).on_double_click(Message{Message::ToggleMaximize{window}});
}

gui::Element<Message> body(const SettingsScreen& screen) {
  auto column = gui::Column<Message>(gui::elements<Message>(header(), account(screen), rule(), delay(screen.config), rule(),
                                                            reset(screen), rule(), version()))
                    .spacing(20);
  // The padding lies inside the scrollable, which keeps the scrollbar at the window's edge instead
  // of 80 units in from it.
  auto padded = gui::Container<Message>(std::move(column)).padding(gui::Padding(20, 80)).style(theme::transparent);
  auto scroll = gui::Scrollable<Message>(std::move(padded))
                    .width(gui::Length::fill())
                    .height(gui::Length::fill())
                    .scrollbar(gui::scrollable::Scrollbar{.width = 10, .margin = 0, .scroller_width = 10})
                    .style(theme::scrollable);
  return gui::Container<Message>(std::move(scroll))
      .width(gui::Length::fill())
      .height(gui::Length::fill())
      .style(theme::transparent);
}

}  // namespace

// The bar stays outside the scrollable in body, so it remains in view however far the sections are
// scrolled.
gui::Element<Message> view(gui::window::Id window, const SettingsScreen& screen) {
  return gui::Column<Message>(gui::elements<Message>(bar(window), body(screen)));
}

}  // namespace corvane::screen::settings
