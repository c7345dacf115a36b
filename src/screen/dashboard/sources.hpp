#pragma once
// What the dashboard reaches outside the program through: the live connection, the archive
// download, the circuit data and the clock of the live delay. Tests replace them.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "base/time.hpp"
#include "data/replay/archive/download.hpp"
#include "data/client.hpp"
#include "data/track.hpp"

namespace corvane::screen::dashboard {

struct Sources {
  // The live job with the token: its events and how the connection ended.
  std::function<data::client::LiveTask(boost::asio::any_io_executor executor, std::optional<std::string> token)>
      connect;
  // The archive download of one session path, with a percentage after each topic.
  std::function<data::archive::DownloadTask(boost::asio::any_io_executor executor, std::string path)> download;
  // The circuit outline; empty without a backend address, and then none is asked for.
  std::function<boost::asio::awaitable<base::expected<data::track::SharedResponse, data::track::Error>>(
      std::int32_t year, std::uint16_t circuit_key)>
      track;
  // UTC now for the delay buffer; outlives every dashboard.
  const base::time::Clock* clock = &base::time::system_clock();
};

// The live-timing service, the static archive, the backend and the system clock.
std::shared_ptr<const Sources> real_sources();

}  // namespace corvane::screen::dashboard
