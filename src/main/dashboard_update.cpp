/*
 * Hands dashboard messages to the shown dashboard and carries out the request that each update
 * returns, such as saving a delay or leaving for the home screen. It also opens live and replay
 * dashboards, which take the place of the current screen, and extra windows for the dashboard on
 * show. The dashboard's tasks yield its own message type, so they are mapped to the application's
 * message before they are returned.
 */
#include <string_view>

#include "base/log.hpp"
#include "data/config/delay.hpp"
#include "src/main/app.hpp"
#include "src/screen/dashboard/windows.hpp"
#include "src/widget/context_menu.hpp"
#include "src/window/settings.hpp"

namespace corvane::main {

Message dashboard_message(screen::dashboard::Message message) { return Message{Message::Dashboard{std::move(message)}}; }

namespace {

namespace dashboard = screen::dashboard;

constexpr std::string_view TARGET = "corvane";

// Every header action also closes an open context menu of the header.
gui::Task<Message> close_context_menus(gui::window::Id window) {
  return gui::task::act<Message>([window](gui::Windows& windows) {
    auto closing = widget::context_menu::close();
    windows.operate(window, closing);
  });
}

// An archive path below the static archive: plain segments, each followed by "/".
bool is_archive_path(std::string_view path) {
  // The required final "/" guarantees that the loop below finds an end for each segment, so `end +
  // 1` never exceeds the remaining length.
  if (path.empty() || path.back() != '/' || path.front() == '/') return false;
  // A percent sign is refused because an escaped "%2e%2e" would not equal ".." in the segment
  // test.
  if (path.find_first_of("?#\\:%") != std::string_view::npos) return false;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    if (segment.empty() || segment == "." || segment == "..") return false;
    // Drops the segment and its slash: "2024/race/" becomes "race/", then empty, and is accepted.
    // "2024//" leaves "/", whose empty segment is refused.
    path.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace

gui::Update<Message> App::on_dashboard(dashboard::Message message) {
  auto* shown = std::get_if<Screen::Dashboard>(&screen.value);
  if (!shown) {
    // A window opened for a dashboard that is gone has nothing to show.
    if (const auto* window = std::get_if<dashboard::Message::WindowOpened>(&message.value))
      return {gui::window::close<Message>(window->id), gui::Views::none()};
    return {{}, gui::Views::none()};
  }
  // Read before the update, which moves the message away.
  const bool header = std::holds_alternative<dashboard::Message::Header>(message.value);
  auto [task, request, changed] = shown->dashboard->update(std::move(message));
  std::vector<gui::Task<Message>> tasks;
  if (header) tasks.push_back(close_context_menus(main_window));
  tasks.push_back(std::move(task).map(dashboard_message));
  // Without a request, only the windows the dashboard reports are rebuilt, plus the main window
  // when its board changed.
  if (std::holds_alternative<dashboard::DashboardRequest::None>(request.value)) {
    std::vector<gui::window::Id> windows = std::move(changed.windows);
    if (changed.board) windows.push_back(main_window);
    return {gui::Task<Message>::batch(std::move(tasks)), gui::Views::of(std::move(windows))};
  }
  if (std::holds_alternative<dashboard::DashboardRequest::OpenWindowPicker>(request.value)) {
    close_modal();
    open_modal = AppModal{AppModal::WindowMenu{}};
  } else if (const auto* save = std::get_if<dashboard::DashboardRequest::SaveDelay>(&request.value)) {
    // Stored first, since the save task copies the configuration when it is made.
    config.delay = save->seconds;
    tasks.push_back(save_config_task());
  } else if (std::holds_alternative<dashboard::DashboardRequest::Exit>(request.value)) {
    // Must come before show_home, which replaces the screen and so destroys the dashboard that
    // `shown` points into.
    tasks.push_back(shown->dashboard->close_windows().map(dashboard_message));
    tasks.push_back(show_home());
  }
  return {gui::Task<Message>::batch(std::move(tasks))};
}

gui::Task<Message> App::open_live() {
  // An older config.json may hold any value: the dashboard takes them within the settings' bounds.
  auto [board, task] = dashboard::Dashboard::live(services_->dashboard, token,
                                                  data::config::bounded_delay(config.delay).count(),
                                                  data::config::bounded_delay(config.delay_window).count());
  screen.value = Screen::Dashboard{std::move(board)};
  return std::move(task).map(dashboard_message);
}

gui::Task<Message> App::open_replay(std::string path) {
  if (!is_archive_path(path)) {
    CORVANE_WARN_WITH(TARGET, (base::log::field("path", path)), "refused replay path");
    // A refused path gives an empty task and leaves the current screen in place.
    return {};
  }
  auto [board, task] = dashboard::Dashboard::replay(services_->dashboard, std::move(path));
  screen.value = Screen::Dashboard{std::move(board)};
  return std::move(task).map(dashboard_message);
}

gui::Task<Message> App::open_window(dashboard::DashboardWindow kind) {
  const auto* shown = std::get_if<Screen::Dashboard>(&screen.value);
  if (!shown) return {};
  auto [id, opening] = gui::window::open<Message>(dashboard::window_settings(kind, window::settings()));
  // The id is known before the window's opening task has run, so the dashboard's report can be
  // built now and chained after it.
  return std::move(opening).then(shown->dashboard->window_opened(id, kind).map(dashboard_message));
}

}  // namespace corvane::main
