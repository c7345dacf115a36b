#pragma once
// What the update dialog reaches outside the program through; tests replace it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "data/version/update.hpp"

namespace corvane::screen::update {

// The update steps outside the program: download and verify, confirm the installer, check it
// again and start it.
struct Sources {
  std::function<data::version::update::DownloadTask(boost::asio::any_io_executor executor, std::string url,
                                                    std::string checksum, std::string signature,
                                                    std::optional<std::uint64_t> size)>
      download;
  std::function<data::version::update::ExtractTask(boost::asio::any_io_executor executor,
                                                   std::filesystem::path installer)>
      extract;
  std::function<boost::asio::awaitable<base::expected<void, data::version::update::Error>>(
      std::filesystem::path installer, std::string checksum, std::string signature)>
      install;
};

// The real update steps.
std::shared_ptr<const Sources> real_sources();

}  // namespace corvane::screen::update
