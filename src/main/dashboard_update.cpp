#include "src/main/app.hpp"

namespace corvane::main {

gui::Task<Message> App::on_dashboard(screen::dashboard::Message) { return {}; }

gui::Task<Message> App::open_live() { return {}; }

gui::Task<Message> App::open_replay(std::string) { return {}; }

}  // namespace corvane::main
