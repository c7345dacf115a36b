#pragma once
// The dashboard header: title, mode badge, lap count, session clock and track status on the
// left; the playback or delay controls, the window picker button and the exit menu on the right.

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.hpp"
#include "data/race_state/clock.hpp"
#include "data/race_state/session.hpp"
#include "gui/widget.hpp"
#include "gui/widget/text.hpp"
#include "src/screen/dashboard/dashboard.hpp"

namespace corvane::screen::dashboard {

// A text in the medium weight, as titles and overlay headings use it.
gui::Text medium(std::string text, float size = 14);

namespace header {

// The header row, 34 high across the window; a double-click on it toggles the maximised
// state of `window`.
gui::Element<ViewMessage> row(const Dashboard& dashboard, gui::window::Id window);

// A frameless icon button (icon size 20) that publishes `message`.
gui::Element<Message> control_button(gui::Text icon, Message message);
// The exit menu's one entry, "Exit Dashboard" in red.
gui::Element<Message> exit_menu(gui::Length width);
// The live dot: green while running, red while connecting or failed; transparent in a replay.
gui::Color status_dot_color(const Dashboard& dashboard);

// The time the clock has run since it was sent. Live: the delay buffer's cut-off less the
// clock's time (may be negative). Replay: the replay's current time less the clock's
// reference, never below 0, and 0 without a current time.
base::time::Duration live_elapsed(const data::race_state::SessionClock& clock, const base::time::UtcDateTime& cutoff);
base::time::Duration replay_elapsed(const data::race_state::SessionClock& clock,
                                    const std::optional<base::time::UtcDateTime>& current);

// "HH:MM:SS" of the remaining time, less `elapsed` while the clock extrapolates; 00:00:00 when
// nothing remains; hours of 100 or more print whole.
std::string clock_text(const data::race_state::SessionClock& clock, base::time::Duration elapsed);

// The clock as the header shows it; none without a session clock.
std::optional<std::string> shown_clock(const Dashboard& dashboard);

// The session's half of the title, labelled as home labels it: a sprint, which the archive
// types "Race", reads "Sprint".
std::string session_title(const data::race_state::SessionDetails& session);

}  // namespace header

}  // namespace corvane::screen::dashboard
