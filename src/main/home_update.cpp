#include "src/main/app.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

namespace {

Message home_result(screen::home::Result result) { return Message{Message::HomeResult{std::move(result)}}; }

}  // namespace

gui::Task<Message> App::show_home() {
  screen.value = Screen::Home{};
  return home.load().map(home_result);
}

gui::Task<Message> App::on_home(screen::home::Message message) {
  if (!screen.is<Screen::Home>()) return {};
  auto [task, request] = home.update(std::move(message));
  using Request = screen::home::HomeRequest;
  std::vector<gui::Task<Message>> tasks;
  std::visit(Overloaded{
                 [&](Request::None&) {},
                 [&](Request::OpenLive&) { tasks.push_back(open_live()); },
                 [&](Request::OpenReplay& r) { tasks.push_back(open_replay(std::move(r.path))); },
                 [&](Request::OpenMeeting& r) {
                   close_modal();
                   open_modal = AppModal{std::move(r.window)};
                 },
                 [&](Request::OpenSettings&) { show_settings(); },
             },
             request.value);
  tasks.push_back(std::move(task).map(home_result));
  return gui::Task<Message>::batch(std::move(tasks));
}

gui::Task<Message> App::on_home_result(screen::home::Result result) {
  auto* window = open_modal ? std::get_if<screen::home::MeetingModal>(&open_modal->value) : nullptr;
  return home.update(std::move(result), window).map(home_result);
}

}  // namespace corvane::main
