#include "src/main/app.hpp"
#include "src/main/embedded_image.hpp"

namespace corvane::main {

gui::Task<Message> App::offer_update() {
  if (!latest_release || !data::version::is_newer(*latest_release, current_version)) return {};
  auto [id, open] = gui::window::open<Message>(screen::update::offer_window(*latest_release));
  update_dialog = screen::update::Dialog{main::embedded_image(), *latest_release,
                                         gui::markdown::parse(latest_release->notes),
                                         screen::update::State{screen::update::State::Available{}}, id};
  return std::move(open);
}

gui::Task<Message> App::close_update_dialog() {
  const gui::window::Id window = update_dialog->window_id;
  update_dialog.reset();
  return gui::window::close<Message>(window);
}

gui::Task<Message> App::update_window_close_requested() {
  // The offer's title-bar close is "Remind Me Later" (a mandatory offer has none); the
  // progress window's is "Cancel".
  using U = screen::update::Message;
  if (update_dialog->state.is<screen::update::State::Available>()) return on_update(U{U::Close{}});
  return on_update(U{U::Cancel{}});
}

gui::Task<Message> App::on_update(screen::update::Message message) {
  if (!update_dialog) return {};
  auto [task, request] = screen::update::update(*update_dialog, std::move(message), services_->update);
  auto mapped = std::move(task).map([](screen::update::Message m) { return Message{Message::Update{std::move(m)}}; });
  if (std::holds_alternative<screen::update::DialogRequest::Close>(request.value))
    return gui::Task<Message>::batch({std::move(mapped), close_update_dialog()});
  return mapped;
}

}  // namespace corvane::main
