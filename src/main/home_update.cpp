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
  using M = screen::home::Message;
  if (!screen.is<Screen::Home>()) return {};
  return std::visit(Overloaded{
                        [&](M::OpenLive&) { return open_live(); },
                        [&](M::OpenReplay& m) { return open_replay(std::move(m.path)); },
                        [&](M::OpenMeeting& m) -> gui::Task<Message> {
                          auto opened = home.open_meeting(m.year, m.key);
                          if (!opened) return {};
                          close_modal();
                          open_modal = AppModal{std::move(opened->window)};
                          return std::move(opened->load).map(home_result);
                        },
                        [&](M::LoadPicture& m) { return home.request_meeting_picture(m.key).map(home_result); },
                        [&](M::OpenSettings&) -> gui::Task<Message> {
                          show_settings();
                          return {};
                        },
                    },
                    message.value);
}

gui::Task<Message> App::on_home_result(screen::home::Result result) {
  auto* window = open_modal ? std::get_if<screen::home::MeetingModal>(&open_modal->value) : nullptr;
  return home.update(std::move(result), window).map(home_result);
}

}  // namespace corvane::main
