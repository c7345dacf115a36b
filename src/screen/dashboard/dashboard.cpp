#include "src/screen/dashboard/dashboard.hpp"

#include "gui/widget/flex.hpp"

namespace corvane::screen::dashboard {

gui::Task<Message> Dashboard::close_window(gui::window::Id id) {
  windows.erase(id);
  return gui::window::close<Message>(id);
}

gui::Element<Message> Dashboard::view() const { return gui::Column<Message>(); }

}  // namespace corvane::screen::dashboard
