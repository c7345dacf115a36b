// log.hpp (with debug.hpp) first: its quoted() must not meet std::quoted.
#include "base/log.hpp"
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <exception>
#include <utility>

#include "base/channel.hpp"
#include "gobbet/client.hpp"
#include "gobbet/detail/asio.hpp"
#include "records.hpp"
#include "websocket.hpp"

namespace gobbet {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// What the loop hands its consumer at a time: the invocations of one round of reading. An
// empty batch ends the stream.
using Batch = std::deque<Invocation>;

// The two halves of one loop share this on the websocket's strand.
struct Loop {
  std::shared_ptr<WebSocket::Impl> socket;
  Limits limits;
  base::channel::Sender<Batch> out;
  // Invocations that arrived before the loop started, delivered first.
  Batch early;
  // Set when the silence check ended the loop: what the consumer has not taken yet is
  // dropped, as a consumer slower than the limit ends the connection.
  std::shared_ptr<std::atomic<bool>> cut_off;
  // The last message or error received; pings and pongs the websocket notes itself.
  Clock::time_point last_seen = Clock::now();

  // The silence check: more than the limit since the server was last heard ends the loop.
  bool fell_silent() const {
    auto seen = std::max(last_seen, socket->last_control_frame());
    if (Clock::now() - seen <= limits.silence) return false;
    CORVANE_ERROR("gobbet", "websocket closing due to lack of life signs from server");
    cut_off->store(true);
    return true;
  }
};

void log_processing_error(const TransportError& error) {
  CORVANE_ERROR("gobbet", "error during processing of message: {}", error.text());
}

// Whether this half of the loop was stopped: the other half ended first, or the stream
// was dropped. A stopped read fails, and that is not the connection's error.
asio::awaitable<bool> stopped() {
  co_return (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
}

// Handles one item from the websocket, appending a text message's invocations to `out`;
// false when it ends the connection: a close, the end, or an error, after which the
// websocket cannot be read on.
bool take(const Received& message, Loop& loop, std::deque<Invocation>& out) {
  switch (message.kind) {
    case Received::Kind::End:
    case Received::Kind::Close: return false;
    case Received::Kind::Error:
      CORVANE_ERROR("gobbet", "error during reception of message: {}", message.payload);
      return false;
    case Received::Kind::Dropped: loop.last_seen = Clock::now(); return true;
    case Received::Kind::Binary:
      loop.last_seen = Clock::now();
      log_processing_error(TransportError::bad_message());
      return true;
    case Received::Kind::Text:
      loop.last_seen = Clock::now();
      for_each_record(message.payload, [&](std::string_view record) {
        route_record(record, out);
        return true;
      });
      return true;
  }
  return true;
}

// Reads the websocket and delivers its invocations until the connection closes, ends or
// fails, or the server falls silent. Messages that have arrived whole are taken in the
// same round, and the round's invocations delivered together before the silence check.
asio::awaitable<void> read_messages(Loop& loop) {
  Batch batch = std::move(loop.early);
  for (bool open = true; open;) {
    if (batch.empty()) {
      Received message = co_await loop.socket->read();
      if (co_await stopped()) co_return;
      open = take(message, loop, batch);
      while (open) {
        auto next = loop.socket->read_received();
        if (!next) break;
        open = take(*next, loop, batch);
      }
    }
    if (!batch.empty()) {
      Batch round = std::exchange(batch, {});
      if (!co_await loop.out.send(std::move(round))) co_return;
    }
    if (open && loop.fell_silent()) co_return;
  }
}

// Pings on every tick, the first at once; a tick that fell due while a ping was on its
// way follows right after it. Ends when the server has fallen silent.
asio::awaitable<void> keep_alive(Loop& loop) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (auto tick = Clock::now();; tick += loop.limits.keep_alive) {
    timer.expires_at(tick);
    boost::system::error_code ec;
    co_await timer.async_wait(detail::with_error(ec));
    if (ec) co_return;
    std::string failed = co_await loop.socket->ping();
    if (co_await stopped()) co_return;
    if (!failed.empty()) CORVANE_ERROR("gobbet", "{}", failed);
    if (loop.fell_silent()) co_return;
  }
}

// The reading and the keep-alive race: whichever ends first stops the other. Then the end
// is delivered after all that came before it, also when the loop failed, so that its
// consumer does not wait for ever.
asio::awaitable<void> run(Loop loop) {
  using namespace asio::experimental::awaitable_operators;
  try {
    co_await (read_messages(loop) || keep_alive(loop));
  } catch (const std::exception&) {
    // Stopped, or failed; either way the loop is over.
  }
  Batch end;
  co_await loop.out.send(std::move(end));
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

// The loop runs on the websocket's strand from the first pull on, at most two rounds ahead
// of its consumer; dropping the stream stops it where it waits.
struct InvocationStream::State {
  explicit State(Client c) : client(std::move(c)) {}

  ~State() {
    if (!stop) return;
    asio::dispatch(client.websocket_.impl()->strand(),
                   [stop = stop] { stop->emit(asio::cancellation_type::terminal); });
  }

  void start() {
    auto socket = client.websocket_.impl();
    auto [sender, receiver] = base::channel::make<Batch>(socket->strand(), INVOCATION_QUEUE_BUFFER);
    queue.emplace(std::move(receiver));
    stop = std::make_shared<asio::cancellation_signal>();
    asio::co_spawn(socket->strand(),
                   run(Loop{socket, client.limits_, std::move(sender), std::move(client.early_), cut_off}),
                   asio::bind_cancellation_slot(stop->slot(), [stop = stop](const std::exception_ptr&) {}));
  }

  Client client;
  std::optional<base::channel::Receiver<Batch>> queue;
  // Stops the loop where it waits; used on the strand, and kept until the loop has ended.
  std::shared_ptr<asio::cancellation_signal> stop;
  std::shared_ptr<std::atomic<bool>> cut_off = std::make_shared<std::atomic<bool>>(false);
  // The batch being taken.
  Batch batch;
  bool ended = false;
};

InvocationStream::InvocationStream(Client client) : state_(std::make_unique<State>(std::move(client))) {}
InvocationStream::~InvocationStream() = default;

asio::awaitable<std::optional<Invocation>> InvocationStream::next() {
  State& state = *state_;
  if (state.cut_off->load()) state.batch.clear();
  if (state.batch.empty() && !state.ended) {
    if (!state.queue) state.start();
    auto batch = co_await state.queue->receive();
    if (batch && !state.cut_off->load()) state.batch = std::move(*batch);
    state.ended = state.batch.empty();
  }
  if (state.batch.empty()) co_return std::nullopt;
  Invocation next = std::move(state.batch.front());
  state.batch.pop_front();
  co_return next;
}

}  // namespace gobbet
