#include "src/main/app.hpp"

namespace corvane::main {

gui::Task<Message> App::on_settings(screen::settings::Message) { return {}; }

}  // namespace corvane::main
