/*
 * Builds the header bar of the main window and works out the session clock's text. `row` sets a
 * left group, which reports the session, apart from a right group with the controls; both only
 * read the dashboard. The controls emit header messages, which `row` wraps as `ViewMessage`; they
 * take effect in the dashboard's update step, and the next drawing shows the result. The dashboard
 * also compares `shown_clock` between ticks to decide whether to draw, so its text has to stay the
 * one the bar shows.
 */
#include "src/screen/dashboard/header.hpp"

#include <cstdio>

#include "data/home/session.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/mouse_area.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/text_input.hpp"
#include "src/font.hpp"
#include "src/theme.hpp"
#include "src/widget/context_menu.hpp"

namespace corvane::screen::dashboard {

namespace {

using HeaderEl = gui::Element<header::Message>;
constexpr float ICON_SIZE = 20;

// Whole seconds only: a delay of 900 ms counts as 0, and the badge then says "Live".
std::int64_t delay_seconds(const Live& live) { return live.buffer().delay().whole_seconds(); }

// The word follows the delay set in the buffer, not the text being typed in the field, while the
// dot follows the connection: a delayed feed can be green and an undelayed one red.
HeaderEl mode_badge(const Dashboard& d) {
  const auto* live = std::get_if<Live>(&d.mode);
  if (!live) {
    gui::Text replay("Replay");
    replay.font(font::MEDIUM.get()).style(theme::muted_text);
    return replay;
  }
  gui::Text dot("●");
  dot.font(font::MEDIUM.get()).color(header::status_dot_color(d));
  gui::Text word(delay_seconds(*live) > 0 ? "Delayed" : "Live");
  word.font(font::MEDIUM.get()).style(theme::muted_text);
  return gui::Row<header::Message>(gui::elements<header::Message>(std::move(dot), std::move(word)))
      .spacing(8)
      .align_y(gui::Alignment::Center);
}

gui::Text mono(std::string text) {
  gui::Text t(std::move(text));
  t.font(font::MONO_BOLD.get()).size(14);
  return t;
}

// The bar is a container around an empty column, so its size comes from the fixed 40 by 10. The
// style function captures `kind` by value because it runs after this function has returned.
HeaderEl track_status_badge(data::race_state::TrackStatusKind kind) {
  gui::Text text{std::string(data::race_state::display_text(kind))};
  text.font(font::MEDIUM.get());
  auto bar = gui::Container<header::Message>(gui::Column<header::Message>())
                 .width(40)
                 .height(10)
                 .style([kind](const gui::Theme&) { return theme::track_status_color(kind); });
  return gui::Row<header::Message>(gui::elements<header::Message>(std::move(text), std::move(bar)))
      .spacing(10)
      .align_y(gui::Alignment::Center);
}

// Parts after the title and badge appear once the state has them: laps as "12 / 57" if the session
// counts them, then the clock and the track status. Until the session details arrive the title is
// "Dashboard".
HeaderEl left_group(const Dashboard& d) {
  const auto& state = d.race_state;
  const auto& session = state.session();
  // The title takes the room the rest of the header leaves and ends in "…" where it is cut.
  gui::Text title = medium(session ? session->meeting_name + " - " + header::session_title(*session) : "Dashboard", 14);
  title.width(gui::Length::fit()).wrapping(gui::Wrapping::None).ellipsis();
  gui::Row<header::Message> title_and_badge(gui::elements<header::Message>(std::move(title), mode_badge(d)));
  gui::Row<header::Message> group;
  group.add(std::move(title_and_badge).spacing(10).align_y(gui::Alignment::Center));
  if (session && session->laps)
    group.add(mono(std::to_string(session->laps->current) + " / " + std::to_string(session->laps->total)));
  if (auto clock = header::shown_clock(d)) group.add(mono(std::move(*clock)));
  if (const auto& status = state.track_status()) group.add(track_status_badge(status->kind));
  // Laid out after the controls, in the room they leave, and cut at its edge: however long the
  // title, the controls keep their place.
  return gui::Container<header::Message>(std::move(group).spacing(20).align_y(gui::Alignment::Center))
      .width(gui::Length::fit())
      .clip(true);
}

// The field shows `delay_text` and sends each edit out as `DelayInput`, so typed text goes through
// `edit_delay` before it is shown from the feed. Submitting and leaving the field both settle the
// edit.
HeaderEl delay_field(const Live& live) {
  return gui::TextInput<header::Message>("0", live.delay_text())
      .on_input([](std::string text) { return header::Message{header::Message::DelayInput{std::move(text)}}; })
      .on_submit(header::Message{header::Message::DelaySubmit{}})
      .on_blur(header::Message{header::Message::DelayBlur{}})
      .width(34)
      .padding(5)
      .style(theme::bordered_text_input);
}

HeaderEl right_group(const Dashboard& d) {
  using HM = header::Message;
  gui::Row<HM> group;
  if (const auto* replay = std::get_if<Replay>(&d.mode)) {
    // Decides between Play and Pause, so the button offers the action a click will take: a paused
    // replay shows Play.
    const bool paused = replay->buffer().paused;
    group.add(gui::Row<HM>(gui::elements<HM>(
                               header::control_button(font::icon("rewind-solid"), HM{HM::Rewind{10}}),
                               paused ? header::control_button(font::icon("play-solid"), HM{HM::Play{}})
                                      : header::control_button(font::icon("pause-solid"), HM{HM::Pause{}}),
                               header::control_button(font::icon("forward-solid"), HM{HM::Forward{10}})))
                  .spacing(5)
                  .align_y(gui::Alignment::Center));
  } else {
    group.add(header::control_button(font::icon("pause-solid"), HM{HM::Pause{}}));
    // `std::get` cannot fail here: the mode has two alternatives, and the branch above took the
    // replay.
    group.add(delay_field(std::get<Live>(d.mode)));
  }
  group.add(header::control_button(font::icon("multi-mac-os-window"), HM{HM::OpenWindowPicker{}}));
  gui::Text trigger_icon = font::icon("arrow-down-tag");
  trigger_icon.size(ICON_SIZE).color(gui::white);
  // Has no press message of its own; the menu wrapped around it reacts to the click.
  auto trigger = gui::Button<HM>(std::move(trigger_icon)).padding(0).style(theme::text_button);
  // The single entry makes the menu build `exit_menu` once; its value is ignored by the callback.
  group.add(widget::ContextMenu<HM, int>({0}, std::move(trigger),
                                         [](const int&, gui::Length width) { return header::exit_menu(width); })
                .button(gui::mouse::Button::left())
                .anchor(widget::context_menu::Anchor::BottomRight)
                .toggle(true)
                .interaction(gui::mouse::Interaction::Pointer));
  return std::move(group).spacing(20).align_y(gui::Alignment::Center);
}

}  // namespace

gui::Text medium(std::string text, float size) {
  gui::Text t(std::move(text));
  t.font(font::MEDIUM.get()).size(size);
  return t;
}

namespace header {

// The filling space between the groups pushes the controls to the right edge. The bar is mapped to
// `ViewMessage` before the mouse area goes around it, as the double click sends a dashboard
// message, which a header message could not hold.
gui::Element<ViewMessage> row(const Dashboard& d, gui::window::Id window) {
  HeaderEl row = gui::Row<header::Message>(gui::elements<header::Message>(
                                               left_group(d), gui::Space::with_width(gui::Length::fill()), right_group(d)))
                     .padding(gui::Padding(0, 10))
                     .width(gui::Length::fill())
                     .height(34)
                     .align_y(gui::Alignment::Center);
  auto mapped = std::move(row).map([](header::Message m) { return ViewMessage{std::move(m)}; });
  return gui::MouseArea<ViewMessage>(std::move(mapped)).on_double_click(ViewMessage{dashboard::Message::ToggleMaximize{window}});
}

// Sets the icon's size itself, so callers pass a bare icon and the controls come out equal.
gui::Element<Message> control_button(gui::Text icon, Message message) {
  icon.size(ICON_SIZE);
  return gui::Button<Message>(std::move(icon)).padding(0).style(theme::text_button).on_press(std::move(message));
}

// The width the menu offers is left unused, so the entry is sized by its icon, label and padding.
gui::Element<Message> exit_menu(gui::Length) {
  gui::Text icon = font::icon("log-out");
  icon.width(12).color(theme::CRV.text_red);
  gui::Text label("Exit Dashboard");
  label.color(theme::CRV.text_red);
  return gui::Button<Message>(gui::Row<Message>(gui::elements<Message>(std::move(icon), std::move(label)))
                                  .spacing(8)
                                  .align_y(gui::Alignment::Center))
      .padding(gui::Padding(5, 10))
      .style(theme::plain_button)
      .on_press(Message{Message::Exit{}});
}

// Green needs `Running`: connecting shows red just as a failure does.
gui::Color status_dot_color(const Dashboard& d) {
  if (!d.is_live()) return gui::transparent;
  return std::holds_alternative<Running>(d.status) ? theme::CRV.green : theme::CRV.red;
}

using base::time::Duration;

// Measures up to the buffer's cutoff and not to the present, so on a delayed board the clock runs
// as late as the data.
Duration live_elapsed(const data::race_state::SessionClock& clock, const base::time::UtcDateTime& cutoff) {
  return cutoff - clock.utc;
}

// `reference` carries no time zone, so the replay's time is reduced to the same form before
// subtracting. A position before it, say 14:59:50 against 15:00:00, gives -10 s and is raised to
// 0; otherwise the countdown would show more than `remaining`.
Duration replay_elapsed(const data::race_state::SessionClock& clock,
                        const std::optional<base::time::UtcDateTime>& current) {
  if (!current) return Duration::zero();
  const Duration elapsed = current->naive() - clock.reference;
  return elapsed > Duration::zero() ? elapsed : Duration::zero();
}

std::optional<std::string> shown_clock(const Dashboard& d) {
  const auto& clock = d.race_state.clock();
  if (!clock) return std::nullopt;
  if (const auto* live = std::get_if<Live>(&d.mode))
    return clock_text(*clock, live_elapsed(*clock, live->buffer().cutoff()));
  return clock_text(*clock, replay_elapsed(*clock, std::get<Replay>(d.mode).buffer().current_time()));
}

// Only an extrapolating clock counts down; a stopped one stays at `remaining`. With 1:30:00 left
// and 75 seconds elapsed, 5400 - 75 = 5325 seconds make 1 hour, 28 minutes and 45 seconds, shown
// as "01:28:45".
std::string clock_text(const data::race_state::SessionClock& clock, Duration elapsed) {
  const Duration shown = clock.extrapolating ? clock.remaining - elapsed : clock.remaining;
  // Past the end the difference turns negative and would print minus signs, so it is held at zero.
  const std::int64_t s = shown > Duration::zero() ? shown.whole_seconds() : 0;
  char text[32];
  // The casts match `%lld` on platforms where `std::int64_t` is not `long long`. Hours above 99
  // take more digits, and `snprintf` cuts at the buffer's size.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s % 3600 / 60), static_cast<long long>(s % 60));
  return text;
}

std::string session_title(const data::race_state::SessionDetails& session) {
  return data::home::session_label(
      data::home::SessionKind::from_archive(session.session_name, session.session_type, session.session_number));
}

}  // namespace header

}  // namespace corvane::screen::dashboard
