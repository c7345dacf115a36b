// log.hpp (with debug.hpp) first: its quoted() must not meet std::quoted.
#include "base/log.hpp"
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <random>

#include "gobbet/client.hpp"
#include "records.hpp"
#include "websocket.hpp"

namespace gobbet {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Channel = asio::experimental::channel<void(boost::system::error_code, Received)>;

void log_processing_error(const TransportError& error) {
  CORVANE_ERROR("gobbet", "error during processing of message: {}", error.text());
}

// Reads the websocket into the channel, one message ahead of the loop.
asio::awaitable<void> read_ahead(std::shared_ptr<WebSocket::Impl> socket,
                                 std::shared_ptr<Channel> channel) {
  for (;;) {
    Received message = co_await socket->read();
    bool last = message.kind == Received::Kind::End || message.kind == Received::Kind::Close ||
                message.kind == Received::Kind::Error;
    boost::system::error_code ec;
    co_await channel->async_send({}, std::move(message), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || last) co_return;
  }
}

}  // namespace

void route_record(std::string_view record, std::deque<Invocation>& out) {
  auto type = read_message_type(record);
  if (!type) return log_processing_error(TransportError::serialization(type.error().text()));
  switch (*type) {
    case MessageType::Ping:
    case MessageType::Close: return;
    case MessageType::Completion:
      CORVANE_DEBUG("gobbet", "recived completion but only handling invocations");
      return;
    case MessageType::StreamItem:
    case MessageType::StreamInvocation:
    case MessageType::CancelInvocation:
    case MessageType::Ack: CORVANE_ERROR("gobbet", "recived not supported message"); return;
    case MessageType::Invocation: break;
  }
  auto arguments = read_arguments(record);
  if (!arguments) return log_processing_error(TransportError::serialization(arguments.error().text()));
  if (!*arguments) {
    CORVANE_DEBUG("gobbet", "invocation with no arguments");
    return;
  }
  out.push_back(std::move(**arguments));
}

struct InvocationStream::State {
  explicit State(Client c)
      : client(std::move(c)),
        socket(client.websocket_.impl()),
        channel(std::make_shared<Channel>(socket->strand(), 0)),
        timer(socket->strand()),
        pending(std::move(client.early_)) {}

  ~State() {
    asio::dispatch(socket->strand(), [channel = channel] {
      channel->cancel();
      channel->close();
    });
  }

  bool silent(Clock::time_point now) const {
    auto seen = std::max(last_seen, socket->last_control_frame());
    return now - seen > client.limits_.silence;
  }

  static asio::awaitable<void> run_shared(std::shared_ptr<State> state) { co_await state->run(); }

  // Runs the loop until an invocation is pending or the loop has ended.
  asio::awaitable<void> run() {
    if (!started) {
      started = true;
      last_seen = Clock::now();
      next_tick = last_seen;
      asio::co_spawn(socket->strand(), read_ahead(socket, channel), asio::detached);
    } else if (check_due && end_if_silent()) {
      co_return;
    }
    check_due = false;
    while (!ended && pending.empty()) {
      co_await step();
      if (!ended && end_if_silent()) co_return;
    }
    check_due = true;
  }

  bool end_if_silent() {
    if (!silent(Clock::now())) return false;
    CORVANE_ERROR("gobbet", "websocket closing due to lack of life signs from server");
    ended = true;
    return true;
  }

  // Waits for a tick or a websocket item, whichever comes first, and handles it. The timer
  // is armed once per tick and cuts a waiting receive short when it fires.
  asio::awaitable<void> step() {
    bool tick_due = Clock::now() >= next_tick;
    bool item_ready = channel->ready();
    if (tick_due && item_ready) tick_due = std::bernoulli_distribution(0.5)(random());
    if (tick_due) co_return co_await tick();
    if (item_ready) {
      std::optional<Received> taken;
      channel->try_receive([&](boost::system::error_code, Received message) { taken = std::move(message); });
      if (taken) co_return handle(std::move(*taken));
    }
    if (armed_for != next_tick) {
      armed_for = next_tick;
      timer.expires_at(next_tick);
      // The channel is held while the signal reaches the receive it may cancel.
      timer.async_wait([wake = wake, channel = std::weak_ptr<Channel>(channel)](
                           boost::system::error_code ec) {
        if (auto alive = channel.lock(); alive && !ec) wake->emit(asio::cancellation_type::all);
      });
    }
    auto [ec, message] = co_await channel->async_receive(
        asio::bind_cancellation_slot(wake->slot(), asio::as_tuple(asio::use_awaitable)));
    if (ec) {
      // Cut short by the timer; any other failure means nothing more will come.
      if (Clock::now() >= next_tick) co_return co_await tick();
      ended = true;
      co_return;
    }
    handle(std::move(message));
  }

  asio::awaitable<void> tick() {
    next_tick += client.limits_.keep_alive;
    if (auto failed = co_await socket->ping(); !failed.empty()) CORVANE_ERROR("gobbet", "{}", failed);
  }

  void handle(Received message) {
    switch (message.kind) {
      case Received::Kind::End:
      case Received::Kind::Close: ended = true; return;
      case Received::Kind::Error:
        CORVANE_ERROR("gobbet", "error during reception of message: {}", message.payload);
        ended = true;
        return;
      case Received::Kind::Binary:
        last_seen = Clock::now();
        return log_processing_error(TransportError::bad_message());
      case Received::Kind::Text:
        last_seen = Clock::now();
        for_each_record(message.payload, [&](std::string_view record) {
          route_record(record, pending);
          return true;
        });
        return;
    }
  }

  static std::mt19937& random() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
  }

  Client client;
  std::shared_ptr<WebSocket::Impl> socket;
  std::shared_ptr<Channel> channel;
  asio::steady_timer timer;
  std::shared_ptr<asio::cancellation_signal> wake = std::make_shared<asio::cancellation_signal>();
  Clock::time_point armed_for{};
  std::deque<Invocation> pending;
  Clock::time_point last_seen{};
  Clock::time_point next_tick{};
  bool started = false;
  bool ended = false;
  bool check_due = false;
};

InvocationStream::InvocationStream(Client client) : state_(std::make_shared<State>(std::move(client))) {}
InvocationStream::InvocationStream(InvocationStream&&) noexcept = default;
InvocationStream& InvocationStream::operator=(InvocationStream&&) noexcept = default;
InvocationStream::~InvocationStream() = default;

asio::awaitable<std::optional<Invocation>> InvocationStream::next() {
  auto state = state_;
  if (state->pending.empty() && !state->ended)
    co_await on_strand(*state->socket, State::run_shared(state));
  if (state->pending.empty()) co_return std::nullopt;
  Invocation next = std::move(state->pending.front());
  state->pending.pop_front();
  co_return next;
}

}  // namespace gobbet
