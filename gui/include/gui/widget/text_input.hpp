#pragma once
// A single-line text field: placeholder, whole-text input messages, masked mode, caret,
// selection, clipboard, keyboard navigation and committed input-method text.

#include <functional>
#include <optional>
#include <string>

#include "gui/widget.hpp"

namespace gui {

namespace text_input {

// Focus, caret and selection of one field; byte offsets into the value.
struct State {
  bool focused = false;
  std::size_t caret = 0;
  std::optional<std::size_t> anchor;  // the other end of the selection
  bool dragging = false;
  // The value this field last sent with an edit, until the view shows another.
  std::optional<std::string> sent;

  void unfocus() {
    focused = false;
    anchor.reset();
    dragging = false;
    sent.reset();
  }
  // Focused with the whole value selected and the caret at its end.
  void select_all(std::size_t value_size) {
    focused = true;
    anchor = 0;
    caret = value_size;
    dragging = false;
  }
  // The selected byte range, if any and not empty.
  std::optional<std::pair<std::size_t, std::size_t>> selection() const {
    if (!anchor || *anchor == caret) return std::nullopt;
    return std::pair{std::min(*anchor, caret), std::max(*anchor, caret)};
  }
};

// What a field that takes input offers the focus operation: its state and its value's size.
struct Focusable {
  State& state;
  std::size_t value_size;
};

// What an edit did to the value.
enum class Edit { None, Moved, Changed };

// Applies one key press to value and state; `clipboard` serves copy, cut and paste. Masked
// fields neither copy nor cut, so the hidden text never reaches the clipboard.
Edit apply_key(std::string& value, State& state, const keyboard::KeyPressed& key, bool masked, Clipboard& clipboard);
// Inserts text at the caret, replacing the selection.
void insert(std::string& value, State& state, std::string_view text);
// What the field shows: the value, or one bullet per character when masked.
std::string shown(std::string_view value, bool masked);
// Byte offset in the shown text for an offset in the value, and back.
std::size_t to_shown(std::string_view value, std::size_t offset, bool masked);
std::size_t from_shown(std::string_view value, std::size_t shown_offset, bool masked);

}  // namespace text_input

template <class Message>
class TextInput final : public Widget<Message> {
 public:
  TextInput(std::string placeholder, std::string value)
      : placeholder_(std::move(placeholder)), value_(std::move(value)) {}

  TextInput&& on_input(std::function<Message(std::string)> f) && { on_input_ = std::move(f); return std::move(*this); }
  TextInput&& on_submit(Message m) && { on_submit_ = std::move(m); return std::move(*this); }
  // Published when the focused input loses the focus to a press elsewhere or to Escape.
  TextInput&& on_blur(Message m) && { on_blur_ = std::move(m); return std::move(*this); }
  TextInput&& secure(bool masked) && { masked_ = masked; return std::move(*this); }
  TextInput&& padding(Padding p) && { padding_ = p; return std::move(*this); }
  TextInput&& width(Length l) && { width_ = l; return std::move(*this); }
  TextInput&& style(text_input::StyleFn f) && { style_ = std::move(f); return std::move(*this); }

  Sizing size() const override { return {width_, Length::shrink()}; }
  Tag tag() const override { return Tag::of<text_input::State>(); }
  State state() const override { return State::make<text_input::State>(); }

  Node layout(Tree&, Renderer& renderer, const Limits& limits) override {
    const float h = renderer.default_size() * line_height + padding_.vertical();
    const Limits l = limits.width(width_);
    const Node text(Size{std::max(0.0f, l.max.width - padding_.horizontal()), h - padding_.vertical()});
    Node n(l.resolve(width_, Length::shrink(), {l.max.width, h}), {text});
    n.children[0].move_to({padding_.left, padding_.top});
    return n;
  }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const auto& st = tree.state.downcast<text_input::State>();
    const Rectangle b = layout.bounds();
    const Rectangle area = layout.child(0).bounds();
    const auto& fn = style_ ? style_ : theme.defaults.text_input;
    const text_input::Style s = fn ? fn(theme, status(st, b, cursor)) : text_input::Style{};
    renderer.fill_quad(Quad{b, s.border, {}, true}, s.background);

    const std::string shown = text_input::shown(value_, masked_);
    const TextBlock block = text_block(renderer, shown.empty() ? placeholder_ : shown, area.size());
    const auto stops = renderer.caret_stops(text_block(renderer, shown, area.size()));
    const float caret_x = x_of(stops, text_input::to_shown(value_, std::min(st.caret, value_.size()), masked_));
    const float scroll = std::max(0.0f, caret_x - area.width + 1);
    const Rectangle clip = area.intersection(viewport);
    renderer.start_layer(clip, 1);
    if (st.focused) {
      if (auto sel = st.selection()) {
        const float x0 = x_of(stops, text_input::to_shown(value_, sel->first, masked_)) - scroll;
        const float x1 = x_of(stops, text_input::to_shown(value_, sel->second, masked_)) - scroll;
        renderer.fill_quad(Quad{{area.x + x0, area.y, x1 - x0, area.height}}, s.selection);
      }
    }
    renderer.fill_text(block, {area.x - (shown.empty() ? 0 : scroll), area.y}, shown.empty() ? s.placeholder : s.value, clip);
    if (st.focused && !st.selection())
      renderer.fill_quad(Quad{{area.x + caret_x - scroll, area.y, 1, area.height}}, s.value);
    renderer.end_layer();
  }

