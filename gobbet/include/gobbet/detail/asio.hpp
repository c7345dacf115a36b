#pragma once
// Asio shorthands shared by the websocket transport and the test hub, and the name
// resolution of the websocket connect; not part of the library's interface.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <string>
#include <utility>

#include "base/expected.hpp"

namespace gobbet::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Completes an awaited operation into `ec` instead of throwing.
inline auto with_error(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

using Endpoints = tcp::resolver::results_type;
// Looks up a host name and port.
using ResolveFn = asio::awaitable<std::pair<error_code, Endpoints>> (*)(asio::any_io_executor,
                                                                         std::string name,
                                                                         std::string port);

// The system's resolver.
asio::awaitable<std::pair<error_code, Endpoints>> system_resolve(asio::any_io_executor executor,
                                                                 std::string name,
                                                                 std::string port);

// Resolves name and port, giving up with asio::error::timed_out once `deadline` has passed;
// a lookup that answers later is left to finish on its own and its answer dropped.
asio::awaitable<base::expected<Endpoints, error_code>> resolve_before(
    std::string name, std::string port, std::chrono::steady_clock::time_point deadline,
    ResolveFn resolve = system_resolve);

}  // namespace gobbet::detail
