/*
 * Builds the dashboard's main element from a const Dashboard, without changing it. The body is
 * laid out first and becomes the lowest layer of a stack; the mode and status then decide whether
 * a centred overlay is laid on top of it. The header and separator stand outside that stack, so
 * the overlay leaves them uncovered. The widgets publish ViewMessage, and the member function at
 * the end maps the whole tree into the dashboard's own Message.
 */
#include "src/screen/dashboard/view.hpp"

#include <optional>
#include <string>
#include <vector>

#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/stack.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/transition.hpp"
#include "src/font.hpp"
#include "src/widget/progress_bar.hpp"
#include "src/screen/dashboard/header.hpp"
#include "src/screen/dashboard/race_control.hpp"
#include "src/screen/dashboard/tower.hpp"
#include "src/screen/dashboard/weather.hpp"
#include "src/theme.hpp"

namespace corvane::screen::dashboard {

namespace {

using El = gui::Element<ViewMessage>;

// Nests the sections from the inside out: weather above race control in a side column, that column
// beside the timing tower, and the whole row in one scrollable. The tower and the side column
// therefore scroll together rather than separately.
El body(const Dashboard& d) {
  const auto& state = d.race_state;
  auto race_control = gui::Column<ViewMessage>(
      gui::elements<ViewMessage>(section_title("Race Control"), race_control_list(state.race_control())));
  auto side = gui::Column<ViewMessage>(gui::elements<ViewMessage>(weather_section(state.weather()), std::move(race_control)))
                  .spacing(10);
  auto row = gui::Row<ViewMessage>(gui::elements<ViewMessage>(timing_tower(state.lines()), std::move(side))).spacing(10);
  // The side padding belongs to the scrolled content, not to the scrollable, so the scrollbar is
  // not inset by it.
  auto content = gui::Container<ViewMessage>(gui::Column<ViewMessage>(gui::elements<ViewMessage>(std::move(row))))
                     .width(gui::Length::fill())
                     .padding(gui::Padding(0, 10))
                     .style(theme::transparent);
  auto scroll = gui::Scrollable<ViewMessage>(std::move(content))
                    .width(gui::Length::fill())
                    .height(gui::Length::fill())
                    .scrollbar(gui::scrollable::Scrollbar{.width = 10, .scroller_width = 5})
                    .style(theme::scrollable);
  return gui::Container<ViewMessage>(std::move(scroll))
      .width(gui::Length::fill())
      .height(gui::Length::fill())
      .style(theme::transparent);
}

// The caller picks the message, so one button serves both the live and the replay failure.
El retry_button(ViewMessage message) {
  return gui::Button<ViewMessage>(gui::Text("Retry"))
      .padding(gui::Padding(5, 10))
      .style(theme::tower_button)
      .on_press(std::move(message));
}

// The text is a named local so that it can be styled in place and then returned by move.
gui::Text muted(std::string text) {
  gui::Text t(std::move(text));
  t.style(theme::muted_text);
  return t;
}

// The overlay's lines for the mode and status; none while nothing hides the body.
std::optional<std::vector<El>> overlay_lines(const Dashboard& d) {
  // The checks below run in order of precedence: loading, then failure, then buffering. At most
  // one of them supplies the lines.
  const bool live = d.is_live();
  if (const auto* loading = std::get_if<Loading>(&d.status)) {
    // A live connection shows no percentage, so loading->percent is read only for a replay.
    if (live) {
      gui::Text wait("Please wait.");
      wait.font(font::REGULAR.get()).size(16).style(theme::muted_text);
      return gui::elements<ViewMessage>(medium("Connecting", 16), std::move(wait));
    }
    return gui::elements<ViewMessage>(medium("Loading", 16), loading_bar(loading->percent));
  }
  if (const auto* failed = std::get_if<Failed>(&d.status)) {
    // The failure's own message goes under a heading that depends on the mode.
    auto lines = gui::elements<ViewMessage>(medium(live ? "Connection failed" : "Replay failed", 16),
                                            muted(failed->message));
    // Without can_retry the overlay has two lines and no button. Both arms are wrapped in
    // ViewMessage because Reconnect and ReloadReplay are different types and the conditional needs
    // a common one.
    if (failed->can_retry)
      lines.push_back(retry_button(live ? ViewMessage{Message::Reconnect{}} : ViewMessage{Message::ReloadReplay{}}));
    return lines;
  }
  // The live test must come first: std::get throws when the variant holds another alternative, and
  // the short circuit keeps a replay from reaching it.
  if (live && std::get<Live>(d.mode).buffer().waiting())
    return gui::elements<ViewMessage>(medium("Buffering", 16), muted("Please wait or lower your delay."));
  return std::nullopt;
}

}  // namespace


gui::Element<ViewMessage> loading_bar(std::uint32_t percent) {
  // The bar is built at 0 on a scale of 0 to 100. The transition takes the percentage as its
  // target and sets it on the bar through the percent accessor, so a value of 40 fills two fifths.
  gui::ProgressBar start(0, 100, 0);
  start.width(gui::Length::fill()).height(30).style(theme::progress_bar);
  return gui::Container<ViewMessage>(gui::Transition<ViewMessage>(float(percent), theme::scroll_settings(),
                                                                 std::move(start), widget::progress_bar::percent<ViewMessage>()))
      .width(200)
      .height(8);
}

// The body is built even when an overlay will cover it, so removing the overlay needs no other
// layout.
gui::Element<ViewMessage> screen(const Dashboard& d, gui::window::Id window) {
  gui::Stack<ViewMessage> layers(gui::elements<ViewMessage>(body(d)));
  // An empty optional adds no layer at all, which leaves the body as the only one in the stack.
  if (auto lines = overlay_lines(d)) {
    gui::Column<ViewMessage> column(std::move(*lines));
    // Filling both directions makes the overlay span the whole stack, and center() then places the
    // column in the middle of that area.
    layers.add(gui::Container<ViewMessage>(std::move(column).spacing(16).align_x(gui::Alignment::Center))
                   .width(gui::Length::fill())
                   .height(gui::Length::fill())
                   .center()
                   .style(theme::app_background));
  }
  gui::Rule separator = gui::Rule::horizontal(1);
  separator.style(theme::rule);
  return gui::Column<ViewMessage>(gui::elements<ViewMessage>(header::row(d, window), std::move(separator), std::move(layers)))
      .width(gui::Length::fill())
      .height(gui::Length::fill());
}

gui::Element<Message> Dashboard::view(gui::window::Id window) const { return screen(*this, window).map(to_message); }

}  // namespace corvane::screen::dashboard
