#pragma once
// Live timing: the connection and its reconnects, and the delay buffer that holds frames and
// initial states back until they are older than the delay, with the edits of that delay.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/time.hpp"
#include "data/buffer/delay_buffer.hpp"
#include "data/client.hpp"
#include "gui/subscription.hpp"
#include "gui/task.hpp"
#include "src/screen/dashboard/message.hpp"
#include "src/screen/dashboard/sources.hpp"

namespace corvane::screen::dashboard {

class Live {
 public:
  Live(std::int64_t delay, std::int64_t delay_window, const base::time::Clock& clock,
       std::optional<std::string> token);

  // The connection with the token; a newer one makes the older one's messages stale.
  gui::Task<Message> connect(std::shared_ptr<const Sources> sources, std::uint64_t instance);
  // Aborts the running connection.
  void stop() { job_.abort(); }
  // A received update or initial state joins the buffer to wait out the delay.
  void receive(data::buffer::Decoded update);
  void receive(data::client::Initial initial);
  // What the delay lets through now; logs when the buffer starts or stops holding every frame back.
  data::buffer::Released release();

  // An edit of the delay field; it takes effect when it settles.
  void edit_delay(std::string text);
  bool is_latest_edit(std::uint64_t edit) const { return edit == edit_; }
  // Takes the field's text when an edit is pending and the text holds a new accepted delay,
  // and returns that delay to be saved. The field then shows the delay in force.
  std::optional<std::int64_t> settle_delay();
  // The quiet second after the latest edit, while one is pending.
  std::optional<gui::Subscription<Message>> delay_settling(std::uint64_t instance) const;

  const data::buffer::DelayBuffer& buffer() const { return buffer_; }
  // What the delay field shows.
  const std::string& delay_text() const { return delay_text_; }
  const std::optional<std::string>& token() const { return token_; }
  // The number of the latest connection.
  std::uint64_t connection() const { return connection_; }

 private:
  data::buffer::DelayBuffer buffer_;
  std::optional<std::string> token_;
  std::uint64_t connection_ = 0;
  gui::task::AbortOnDrop job_;
  std::string delay_text_;
  // Edits of the delay field since the feed began; `settled_` is the last taken.
  std::uint64_t edit_ = 0;
  std::uint64_t settled_ = 0;
  // Whether the delay was last seen holding every frame back.
  bool buffering_ = false;
};

// An event of the connection made ready where it arrives, off the GUI thread: an update is
// decoded, its compressed payload inflated.
LiveItem prepare(data::client::LiveEvent event);

// The text with the token and any "authToken=" query value replaced, for the log.
std::string redact(std::string text, const std::optional<std::string>& token);

}  // namespace corvane::screen::dashboard
