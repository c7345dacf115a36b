#include "src/main/app.hpp"

namespace corvane::main {

gui::Task<Message> App::on_home(screen::home::Message) { return {}; }

}  // namespace corvane::main
