#pragma once
// What a widget's update sees of the outside: published messages, capture, redraws, clipboard.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace gui {

// The system clipboard (an in-memory one in the harness).
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> read() = 0;
  virtual void write(std::string text) = 0;
};

using Clock = std::chrono::steady_clock;

template <class Message>
class Shell {
 public:
  Shell(std::vector<Message>& messages, Clipboard& clipboard) : messages_(&messages), clipboard_(&clipboard) {}

  void publish(Message message) { messages_->push_back(std::move(message)); }
  void capture_event() { captured_ = true; }
  bool is_event_captured() const { return captured_; }
  // A frame as soon as possible, or at a given time; the earliest request wins.
  void request_redraw() { request_redraw_at(Clock::time_point::min()); }
  void request_redraw_at(Clock::time_point at) {
    if (!redraw_ || at < *redraw_) redraw_ = at;
  }
  std::optional<Clock::time_point> redraw_request() const { return redraw_; }
  void invalidate_layout() { layout_invalid_ = true; }
  bool is_layout_invalid() const { return layout_invalid_; }
  Clipboard& clipboard() { return *clipboard_; }

  // Folds a nested shell (of another message type) into this one.
  template <class Other>
  void absorb(const Shell<Other>& inner) {
    if (inner.is_event_captured()) capture_event();
    if (auto at = inner.redraw_request()) request_redraw_at(*at);
    if (inner.is_layout_invalid()) invalidate_layout();
  }

 private:
  std::vector<Message>* messages_;
  Clipboard* clipboard_;
  bool captured_ = false;
  bool layout_invalid_ = false;
  std::optional<Clock::time_point> redraw_;
};

}  // namespace gui