  void operate(Tree& tree, Layout layout, Renderer&, Operation& operation) override {
    operation.text_input(nullptr, value_);
    if (!on_input_) return;
    text_input::Focusable field{tree.state.downcast<text_input::State>(), value_.size()};
    operation.custom(CustomState(field), nullptr, layout.bounds());
  }

  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle&) override {
    auto& st = tree.state.downcast<text_input::State>();
    if (!on_input_) {
      st.unfocus();
      return;
    }
    // The view shows another value than the edit sent (it refused the edit): the caret goes
    // to the end of the value in force, which is selected, so that typing replaces it.
    if (st.sent && *st.sent != value_) {
      st.anchor = 0;
      st.caret = value_.size();
      st.sent.reset();
    }
    st.caret = std::min(st.caret, value_.size());
    if (st.anchor) st.anchor = std::min(*st.anchor, value_.size());
    const Rectangle b = layout.bounds();
    if (auto* p = event_as<mouse::ButtonPressed>(event); p && p->button == mouse::Button::left()) {
      if (cursor.is_over(b)) {
        st.focused = true;
        st.caret = offset_at(renderer, layout, *cursor.position(), st);
        st.anchor = st.caret;
        st.dragging = true;
        shell.request_redraw();
        shell.capture_event();
      } else if (st.focused) {
        st.unfocus();
        if (on_blur_) shell.publish(*on_blur_);
        shell.request_redraw();
      }
      return;
    }
    if (auto* m = event_as<mouse::CursorMoved>(event); m && st.dragging) {
      st.caret = offset_at(renderer, layout, m->position, st);
      shell.request_redraw();
      shell.capture_event();
      return;
    }
    if (event_as<mouse::ButtonReleased>(event) && st.dragging) {
      st.dragging = false;
      return;
    }
    if (!st.focused) return;
    if (auto* k = event_as<keyboard::KeyPressed>(event)) {
      if (k->key.is(keyboard::Named::Escape)) {
        st.unfocus();
        if (on_blur_) shell.publish(*on_blur_);
        shell.request_redraw();
        shell.capture_event();
        return;
      }
      if (k->key.is(keyboard::Named::Enter)) {
        if (on_submit_) shell.publish(*on_submit_);
        shell.capture_event();
        return;
      }
      // Tab moves the focus: the window's user interface handles it.
      if (k->key.is(keyboard::Named::Tab)) return;
      const auto edit = text_input::apply_key(value_, st, *k, masked_, shell.clipboard());
      if (edit == text_input::Edit::Changed) send(st, shell);
      shell.request_redraw();
      shell.capture_event();
    } else if (auto* c = event_as<input_method::Commit>(event)) {
      text_input::insert(value_, st, c->text);
      send(st, shell);
      shell.request_redraw();
      shell.capture_event();
    }
  }

  mouse::Interaction mouse_interaction(const Tree&, Layout layout, Cursor cursor, const Rectangle&,
                                       Renderer&) const override {
    return cursor.is_over(layout.bounds()) ? mouse::Interaction::Text : mouse::Interaction::None;
  }

 private:
  static constexpr float line_height = 1.3f;

  void send(text_input::State& st, Shell<Message>& shell) const {
    st.sent = value_;
    shell.publish(on_input_(value_));
  }

  TextBlock text_block(Renderer& r, std::string_view content, Size bounds) const {
    TextBlock s;
    s.content = content;
    s.bounds = bounds;
    s.size = r.default_size();
    s.line_height = line_height;
    s.vertical = Alignment::Center;
    s.wrapping = Wrapping::None;
    return s;
  }
  static float x_of(const std::vector<std::pair<std::size_t, float>>& stops, std::size_t offset) {
    float x = 0;
    for (const auto& [at, px] : stops)
      if (at <= offset) x = px;
    return x;
  }
  text_input::Status status(const text_input::State& st, const Rectangle& b, Cursor cursor) const {
    if (!on_input_) return text_input::Status::Disabled;
    if (st.focused) return text_input::Status::Focused;
    return cursor.is_over(b) ? text_input::Status::Hovered : text_input::Status::Active;
  }
  // The value offset nearest to a point, taking the horizontal scroll into account.
  std::size_t offset_at(Renderer& renderer, Layout layout, Point p, const text_input::State& st) const {
    const Rectangle area = layout.child(0).bounds();
    const std::string shown = text_input::shown(value_, masked_);
    const auto stops = renderer.caret_stops(text_block(renderer, shown, area.size()));
    const float caret_x = x_of(stops, text_input::to_shown(value_, std::min(st.caret, value_.size()), masked_));
    const float scroll = std::max(0.0f, caret_x - area.width + 1);
    const float x = p.x - area.x + scroll;
    std::size_t best = 0;
    float best_d = 1e9f;
    for (const auto& [at, px] : stops) {
      const float d = std::abs(px - x);
      if (d < best_d) best = at, best_d = d;
    }
    return text_input::from_shown(value_, best, masked_);
  }

  std::string placeholder_;
  std::string value_;
  std::function<Message(std::string)> on_input_;
  std::optional<Message> on_submit_;
  std::optional<Message> on_blur_;
  bool masked_ = false;
  Padding padding_{5};
  Length width_ = Length::fill();
  text_input::StyleFn style_;
};

}  // namespace gui
