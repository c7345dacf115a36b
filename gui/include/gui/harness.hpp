#pragma once
// Runs a view without a display: lays it out at a size, sends synthetic events, collects
// published messages, captures and mouse interaction, and renders (as the runtime does, only
// where the picture changed) to PNG.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/paint.hpp"
#include "gui/raster.hpp"
#include "gui/user_interface.hpp"

namespace gui {

// A clipboard held in memory.
class MemoryClipboard final : public Clipboard {
 public:
  std::optional<std::string> read() override { return text_; }
  void write(std::string text) override { text_ = std::move(text); }

 private:
  std::optional<std::string> text_;
};

template <class Message>
class Harness {
 public:
  explicit Harness(Size size, Theme theme = {}, float scale = 1)
      : size_(size), theme_(std::move(theme)), renderer_(size, scale) {}

  // Shows a new view, keeping the widget state of the previous one where tags match.
  void show(Element<Message> root) {
    if (ui_) ui_->show(std::move(root), size_, renderer_);
    else ui_.emplace(std::move(root), size_, renderer_);
  }
  void resize(Size size) {
    size_ = size;
    renderer_.resize(size, renderer_.scale());
  }

  Status send(const Event& event) {
    auto result = ui_->update(std::span<const Event>(&event, 1), cursor_, renderer_, clipboard_, messages_);
    if (result.redraw) redraw_ = result.redraw;
    return result.statuses.front();
  }
  Status move_to(Point p) {
    cursor_ = Cursor::at(p);
    return send(mouse::Event{mouse::CursorMoved{p}});
  }
  Status press(mouse::Button b = mouse::Button::left()) { return send(mouse::Event{mouse::ButtonPressed{b}}); }
  Status release(mouse::Button b = mouse::Button::left()) { return send(mouse::Event{mouse::ButtonReleased{b}}); }
  // Moves there, presses and releases; the press's status.
  Status click(Point p, mouse::Button b = mouse::Button::left()) {
    move_to(p);
    const Status s = press(b);
    release(b);
    return s;
  }
  Status scroll(float lines_y, float lines_x = 0) {
    return send(mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Lines, lines_x, lines_y}});
  }
  Status key(keyboard::Key k, keyboard::Modifiers m = {}, bool repeat = false, std::optional<std::string> text = std::nullopt) {
    return send(keyboard::Event{keyboard::KeyPressed{std::move(k), m, std::move(text), repeat}});
  }
  Status key(keyboard::Named n, keyboard::Modifiers m = {}, bool repeat = false) {
    return key(keyboard::Key::named(n), m, repeat);
  }
  // One key press per character, each typing its character.
  void type(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      std::size_t n = 1;
      while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
      const std::string c(text.substr(i, n));
      key(keyboard::Key::character(c), {}, false, c);
      i += n;
    }
  }
  Status commit(std::string text) { return send(input_method::Event{input_method::Commit{std::move(text)}}); }
  // The frame event the runtime sends before drawing, at time `now`.
  Status frame(Clock::time_point now) { return send(window::Event{window::RedrawRequested{now}}); }

  std::vector<Message> take_messages() { return std::exchange(messages_, {}); }
  const std::vector<Message>& messages() const { return messages_; }
  mouse::Interaction interaction() { return ui_->mouse_interaction(cursor_, renderer_); }
  std::optional<Clock::time_point> take_redraw_request() { return std::exchange(redraw_, std::nullopt); }

  const Node& node() const { return ui_->node(); }
  Layout layout() const { return Layout(ui_->node()); }
  Tree& tree() { return ui_->tree(); }

  void operate(Operation& op) { ui_->operate(renderer_, op); }

  // Draws the view where it changed since the last draw; the areas drawn again.
  std::vector<Rectangle> draw() {
    return painter_.paint(renderer_, theme_.palette.background,
                          [&](Renderer& r) { ui_->draw(r, theme_, Style{theme_.palette.text}, cursor_); });
  }
  // The next draw draws everything.
  void invalidate() { painter_.invalidate(); }
  std::vector<std::uint8_t> png() {
    draw();
    return renderer_.png();
  }

  raster::Renderer& renderer() { return renderer_; }
  MemoryClipboard& clipboard() { return clipboard_; }

 private:
  Size size_;
  Theme theme_;
  raster::Renderer renderer_;
  paint::Painter painter_;
  MemoryClipboard clipboard_;
  std::optional<UserInterface<Message>> ui_;
  std::vector<Message> messages_;
  Cursor cursor_;
  std::optional<Clock::time_point> redraw_;
};

}  // namespace gui
