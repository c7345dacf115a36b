// log.hpp (with debug.hpp) first: its quoted() must not meet std::quoted.
#include "base/log.hpp"
#include "data/client.hpp"

#include <set>
#include <utility>

#include "data/environment.hpp"
#include "gobbet/client.hpp"

namespace data::client {
namespace {

constexpr std::string_view HUB = "signalrcore";
constexpr std::string_view TOKEN_PARAM = "authToken";
constexpr std::string_view SUBSCRIBE = "Subscribe";

// A failure holds either a BuilderError or a TransportError. A third alternative in the variant
// would reach std::get and throw, so a new one needs its own branch.
Error from_build(const gobbet::BuildFailure& failure) {
  if (const auto* builder = std::get_if<gobbet::BuilderError>(&failure))
    return Error::builder(builder->text());
  return Error::transport(std::get<gobbet::TransportError>(failure).text());
}

// Unknown topics logged on one connection: each is named once, however often it comes. The
// names kept are bounded in count and length, so a flood of made-up names costs little;
// past the count, further new names go unlogged.
class UnknownTopics {
 public:
  bool first_time(std::string_view name) {
    // Tested before the lookup, so once 64 names are kept a repeated name is also answered with
    // false, which is right since it was let through earlier.
    if (seen_.size() >= MAX_NAMES) return false;
    // Only the first 256 bytes are kept and compared, so two longer names that differ after that
    // count as one.
    return seen_.emplace(name.substr(0, MAX_NAME_BYTES)).second;
  }

 private:
  static constexpr std::size_t MAX_NAMES = 64;
  static constexpr std::size_t MAX_NAME_BYTES = 256;
  std::set<std::string, std::less<>> seen_;
};

// The outer array is the argument list of the call and its single element is the list of topics:
// two topics A and B give [["A","B"]], not ["A","B"].
nlohmann::json subscribe_arguments() {
  nlohmann::json topics = nlohmann::json::array();
  for (std::string_view name : TOPICS) topics.push_back(name);
  return nlohmann::json::array({std::move(topics)});
}

}  // namespace

base::debug::Value Error::debug_value() const {
  switch (kind) {
    case Kind::Disconnected: return base::debug::unit("Disconnected");
    case Kind::BuilderError: return base::debug::record("BuilderError", {{"message", message}});
    case Kind::ClientError: return base::debug::record("ClientError", {{"message", message}});
    case Kind::TransportError: return base::debug::record("TransportError", {{"message", message}});
  }
  return base::debug::unit("Disconnected");
}

// Returns only when the connection is over, so its result is the reason it ended. The receiver
// sees Connected, then Initial with the answer to the subscription, then one Update for each known
// topic.
boost::asio::awaitable<Error> connect(std::optional<std::string> token,
                                      base::channel::Sender<LiveEvent> progress) {
  auto builder = gobbet::ClientBuilder::create(environment::livetiming_host(), HUB);
  if (token) builder = std::move(builder).with_query_param(std::string(TOKEN_PARAM), std::move(*token));
  auto built = co_await std::move(builder).build();
  if (!built) co_return from_build(built.error());
  gobbet::Client client = std::move(*built);

  // Named locals: g++ 12 frees temporaries inside a co_await expression twice.
  LiveEvent connected = Connected{};
  if (!co_await progress.send(std::move(connected))) co_return Error::disconnected();

  std::string target(SUBSCRIBE);
  nlohmann::json arguments = subscribe_arguments();
  auto subscribed = co_await client.invoke(std::move(target), std::move(arguments));
  if (!subscribed) co_return Error::client(subscribed.error().text());
  LiveEvent initial = Initial{std::move(*subscribed)};
  if (!co_await progress.send(std::move(initial))) co_return Error::disconnected();

  // Consumes the client, so the subscription has to be invoked before this point and nothing may
  // use the client after it.
  gobbet::InvocationStream stream = std::move(client).receive_loop();
  UnknownTopics unknown;
  while (std::optional<gobbet::Invocation> invocation = co_await stream.next()) {
    auto topic = race_state::Topic::from_name(invocation->name);
    if (!topic) {
      if (unknown.first_time(invocation->name))
        CORVANE_DEBUG_WITH("data::client", (base::log::field("topic", invocation->name)),
                           "discarding unknown live timing feed");
      continue;
    }
    // The data is moved out of the invocation, so it must not be read from there again; the name
    // was needed only for the lookup above.
    LiveEvent update =
        Update{race_state::KnownUpdate{*topic, std::move(invocation->data), invocation->timestamp}};
    if (!co_await progress.send(std::move(update))) break;
  }
  co_return Error::disconnected();
}

// The lambda borrows the token from this call, so it has to run before connect_task returns. From
// then on the coroutine frame owns both token and sender, because connect takes them by value.
LiveTask connect_task(boost::asio::any_io_executor executor, std::optional<std::string> token) {
  return base::channel::progress_task<LiveEvent>(std::move(executor), [&](auto sender) {
    return connect(std::move(token), std::move(sender));
  });
}

}  // namespace data::client
