#pragma once
// The live-timing connection: one job that subscribes to the live topics on the hub and
// reports the initial state and every topic update as progress, until the connection ends.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/channel.hpp"
#include "base/debug.hpp"
#include "data/race_state/known_update.hpp"

namespace data::client {

// The topics subscribed to, in the order the subscription names them: the subscribed rows
// of the topic table, in number order.
inline constexpr auto TOPICS = [] {
  constexpr auto subscribed = std::ranges::count_if(race_state::TOPIC_TABLE, &race_state::TopicRow::subscribed);
  std::array<std::string_view, subscribed> names{};
  std::size_t next = 0;
  for (const race_state::TopicRow& row : race_state::TOPIC_TABLE) {
    if (row.subscribed) names[next++] = row.wire;
  }
  return names;
}();

// The websocket and the hub handshake have succeeded; the subscription comes next.
struct Connected {
  bool operator==(const Connected&) const = default;
};
// One received update of a known topic.
struct Update {
  race_state::KnownUpdate update;
};
// The subscription's result, unchanged.
struct Initial {
  nlohmann::json state;
};

// A progress item of the live job.
using LiveEvent = std::variant<Connected, Update, Initial>;

// How a live job ended; it always ends with one of these.
struct Error {
  enum class Kind { Disconnected, BuilderError, ClientError, TransportError };
  Kind kind = Kind::Disconnected;
  // The client library's display text; empty for `Disconnected`.
  std::string message;

  static Error disconnected() { return {}; }
  static Error builder(std::string message) { return {Kind::BuilderError, std::move(message)}; }
  static Error client(std::string message) { return {Kind::ClientError, std::move(message)}; }
  static Error transport(std::string message) { return {Kind::TransportError, std::move(message)}; }

  // `Disconnected`, or e.g. `ClientError { message: "..." }`.
  base::debug::Value debug_value() const;
  bool operator==(const Error&) const = default;
};

// Connects to the live-timing host, subscribes and reports through `progress`. The token,
// when given, goes only into the websocket address. Ends when the hub's stream ends or
// the receiver of `progress` is gone, dropping the connection.
boost::asio::awaitable<Error> connect(std::optional<std::string> token,
                                      base::channel::Sender<LiveEvent> progress);

// The live job: the receiving end of its progress (one event held) and the work, which
// starts only when the caller's runner drives it.
using LiveTask = base::channel::ProgressTask<LiveEvent, Error>;
LiveTask connect_task(boost::asio::any_io_executor executor, std::optional<std::string> token);

}  // namespace data::client
