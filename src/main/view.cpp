#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"
#include "src/main/accounts.hpp"
#include "src/main/app.hpp"
#include "src/main/modal.hpp"
#include "src/main/settings_view.hpp"
#include "src/main/welcome.hpp"
#include "src/overloaded.hpp"
#include "src/screen/home/home.hpp"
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

gui::Element<Message> modal_content(const AppModal& modal) {
  if (const auto* form = std::get_if<LoginForm>(&modal.value)) return login_form::view(*form).map(modal::wrap_message);
  if (const auto* meeting = std::get_if<MeetingSessionsModal>(&modal.value))
    return meeting_sessions::view(*meeting).map(modal::wrap_message);
  return gui::Column<Message>();
}

}  // namespace

std::string App::title(gui::window::Id window) const {
  if (update_dialog && window == update_dialog->window_id) return "Corvane Update";
  return "Corvane";
}

gui::Theme App::theme(gui::window::Id) const { return theme::app_theme(); }

gui::Element<Message> App::view(gui::window::Id window) const {
  // Other windows come with the dashboard and the update dialog; a window that is closing
  // draws nothing.
  if (update_dialog && window == update_dialog->window_id)
    return update_dialog->view().map([](update::Message m) { return Message{Message::Update{std::move(m)}}; });
  if (window != main_window) return gui::Column<Message>();

  gui::Element<Message> content = std::visit(
      Overloaded{
          [&](const Screen::Home&) -> gui::Element<Message> {
            return screen::home::view(*this).map([](screen::home::Message m) {
              // Built in place: g++ 12 warns falsely about copying the nested variant.
              Message wrapped;
              wrapped.value.emplace<Message::Home>().message.value.swap(m.value);
              return wrapped;
            });
          },
          [&](const Screen::Welcome& w) -> gui::Element<Message> {
            return welcome::view(w.picture, current_version).map([](Message::Welcome m) { return Message{m}; });
          },
          [&](const Screen::Accounts&) -> gui::Element<Message> { return accounts::view().map(accounts::on_choice); },
          [&](const Screen::Dashboard& d) -> gui::Element<Message> {
            return d.dashboard->view().map(
                [](screen::dashboard::Message m) { return Message{Message::Dashboard{std::move(m)}}; });
          },
          [&](const Screen::Settings& s) -> gui::Element<Message> {
            return settings_view::content(window, s.settings, config);
          },
      },
      screen.value);

  gui::Element<Message> base = gui::Container<Message>(std::move(content))
                                   .width(gui::Length::fill())
                                   .height(gui::Length::fill())
                                   .style(theme::app_background);
  if (toast) {
    auto column = gui::Column<Message>(gui::elements<Message>(toast_card(*toast), std::move(base)));
    base = gui::Container<Message>(std::move(column))
               .width(gui::Length::fill())
               .height(gui::Length::fill())
               .style(theme::transparent);
  }
  if (!open_modal) return base;
  return widget::Modal<Message>(std::move(base), modal_content(*open_modal), modal::on_blur_close);
}

}  // namespace corvane::main
