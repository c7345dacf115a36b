/*
 * Feeds live timing to the dashboard through a delay buffer. A connection's events pass through
 * `prepare` into messages; updates and initial states are then given to `receive`, which puts them
 * in the buffer, and `release` takes out what is due. Edits of the delay run alongside:
 * `edit_delay` numbers each one, `delay_settling` offers a timer while one is pending, and
 * `settle_delay` takes the text. `redact` works on plain text and touches none of this state.
 */
#include "src/screen/dashboard/live_feed.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "base/log.hpp"
#include "data/config/delay.hpp"

namespace corvane::screen::dashboard {

namespace {

namespace asio = boost::asio;

constexpr std::string_view TARGET = "corvane::screen::dashboard";
constexpr auto DELAY_SETTLES_AFTER = std::chrono::seconds(1);

// `redirect_error` turns a cancelled wait into an error code instead of an exception, and a
// cancelled wait emits nothing.
asio::awaitable<void> settle_after(std::uint64_t edit, gui::SubscriptionContext<Message> ctx) {
  asio::steady_timer timer(ctx.executor, DELAY_SETTLES_AFTER);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) ctx.emit(Message{Message::DelaySettled{edit}});
}

}  // namespace

std::string redact(std::string text, const std::optional<std::string>& token) {
  constexpr std::string_view hidden = "[redacted]";
  // An empty token would match at every position, and the loop would insert markers without end.
  if (token && !token->empty()) {
    // The search resumes behind the marker, so a token that is itself part of "[redacted]" is not
    // found in it again.
    for (std::size_t at = text.find(*token); at != std::string::npos; at = text.find(*token, at + hidden.size()))
      text.replace(at, token->size(), hidden);
  }
  // This second pass also hides values that differ from the token: "authToken=abc&x=1" becomes
  // "authToken=[redacted]&x=1".
  constexpr std::string_view key = "authToken=";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t from = at + key.size();
    std::size_t to = from;
    while (to < text.size() && text[to] != '&' && text[to] != '"' && text[to] != '\'' && text[to] != ' ' &&
           text[to] != '#')
      ++to;
    text.replace(from, to - from, hidden);
  }
  return text;
}

Live::Live(std::int64_t delay, std::int64_t delay_window, const base::time::Clock& clock,
           std::optional<std::string> token)
    : buffer_(delay, delay_window, clock), token_(std::move(token)), delay_text_(std::to_string(delay)) {}

gui::Task<Message> Live::connect(std::shared_ptr<const Sources> sources, std::uint64_t instance) {
  // Both callbacks carry this number, so a message can be told from those of a later connection by
  // comparing it with `connection()`.
  const std::uint64_t number = ++connection_;
  auto start = [sources = std::move(sources), token = token_](asio::any_io_executor executor) {
    return sources->connect(std::move(executor), token);
  };
  auto task = gui::task::progress(
      std::move(start),
      [instance, number](data::client::LiveEvent event) {
        return Message{Message::Live{instance, number, prepare(std::move(event))}};
      },
      [instance, number](data::client::Error error) {
        return Message{Message::LiveFinished{instance, number, std::move(error)}};
      });
  return gui::task::owned_by(job_, std::move(task));
}

LiveItem prepare(data::client::LiveEvent event) {
  if (auto* update = std::get_if<data::client::Update>(&event)) {
    CORVANE_TRACE(TARGET, "recived update: {}", data::race_state::debug_string(update->update));
    return data::buffer::decode(std::move(update->update));
  }
  if (auto* initial = std::get_if<data::client::Initial>(&event)) return std::move(*initial);
  return data::client::Connected{};
}

void Live::receive(data::buffer::Decoded update) {
  // Copied first, because `update` is moved into the buffer before the topic is logged.
  const auto topic = update.topic;
  const auto outcome = buffer_.push(std::move(update));
  using Kind = data::buffer::IngestOutcome::Kind;
  if (outcome.kind == Kind::Partial) {
    CORVANE_TRACE_WITH(TARGET, (base::log::field("topic", topic.name()), base::log::field("reason", outcome.message)),
                       "partially parsed live update");
  } else if (outcome.kind == Kind::Failed) {
    // One bad frame is dropped; the feed goes on.
    CORVANE_WARN_WITH(TARGET, (base::log::field("topic", topic.name())), "dropped live update that failed to decode");
  }
}

void Live::receive(data::client::Initial initial) {
  CORVANE_TRACE(TARGET, "recived initial: {}", initial.state.dump());
  // The initial state waits out the delay like the updates after it.
  buffer_.push_initial(std::move(initial.state));
}

data::buffer::Released Live::release() {
  data::buffer::Released due = buffer_.release();
  // Compared after the release, so only a change of state is logged, not each call.
  if (buffer_.waiting() != buffering_) {
    buffering_ = buffer_.waiting();
    CORVANE_DEBUG(TARGET, "{}", buffering_ ? "buffering live timing" : "live timing delay passed");
  }
  return due;
}

void Live::edit_delay(std::string text) {
  delay_text_ = std::move(text);
  ++edit_;
}

std::optional<std::int64_t> Live::settle_delay() {
  if (edit_ == settled_) return std::nullopt;
  // Marked as taken before parsing, so a refused text is not tried again and a second call without
  // a new edit returns none.
  settled_ = edit_;
  const auto seconds = data::config::parse_delay(delay_text_);
  // With 30 s in force, a text parsed as 45 sets the buffer and returns 45; one parsed as 30
  // returns none and leaves the buffer alone.
  const bool changed = seconds && base::time::Duration::seconds(*seconds) != buffer_.delay();
  if (changed) buffer_.set_delay(*seconds);
  // A refused text gives way to the delay in force.
  delay_text_ = std::to_string(buffer_.delay().whole_seconds());
  if (!changed) return std::nullopt;
  return *seconds;
}

std::optional<gui::Subscription<Message>> Live::delay_settling(std::uint64_t instance) const {
  if (edit_ == settled_) return std::nullopt;
  const std::uint64_t edit = edit_;
  // The edit number is part of the name, so a further edit asks for a different subscription, with
  // its own full second.
  return gui::subscription::run<Message>(
      "dashboard-delay/" + std::to_string(instance) + "/" + std::to_string(edit),
      [edit](gui::SubscriptionContext<Message> ctx) { return settle_after(edit, std::move(ctx)); });
}

}  // namespace corvane::screen::dashboard
