#include "src/main/app.hpp"
#include "src/main/embedded_image.hpp"

namespace corvane::main {

Message update_message(screen::update::Message message) { return Message{Message::Update{std::move(message)}}; }

gui::Update<Message> App::on_latest_release(std::optional<data::version::Latest> release) {
  latest_release = std::move(release);
  if (!latest_release) return {{}, gui::Views::none()};
  auto offer = screen::update::offer(*latest_release, current_version, main::embedded_image(), services_->update);
  if (!offer) return {{}, gui::Views::none()};
  update_dialog = std::move(offer->dialog);
  return {std::move(offer->open).map(update_message)};
}

gui::Update<Message> App::on_update(screen::update::Message message) {
  if (!update_dialog) return {{}, gui::Views::none()};
  auto [task, request, changed] = screen::update::update(*update_dialog, std::move(message));
  auto mapped = std::move(task).map(update_message);
  if (std::holds_alternative<screen::update::DialogRequest::Close>(request.value)) {
    update_dialog.reset();
    return {std::move(mapped), gui::Views::none()};
  }
  // A new window builds its first view in any case.
  return {std::move(mapped), changed ? gui::Views::of({update_dialog->window_id}) : gui::Views::none()};
}

}  // namespace corvane::main
