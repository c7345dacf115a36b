#include "src/screen/dashboard/race_control.hpp"

#include <cstdio>

#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/list.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/text.hpp"
#include "src/theme.hpp"

namespace corvane::screen::dashboard {

namespace {

constexpr std::size_t PLACEHOLDER_CARDS = 8;
// Lines a message shows at most: a card never grows past a few, however long the text.
constexpr std::size_t MESSAGE_LINES = 8;

gui::Element<ViewMessage> card(gui::Element<ViewMessage> content) {
  return gui::Container<ViewMessage>(std::move(content)).padding(8).align_y(gui::Alignment::Center).style(theme::card);
}

using data::race_state::RaceControlMessage;

// What a message's card shows: its time of day and its text.
std::uint64_t digest(const RaceControlMessage& message) {
  const auto& utc = message.utc;
  return gui::LayoutKey(std::uint64_t(utc.hour()) << 16 | std::uint64_t(utc.minute()) << 8 | utc.second())
      .add(message.message)
      .value();
}

gui::Element<ViewMessage> message_card(const RaceControlMessage& message) {
  gui::Text time(clock_of_day(message.utc));
  time.style(theme::muted_text);
  gui::Text text(message.message);
  text.max_lines(MESSAGE_LINES).ellipsis();
  return card(gui::Column<ViewMessage>(gui::elements<ViewMessage>(std::move(time), std::move(text))).width(500).spacing(4));
}

}  // namespace

std::string clock_of_day(const base::time::NaiveDateTime& utc) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", utc.hour(), utc.minute(), utc.second());
  return text;
}

gui::Element<ViewMessage> race_control_list(
    const std::optional<std::vector<data::race_state::RaceControlMessage>>& messages) {
  if (!messages) {
    gui::Column<ViewMessage> placeholders;
    for (std::size_t i = 0; i < PLACEHOLDER_CARDS; ++i) placeholders.add(card(gui::Row<ViewMessage>().width(300)));
    return std::move(placeholders).spacing(4);
  }
  // A long race has hundreds of messages: only the cards in sight are built and drawn.
  gui::List<ViewMessage, RaceControlMessage> cards(*messages, message_card, digest);
  auto scroll = gui::Scrollable<ViewMessage>(std::move(cards).spacing(5))
                    .scrollbar(gui::scrollable::Scrollbar{.width = 10, .scroller_width = 5})
                    .style(theme::scrollable);
  return gui::Container<ViewMessage>(std::move(scroll)).style(theme::transparent);
}

}  // namespace corvane::screen::dashboard
