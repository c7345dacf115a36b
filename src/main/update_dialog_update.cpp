#include "src/main/app.hpp"

namespace corvane::main {

gui::Task<Message> App::on_update(update::Message) { return {}; }

}  // namespace corvane::main
