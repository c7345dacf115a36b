#pragma once
// Runs a view without a display: lays it out at a size, sends synthetic events, collects
// published messages, captures and mouse interaction, finds widgets by the text they show or
// their key, and renders (as the runtime does, only where the picture changed) to PNG.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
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

// A text as the view shows it, in window coordinates: where its lines show, cut to the part in
// sight, and the smallest box drawn under it (a button's or a field's face), if any.
struct ShownText {
  std::string content;
  Rectangle bounds;
  std::optional<Rectangle> backing;
};

namespace harness {

// Draws nothing and writes down where each text would show; it measures as `measurer` does,
// so that the texts sit where that renderer's drawing puts them.
class TextLocator final : public Renderer {
 public:
  TextLocator(Renderer& measurer, Size window) : measurer_(measurer), clips_{Rectangle::of({}, window)} {}

  Font default_font() const override { return measurer_.default_font(); }
  float default_size() const override { return measurer_.default_size(); }
  void fill_quad(const Quad& quad, const Background& background) override {
    const auto* color = std::get_if<Color>(&background);
    if (color && color->a <= 0 && (quad.border.width <= 0 || quad.border.color.a <= 0)) return;
    quads_.push_back(quad.bounds + offset_);
  }
  Size measure(const TextBlock& block) override { return measurer_.measure(block); }
  // The text's box is where its lines show: its measured size, placed in its bounds by its
  // alignment as the drawing places it.
  void fill_text(const TextBlock& block, Point position, Color, const Rectangle& clip) override {
    const Size measured = measurer_.measure(block);
    const Size size{std::min(measured.width, block.bounds.width), std::min(measured.height, block.bounds.height)};
    const auto lead = [](Alignment a, float room, float used) {
      return a == Alignment::Center ? (room - used) / 2 : a == Alignment::End ? room - used : 0;
    };
    const Point at{position.x + lead(block.horizontal, block.bounds.width, size.width),
                   position.y + lead(block.vertical, block.bounds.height, size.height)};
    const Rectangle box = Rectangle::of(at, size) + offset_;
    const Rectangle shown = box.intersection(clip + offset_).intersection(clips_.back());
    if (shown.width <= 0 || shown.height <= 0) return;
    std::optional<Rectangle> backing;
    for (const Rectangle& q : quads_)
      if (q.contains(shown.center()) && (!backing || q.width * q.height < backing->width * backing->height)) backing = q;
    texts.push_back({std::string(block.content), shown, backing});
  }
  std::vector<std::pair<std::size_t, float>> caret_stops(const TextBlock& block) override {
    return measurer_.caret_stops(block);
  }
  void draw_image(const Image&, const Rectangle&, const Rectangle&, Radius, float) override {}
  void fill_path(const Path&, const Background&) override {}
  void stroke_path(const Path&, const Stroke&) override {}
  void draw_layer(const std::shared_ptr<const Layer>&, Point) override {}
  void start_layer(const Rectangle& clip, float) override { clips_.push_back(clips_.back().intersection(clip + offset_)); }
  void end_layer() override { clips_.pop_back(); }
  void start_translation(Vector by) override {
    offsets_.push_back(offset_);
    offset_ = offset_ + by;
  }
  void end_translation() override {
    offset_ = offsets_.back();
    offsets_.pop_back();
  }

  std::vector<ShownText> texts;

 private:
  Renderer& measurer_;
  Vector offset_{};
  std::vector<Vector> offsets_;
  std::vector<Rectangle> clips_;
  std::vector<Rectangle> quads_;
};

// Finds the bounds of the element with a key, as the operation's `id` names it.
class KeyFinder final : public Operation {
 public:
  explicit KeyFinder(std::string_view key) : key_(key) {}
  void container(const std::string* id, const Rectangle& bounds, const std::function<void(Operation&)>& children) override {
    if (found) return;
    if (id && *id == key_) found = bounds;
    else children(*this);
  }
  std::optional<Rectangle> found;

 private:
  std::string_view key_;
};

}  // namespace harness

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
  // Clicks the middle of the first text `text` the view shows (after the text `after`, when
  // given); none when it shows no such text.
  std::optional<Status> click_text(std::string_view text, std::string_view after = {}) {
    const auto shown = find(text, after);
    if (!shown) return std::nullopt;
    return click(shown->bounds.center());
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

  // Every text the view shows, in drawing order (overlays after the base); a text clipped out
  // of sight is not shown.
  std::vector<ShownText> texts() {
    harness::TextLocator locator(renderer_, size_);
    ui_->draw(locator, theme_, Style{theme_.palette.text}, cursor_);
    return std::move(locator.texts);
  }
  // Where the view shows the text `text` first; with `after`, the first one drawn after the
  // text `after`, which tells apart equal texts by what precedes them (a button's section).
  std::optional<ShownText> find(std::string_view text, std::string_view after = {}) {
    bool past = after.empty();
    for (ShownText& t : texts()) {
      if (past && t.content == text) return std::move(t);
      past = past || t.content == after;
    }
    return std::nullopt;
  }
  // The bounds of the element with that key, searched in the base and the overlays.
  std::optional<Rectangle> find_key(std::string_view key) {
    harness::KeyFinder finder(key);
    operate(finder);
    return finder.found;
  }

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
