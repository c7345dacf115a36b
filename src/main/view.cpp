#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"
#include "src/main/app.hpp"
#include "src/main/modal.hpp"
#include "src/overloaded.hpp"
#include "src/screen/accounts/accounts.hpp"
#include "src/screen/dashboard/windows.hpp"
#include "src/screen/home/meeting_sessions.hpp"
#include "src/screen/home/view.hpp"
#include "src/widget/modal.hpp"

namespace corvane::main {

namespace {

gui::Element<Message> toast_card(const Toast& toast) {
  gui::Text title(toast.title());
  title.font(font::MEDIUM.get());
  gui::Text body(toast.body());
  body.style(theme::muted_text);
  auto texts = gui::Column<Message>(gui::elements<Message>(std::move(title), std::move(body))).spacing(2);
  auto row = gui::Row<Message>(gui::elements<Message>(std::move(texts)))
                 .padding(gui::Padding(10, 12))
                 .spacing(12)
                 .align_y(gui::Alignment::Center);
  return gui::Container<Message>(std::move(row)).style(theme::card);
}

// The window menu's choice: a kind of window to open, or "Close".
Message window_choice(screen::dashboard::WindowChoice choice) {
  if (choice.open) return modal::wrap_message(ModalMessage{ModalMessage::OpenWindow{*choice.open}});
  return modal::wrap_message(ModalMessage{ModalMessage::Close{}});
}

gui::Element<Message> modal_content(const AppModal& modal) {
  if (const auto* form = std::get_if<LoginForm>(&modal.value)) return screen::accounts::login_form::view(*form).map(modal::wrap<screen::accounts::LoginMessage>);
  return screen::dashboard::window_menu().map(window_choice);
}

}  // namespace

std::string App::title(gui::window::Id) const { return "Corvane"; }

gui::Theme App::theme(gui::window::Id) const { return theme::app_theme(); }

// A window of the shown dashboard; any other window, on another screen, draws nothing but
// the background.
gui::Element<Message> App::dashboard_window_view(gui::window::Id window) const {
  const auto* shown = std::get_if<Screen::Dashboard>(&screen.value);
  if (!shown) return gui::Column<Message>();
  return shown->dashboard->window_view(window).map(dashboard_message);
}

gui::Element<Message> App::view(gui::window::Id window) const {
  if (update_dialog && window == update_dialog->window_id)
    return update_dialog->view().map(update_message);
  if (window != main_window) return dashboard_window_view(window);

  gui::Element<Message> content = std::visit(
      Overloaded{
          [&](const Screen::Home&) -> gui::Element<Message> {
            return screen::home::view(home, current_version).map(home_message);
          },
          [&](const Screen::Welcome& w) -> gui::Element<Message> {
            return screen::welcome::view(w, current_version).map([](screen::welcome::Message) {
              return Message{Message::Welcome{}};
            });
          },
          [&](const Screen::Accounts& a) -> gui::Element<Message> {
            return screen::accounts::view(a).map(accounts_message);
          },
          [&](const Screen::Dashboard& d) -> gui::Element<Message> {
            return d.dashboard->view(window).map(dashboard_message);
          },
          [&](const Screen::Settings& s) -> gui::Element<Message> {
            return screen::settings::view(window, s.settings).map(settings_message);
          },
      },
      screen.value);

  // The layers keep their places in the widget tree (by key) when a toast or a modal comes or
  // goes, so the screen below keeps its focus and scroll offsets.
  gui::Column<Message> column;
  if (toast) column.add(toast_card(*toast).key("toast"));
  column.add(gui::Element<Message>(gui::Container<Message>(std::move(content))
                                       .width(gui::Length::fill())
                                       .height(gui::Length::fill())
                                       .style(theme::app_background))
                 .key("screen"));
  gui::Element<Message> base = gui::Element<Message>(gui::Container<Message>(std::move(column))
                                                         .width(gui::Length::fill())
                                                         .height(gui::Length::fill())
                                                         .style(theme::transparent))
                                   .key("layers");
  const auto* meeting = screen.is<Screen::Home>() && home.meeting ? &*home.meeting : nullptr;
  if (!open_modal && !meeting)
    return gui::Container<Message>(std::move(base)).width(gui::Length::fill()).height(gui::Length::fill());
  auto over = open_modal ? modal_content(*open_modal) : screen::home::meeting_sessions::view(*meeting).map(home_message);
  return widget::Modal<Message>(std::move(base), std::move(over).key("modal"), modal::on_blur_close);
}

}  // namespace corvane::main
