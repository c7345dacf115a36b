#include "src/main/entry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/debug.hpp"
#include "base/log.hpp"
#include "base/setting.hpp"
#include "data/config.hpp"
#include "data/environment.hpp"
#include "gui/font.hpp"
#include "gui/runtime.hpp"
#include "src/font.hpp"
#include "src/main/app.hpp"

namespace corvane::main {

namespace {

constexpr std::string_view TARGET = "corvane";

// How long the end of the program waits for the configuration writer.
constexpr std::chrono::seconds FLUSH_LIMIT{10};

void banner() {
  CORVANE_INFO(TARGET, "corvane {} has started",
               fmt::format("{} ({})", data::environment::VERSION, data::environment::BUILD_HASH));
  // The configuration and the data share one folder; a start without one says why below.
  auto folder = data::environment::user_folder();
  const std::string shown = folder ? folder->string() : "(none)";
  CORVANE_INFO(TARGET, "config dir: {}", shown);
  CORVANE_INFO(TARGET, "data dir: {}", shown);
  const std::string server = data::environment::SERVER_URL();
  CORVANE_INFO(TARGET, "server url: {}", server.empty() ? "(unset)" : server);
  if (server.empty()) CORVANE_INFO(TARGET, "no backend address: no update check and no circuit outlines");
}

// The start-up load on its own single-threaded run time, released when it returns.
StartupState load() {
  boost::asio::io_context io(1);
  auto done = boost::asio::co_spawn(io, load_startup_state(), boost::asio::use_future);
  io.run();
  return done.get();
}

void fill_fonts() {
  for (font::Handle* h : {&font::REGULAR, &font::MEDIUM, &font::BOLD, &font::SEMIBOLD}) h->set("Geist");
  font::MONO.set("Geist Mono");
  font::MONO_BOLD.set("Geist Mono");
  font::ICONS.set("corvane-icons");
}

// The embedded files stay where they are: the toolkit keeps no copy.
void register_fonts() {
  for (auto file : font::files()) {
    if (auto loaded = gui::font::load_static(file); !loaded)
      CORVANE_WARN(TARGET, "failed to register a font: {}", gui::font::text(loaded.error()));
  }
}

void fail(std::string_view debug) {
  CORVANE_ERROR_WITH(TARGET, (base::log::Field{"err", std::string(debug)}), "");
  std::fprintf(stderr, "Error: %.*s\n", int(debug.size()), debug.data());
}

}  // namespace

int run() {
  base::log::install_program_receiver();
  banner();
  StartupState state;
  try {
    state = load();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
  fill_fonts();
  register_fonts();

  auto platform = gui::make_sdl_platform();
  if (!platform) {
    fail(base::debug::compact(
        base::debug::tuple("Platform", {"no display: the video system could not start: " + platform.error()})));
    return 1;
  }
  std::optional<std::string> failure;
  {
    auto [app, first] = App::boot(std::move(state));
    // CORVANE_REBUILD_EVERY_UPDATE=1 rebuilds every window after every update: a view that
    // stays stale without it names a step that forgot to say what it changed.
    gui::Runtime<App> runtime(**platform, gui::task_executor(), std::move(app),
                              gui::RunSettings{font::REGULAR.get(), DEFAULT_TEXT_SIZE,
                                               base::setting::integer("REBUILD_EVERY_UPDATE", 0) == 1});
    failure = runtime.run(std::move(first));
  }
  if (!data::config::flush(FLUSH_LIMIT)) CORVANE_WARN(TARGET, "config writer still busy at exit");
  if (failure) fail(*failure);
  // Tasks may still be running on the pools (home loads, the release check, a keyring call
  // past its deadline); ending now spares them the teardown of the pools and the HTTP loop
  // under them.
  std::fflush(nullptr);
  std::_Exit(failure ? 1 : 0);
}

}  // namespace corvane::main
