#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"
#include "src/main/app.hpp"
#include "src/main/modal.hpp"
#include "src/overloaded.hpp"
#include "src/screen/accounts/accounts.hpp"
#include "src/screen/dashboard/race_control.hpp"
#include "src/screen/dashboard/trackmap_canvas.hpp"
#include "src/screen/home/meeting_sessions.hpp"
#include "src/screen/home/view.hpp"
#include "src/widget/modal.hpp"
#include "src/widget/tile_button.hpp"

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

gui::Element<ModalMessage> open_window_tile(std::string_view icon, std::string_view label,
                                            screen::dashboard::DashboardWindow kind) {
  return widget::button_row(font::icon(icon), label, ModalMessage{ModalMessage::OpenWindow{kind}});
}

// The "Open Additional Window" menu: a tile per extra window and "Close".
gui::Element<ModalMessage> window_menu() {
  using screen::dashboard::DashboardWindow;
  gui::Text title("Open Additional Window");
  title.font(font::MEDIUM.get()).size(16).line_height(1.3f);
  auto tiles = gui::Row<ModalMessage>(gui::elements<ModalMessage>(
                                          open_window_tile("position", "Trackmap", DashboardWindow::Trackmap),
                                          open_window_tile("message-alert", "Race Control", DashboardWindow::RaceControl)))
                   .spacing(10);
  gui::Text close_label("Close");
  close_label.width(gui::Length::fill()).align_x(gui::Alignment::Center);
  auto close = gui::Button<ModalMessage>(std::move(close_label))
                   .width(200)
                   .padding(gui::Padding(10, 20))
                   .style(theme::tower_button)
                   .on_press(ModalMessage{ModalMessage::Close{}});
  auto column =
      gui::Column<ModalMessage>(gui::elements<ModalMessage>(std::move(title), std::move(tiles), std::move(close)))
          .spacing(20);
  return gui::Container<ModalMessage>(std::move(column)).width(620).padding(10).style(theme::menu_panel);
}

gui::Element<Message> modal_content(const AppModal& modal) {
  if (const auto* form = std::get_if<LoginForm>(&modal.value)) return screen::accounts::login_form::view(*form).map(modal::wrap<screen::accounts::LoginMessage>);
  return window_menu().map(modal::wrap_message);
}

gui::Element<Message> dashboard_message(gui::Element<screen::dashboard::ViewMessage> element) {
  return std::move(element).map(
      [](screen::dashboard::ViewMessage m) { return Message{Message::Dashboard{screen::dashboard::to_message(std::move(m))}}; });
}

// A dashboard window: its title row over its content.
gui::Element<Message> extra_window(std::string title, gui::Element<Message> content) {
  gui::Text heading(std::move(title));
  heading.font(font::MEDIUM.get());
  auto title_row = gui::Container<Message>(std::move(heading))
                       .width(gui::Length::fill())
                       .height(32)
                       .padding(gui::Padding(0, 10))
                       .align_y(gui::Alignment::Center);
  auto body = gui::Container<Message>(std::move(content))
                  .width(gui::Length::fill())
                  .height(gui::Length::fill())
                  .padding(10)
                  .style(theme::transparent);
  return gui::Container<Message>(gui::Column<Message>(gui::elements<Message>(std::move(title_row), std::move(body))))
      .width(gui::Length::fill())
      .height(gui::Length::fill())
      .style(theme::transparent);
}

}  // namespace

std::string App::title(gui::window::Id) const { return "Corvane"; }

gui::Theme App::theme(gui::window::Id) const { return theme::app_theme(); }

// A Trackmap or Race Control window of the dashboard; any other window, or one the dashboard
// does not know (it closes, or the dashboard has ended), draws nothing but the background.
gui::Element<Message> App::dashboard_window_view(gui::window::Id window) const {
  const auto* shown = std::get_if<Screen::Dashboard>(&screen.value);
  if (!shown) return gui::Column<Message>();
  const auto& dashboard = *shown->dashboard;
  const auto found = dashboard.windows.find(window);
  if (found == dashboard.windows.end())
    return gui::Container<Message>(gui::Column<Message>()).style(theme::transparent);
  switch (found->second) {
    case screen::dashboard::DashboardWindow::Trackmap:
      return extra_window("Trackmap", dashboard_message(screen::dashboard::trackmap::view<screen::dashboard::ViewMessage>(
                                          dashboard.track_map)));
    case screen::dashboard::DashboardWindow::RaceControl: break;
  }
  return extra_window("Race Control",
                      dashboard_message(screen::dashboard::race_control_list(dashboard.race_state.race_control())));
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
            return screen::accounts::view(a).map([](screen::accounts::Message m) { return Message{Message::Accounts{m}}; });
          },
          [&](const Screen::Dashboard& d) -> gui::Element<Message> {
            return d.dashboard->view(window).map(
                [](screen::dashboard::Message m) { return Message{Message::Dashboard{std::move(m)}}; });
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
