// log.hpp (with debug.hpp) first: its quoted() must not meet std::quoted.
#include "base/log.hpp"
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "gobbet/client.hpp"
#include "records.hpp"
#include "websocket.hpp"

namespace gobbet {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

void log_processing_error(const TransportError& error) {
  CORVANE_ERROR("gobbet", "error during processing of message: {}", error.text());
}

}  // namespace

void route_record(std::string_view record, std::deque<Invocation>& out) {
  auto read = read_record(record);
  if (!read) return log_processing_error(TransportError::serialization(read.error().text()));
  switch (read->type) {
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
  if (!read->arguments) {
    CORVANE_DEBUG("gobbet", "invocation with no arguments");
    return;
  }
  out.push_back(std::move(*read->arguments));
}

// The loop reads the websocket itself, on its strand, while a pull waits. The keep-alive
// timer runs beside the read: a tick that falls due while the loop waits for a message
// sends its ping without disturbing the read; one that falls due while the loop handles a
// message or waits for its consumer fires as soon as the loop reads again.
struct InvocationStream::State : std::enable_shared_from_this<State> {
  explicit State(Client c)
      : client(std::move(c)),
        socket(client.websocket_.impl()),
        timer(socket->strand()),
        pending(std::move(client.early_)) {}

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
    } else if (check_due && end_if_silent()) {
      co_return;
    }
    check_due = false;
    while (!ended && pending.empty()) {
      arm();
      reading = true;
      Received message = co_await socket->read();
      reading = false;
      // A tick's silence check may have ended the loop and cut the read short.
      if (ended) co_return;
      handle(message);
      // Messages that have arrived whole are taken in the same round.
      while (!ended) {
        auto next = socket->read_received();
        if (!next) break;
        handle(*next);
      }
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

  // Sets the timer for the next tick unless it is set or a ping is still on its way; a
  // tick that is already due fires at once.
  void arm() {
    if (armed || pinging) return;
    armed = true;
    timer.expires_at(next_tick);
    timer.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      auto state = weak.lock();
      if (!state) return;
      state->armed = false;
      if (ec || !state->reading || state->ended) return;
      state->pinging = true;
      state->next_tick += state->client.limits_.keep_alive;
      asio::co_spawn(state->socket->strand(), ping(state->socket, weak), asio::detached);
    });
  }

  // The tick's ping, then its silence check, which ends the loop by cutting the waiting
  // read short. The connection, not the loop, is held while the ping is on its way.
  static asio::awaitable<void> ping(std::shared_ptr<WebSocket::Impl> socket,
                                    std::weak_ptr<State> weak) {
    if (auto failed = co_await socket->ping(); !failed.empty()) CORVANE_ERROR("gobbet", "{}", failed);
    auto state = weak.lock();
    if (!state) co_return;
    state->pinging = false;
    if (!state->reading || state->ended) co_return;
    if (state->end_if_silent()) co_return socket->cancel();
    state->arm();
  }

  void handle(const Received& message) {
    switch (message.kind) {
      case Received::Kind::End:
      case Received::Kind::Close: ended = true; return;
      case Received::Kind::Error:
        CORVANE_ERROR("gobbet", "error during reception of message: {}", message.payload);
        ended = true;
        return;
      case Received::Kind::Dropped: last_seen = Clock::now(); return;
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

  Client client;
  std::shared_ptr<WebSocket::Impl> socket;
  asio::steady_timer timer;
  std::deque<Invocation> pending;
  Clock::time_point last_seen{};
  Clock::time_point next_tick{};
  bool started = false;
  bool ended = false;
  bool check_due = false;
  // Only touched on the strand: a read is waiting, the timer is set, a ping is on its way.
  bool reading = false;
  bool armed = false;
  bool pinging = false;
};

InvocationStream::InvocationStream(Client client) : state_(std::make_shared<State>(std::move(client))) {}
InvocationStream::~InvocationStream() = default;

asio::awaitable<std::optional<Invocation>> InvocationStream::next() {
  auto state = state_;
  if (state->pending.empty()) {
    if (!state->ended) co_await on_strand(*state->socket, State::run_shared(state));
  } else if (!state->ended && state->check_due && state->end_if_silent()) {
    // A consumer slower than the silence limit ends the connection, as a loop that could
    // not read would; what it had not taken yet goes with it. Once the server has ended
    // the connection, all that came before the end is delivered.
    state->pending.clear();
  }
  if (state->pending.empty()) co_return std::nullopt;
  Invocation next = std::move(state->pending.front());
  state->pending.pop_front();
  co_return next;
}

}  // namespace gobbet
