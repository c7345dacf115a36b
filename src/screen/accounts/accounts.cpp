#include "src/screen/accounts/accounts.hpp"

#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"
#include "src/theme.hpp"

namespace corvane::screen::accounts {

namespace {

gui::Element<Message> choice(std::string label, bool login) {
  gui::Text text(std::move(label));
  text.font(font::REGULAR.get());
  auto centred = gui::Container<Message>(std::move(text)).style(theme::transparent).align_x(gui::Alignment::Center);
  return gui::Button<Message>(std::move(centred))
      .width(gui::Length::fixed(200))
      .padding(gui::Padding(10, 20))
      .style(theme::tower_button)
      .on_press(Message{login});
}

}  // namespace

Step update(Accounts&, Message message) {
  if (message.login) return Step{{}, {AccountsRequest::OpenLogin{}}, false};
  return Step{{}, {AccountsRequest::ContinueWithoutLogin{}}, false};
}

gui::Element<Message> view(const Accounts&) {
  gui::Text title("connect your account");
  title.font(font::SEMIBOLD.get()).size(32);
  gui::Text intro("for the best experience and all the data, login to your f1 account with an active subscription");
  intro.font(font::REGULAR.get()).width(gui::Length::fixed(300)).align_x(gui::Alignment::Center);
  auto column = gui::Column<Message>(gui::elements<Message>(
                                      std::move(title), gui::Space::with_height(gui::Length::fixed(32)), std::move(intro),
                                      gui::Space::with_height(gui::Length::fixed(32))))
                    .align_x(gui::Alignment::Center);
  column.add(choice("Login to F1", true));
  column.add(gui::Space::with_height(gui::Length::fixed(10)));
  column.add(choice("Continue without Login", false));
  return gui::Container<Message>(std::move(column))
      .width(gui::Length::fill())
      .height(gui::Length::fill())
      .center()
      .style(theme::transparent);
}

}  // namespace corvane::screen::accounts
