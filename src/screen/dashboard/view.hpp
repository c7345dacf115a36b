#pragma once
// The dashboard screen's element: the header, a separator, and the body with the timing
// tower, weather and race control under the status overlay while one applies.

#include <cstdint>

#include "gui/widget.hpp"
#include "src/screen/dashboard/dashboard.hpp"

namespace corvane::screen::dashboard {

// The screen as its widgets publish it; `Dashboard::view` maps it into dashboard messages.
// A double-click on the header row toggles the maximised state of `window`.
gui::Element<ViewMessage> screen(const Dashboard& dashboard, gui::window::Id window);

// The Loading overlay's bar, 200 by 8, gliding to each new percentage in 400 ms.
gui::Element<ViewMessage> loading_bar(std::uint32_t percent);

}  // namespace corvane::screen::dashboard
