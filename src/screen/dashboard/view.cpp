#include "gui/widget/flex.hpp"
#include "src/screen/dashboard/dashboard.hpp"

namespace corvane::screen::dashboard {

gui::Element<Message> Dashboard::view() const { return gui::Column<Message>(); }

}  // namespace corvane::screen::dashboard
