#pragma once
// The last update steps: confirming that the verified installer is still there, and
// starting it as a process of its own with the installer switches, without waiting.

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/expected.hpp"
#include "data/version/update.hpp"

namespace data::version::update::installer {

// Passed in this order: no opening prompt, close and afterwards restart the applications
// that hold files to be replaced.
inline constexpr std::array<std::string_view, 3> SWITCHES = {"/SP-", "/CLOSEAPPLICATIONS",
                                                            "/RESTARTAPPLICATIONS"};

// Sends 0, checks that the installer exists (`Io` "installer not found" when it does not),
// sends 100 and returns the same path.
boost::asio::awaitable<base::expected<std::filesystem::path, Error>> extract(
    std::filesystem::path installer, base::channel::Sender<std::uint32_t> progress);

// Checks that the installer exists and still matches the release's `checksum` and
// `signature`, makes it executable for its owner and starts it with SWITCHES, inheriting
// the environment, working folder and standard handles. Does not wait for it and leaves
// no child to reap. A start that fails is `Task` "failed to start installer".
boost::asio::awaitable<base::expected<void, Error>> install(std::filesystem::path installer,
                                                            std::string checksum,
                                                            std::string signature);

}  // namespace data::version::update::installer
