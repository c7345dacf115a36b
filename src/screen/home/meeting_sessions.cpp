/*
 * Draws the card for an opened past meeting from its MeetingModal. The name, dates and location
 * come from the modal and are there at once, while the area beneath follows the state of the
 * sessions request: a waiting text, a failure text or one button per session. The card only
 * publishes home messages; Home::update closes the window and stores the results.
 */
#include "src/screen/home/meeting_sessions.hpp"

#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"
#include "src/screen/home/section.hpp"
#include "src/theme.hpp"

namespace corvane::screen::home {

namespace {

using M = Message;

gui::Text muted(std::string content, float size) {
  gui::Text text(std::move(content));
  text.size(size).style(theme::muted_text);
  return text;
}

gui::Element<M> body(const MeetingSessions& sessions) {
  // The 0 keeps the default text size, and the shrink width makes the placeholder only as wide as
  // its text, where the default would fill the card.
  auto shown = show<M>(
      sessions, {"loading", "failed to load sessions", 0, gui::Length::shrink()},
      [](const std::vector<data::home::HomeSession>& loaded) -> gui::Element<M> {
        auto buttons = gui::Column<M>().spacing(8);
        // Buttons keep the order of the loaded list; an empty list gives an empty column with no
        // text in its place.
        for (const auto& session : loaded) {
          // session_message gives nothing for a session that is neither in progress nor
          // replayable. on_press_maybe then leaves that button without a message, so the session
          // is still listed by name.
          buttons.add(gui::Button<M>(gui::Text(session.name))
                          .padding(gui::Padding(10, 20))
                          .style(theme::tower_button)
                          .on_press_maybe(session_message(session.availability)));
        }
        return buttons;
      });
  // "loading" keeps 12 of space above it; the failure and the list sit right under the header.
  if (!std::holds_alternative<MeetingSessions::Loading>(sessions.state)) return shown;
  return gui::Column<M>(gui::elements<M>(gui::Space::with_height(gui::Length::fixed(12)), std::move(shown)));
}

}  // namespace

gui::Element<Message> meeting_sessions::view(const MeetingModal& modal) {
  gui::Text title(modal.name);
  title.font(font::MEDIUM.get()).size(16);
  auto header = gui::Column<M>(
      gui::elements<M>(std::move(title), muted(modal.dates, 12), muted(modal.location, 12)));
  // Close is offered in every state, so a slow or failed request does not hold the window open.
  auto close = gui::Button<M>(gui::Text("Close"))
                   .width(gui::Length::fixed(200))
                   .style(theme::tower_button)
                   .on_press(M{M::CloseMeeting{}});
  auto column =
      gui::Column<M>(gui::elements<M>(std::move(header), body(modal.sessions), std::move(close))).spacing(20);
  return gui::Container<M>(std::move(column))
      .width(gui::Length::fixed(520))
      .padding(gui::Padding(16))
      .style(theme::menu_panel);
}

}  // namespace corvane::screen::home
