/*
 * Passes home messages to the home state and carries out the request that comes back, which may
 * switch to a dashboard or to the settings. The home state belongs to the application and not to
 * the screen value, so it can still take in results while another screen is shown.
 */
#include "src/main/app.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

Message home_message(screen::home::Message message) {
  Message wrapped;
  // Swapping the payload into a default-built alternative leaves the caller's message holding that
  // default value.
  wrapped.value.emplace<Message::Home>().message.value.swap(message.value);
  return wrapped;
}

gui::Task<Message> App::show_home() {
  screen.value = Screen::Home{};
  return home.load().map(home_message);
}

gui::Update<Message> App::on_home(screen::home::Message message) {
  // Read before the update and its request, since opening a dashboard or the settings replaces the
  // screen.
  const bool shown = screen.is<Screen::Home>();
  // Control input that arrives after home was left is dropped; other messages still update the
  // home state.
  if (!shown && message.from_controls()) return {{}, gui::Views::none()};
  auto [task, request, changed] = home.update(std::move(message));
  using Request = screen::home::HomeRequest;
  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(std::move(task).map(home_message));
  const bool carried = std::visit(Overloaded{
                                      [&](Request::None&) { return false; },
                                      [&](Request::OpenLive&) {
                                        tasks.push_back(open_live());
                                        return true;
                                      },
                                      [&](Request::OpenReplay& r) {
                                        tasks.push_back(open_replay(std::move(r.path)));
                                        return true;
                                      },
                                      // The meeting window takes the place of the shell's modal;
                                      // a login form's running login goes with it.
                                      [&](Request::MeetingOpened&) {
                                        open_modal.reset();
                                        return true;
                                      },
                                      [&](Request::OpenSettings&) {
                                        show_settings();
                                        return true;
                                      },
                                  },
                                  request.value);
  auto batch = gui::Task<Message>::batch(std::move(tasks));
  // A replay request counts as carried out even when its path was refused. No views are named
  // here, so every window is rebuilt.
  if (carried) return {std::move(batch)};
  // The home screen's results change nothing shown while another screen is.
  return {std::move(batch), main_view(changed && shown)};
}

}  // namespace corvane::main
