#pragma once
// A replay dashboard's outside world for the benchmarks: the fake static archive serving a
// folder over loopback https as the live-timing host, and the program's sources with no
// circuit backend (a track request fails at once).

#include <filesystem>
#include <memory>

#include "fakes/http_server.hpp"
#include "fakes/static_archive.hpp"
#include "fakes/test_ca.hpp"
#include "src/screen/dashboard/sources.hpp"
#include "support/environment.hpp"

namespace bench {

// The program's sources for a live-timing host and test CA set in the environment, with no
// circuit backend.
inline std::shared_ptr<const corvane::screen::dashboard::Sources> replay_sources() {
  corvane::screen::dashboard::Sources made = *corvane::screen::dashboard::real_sources();
  made.track = [](std::int32_t, std::uint16_t)
      -> boost::asio::awaitable<base::expected<data::track::SharedResponse, data::track::Error>> {
    co_return base::unexpected(data::track::Error{data::track::Error::Kind::Request, "no backend here"});
  };
  return std::make_shared<const corvane::screen::dashboard::Sources>(std::move(made));
}

// The fake archive serving `root`, set in the environment as the live-timing host, which
// processes started while it lives inherit.
struct LoopbackArchive {
  explicit LoopbackArchive(const std::filesystem::path& root) {
    fakes::use_test_ca();
    fakes::serve_static_archive(server, root);
  }

  fakes::HttpServer server;
  test_support::ScopedVariable host{"CORVANE_LIVETIMING_HOST", server.authority().c_str()};
};

struct LoopbackReplay : LoopbackArchive {
  using LoopbackArchive::LoopbackArchive;

  std::shared_ptr<const corvane::screen::dashboard::Sources> sources = replay_sources();
};

}  // namespace bench
