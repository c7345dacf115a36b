/*
 * Wraps one content element in a padded, styled box that publishes a message when a left click is
 * completed on it. The press flag lives in the tree, and the content uses the first child slot of
 * both tree and layout in each pass. Events go to the content first and reach the button's own
 * handling only if the content did not capture them. A press sets the flag, a release publishes,
 * and status() turns flag, cursor and message into the look that draw() asks the style function
 * for.
 */
#pragma once
// A pressable box around content; without a press message it is disabled.

#include <optional>

#include "gui/widget.hpp"

namespace gui {

namespace button {
struct State {
  // Set by a left press on an enabled button, and cleared by the release or when the cursor leaves
  // the window.
  bool pressed = false;
};
}  // namespace button

template <class Message>
class Button final : public Widget<Message> {
 public:
  explicit Button(Element<Message> content) : content_(std::move(content)) {}

  // The setters work on an rvalue and return the same object, so a named button needs std::move
  // before it can be chained.
  Button&& on_press(Message m) && { on_press_ = std::move(m); return std::move(*this); }
  // An empty optional disables the button, even after an earlier on_press().
  Button&& on_press_maybe(std::optional<Message> m) && { on_press_ = std::move(m); return std::move(*this); }
  Button&& width(Length l) && { sizing_.width = l; return std::move(*this); }
  Button&& height(Length l) && { sizing_.height = l; return std::move(*this); }
  Button&& padding(Padding p) && { padding_ = p; return std::move(*this); }
  Button&& style(button::StyleFn f) && { style_ = std::move(f); return std::move(*this); }
  // Affects drawing only; layout() sizes the box the same way with or without it.
  Button&& clip(bool c) && { clip_ = c; return std::move(*this); }

  Sizing size() const override { return sizing_; }
  Tag tag() const override { return Tag::of<button::State>(); }
  State state() const override { return State::make<button::State>(); }
  void diff(Tree& tree) override { diff_one(tree, content_); }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    const Limits l = limits.width(sizing_.width).height(sizing_.height);
    Node child = lay_out(content_.widget(), tree.child(0), renderer, l.shrink({padding_.horizontal(), padding_.vertical()}).loose());
    const Size c = child.size();
    child.move_to({padding_.left, padding_.top});
    // The box is the content plus padding, fitted to the limits: content of 60 by 20 with 4 on
    // each side asks for 68 by 28, with the child at (4, 4).
    return Node(l.enclose(sizing_.width, sizing_.height, {c.width + padding_.horizontal(), c.height + padding_.vertical()}),
                {std::move(child)});
  }

  button::Status status(const Tree& tree, Layout layout, Cursor cursor) const {
    // Comes first so that a button without a message never looks hovered or pressed.
    if (!on_press_) return button::Status::Disabled;
    // A held button looks pressed only while the cursor is over it; dragged off, it shows as
    // Active though the flag stays set.
    if (cursor.is_over(layout.bounds()))
      return tree.state.downcast<button::State>().pressed ? button::Status::Pressed : button::Status::Hovered;
    return button::Status::Active;
  }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const Rectangle b = layout.bounds();
    const auto& fn = style_ ? style_ : theme.defaults.button;
    const button::Style st = fn ? fn(theme, status(tree, layout, cursor)) : button::Style{};
    // The quad is skipped when there is nothing to see; a border or shadow without a background
    // still needs it, over a transparent fill.
    if (st.background || st.border.width > 0 || st.shadow.color.a > 0)
      renderer.fill_quad(Quad{b, st.border, st.shadow, st.snap}, st.background.value_or(Background{transparent}));
    Style inner = style;
    // The style's text colour always replaces the inherited one, unlike in a container, where it
    // is optional.
    inner.text_color = st.text_color;
    const Rectangle clip = clip_ ? b.intersection(viewport) : viewport;
    if (clip_) renderer.start_layer(clip, 1);
    content_->draw(tree.child(0), renderer, theme, inner, layout.child(0), cursor, clip);
    if (clip_) renderer.end_layer();
  }

  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    operation.container(nullptr, layout.bounds(),
                        [&](Operation& op) { content_->operate(tree.child(0), layout.child(0), renderer, op); });
  }

  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    content_->update(tree.child(0), event, layout.child(0), cursor, renderer, shell, viewport);
    // A button nested in the content can take the click this way without the outer one firing too.
    if (shell.is_event_captured()) return;
    auto& st = tree.state.downcast<button::State>();
    if (auto* p = event_as<mouse::ButtonPressed>(event); p && p->button == mouse::Button::left()) {
      if (on_press_ && cursor.is_over(layout.bounds())) {
        st.pressed = true;
        shell.request_redraw();
        shell.capture_event();
      }
    } else if (auto* r = event_as<mouse::ButtonReleased>(event); r && r->button == mouse::Button::left()) {
      // The flag is cleared wherever the release happens, but the message goes out only if the
      // cursor is still over the box, so dragging off cancels the click.
      if (on_press_ && st.pressed) {
        st.pressed = false;
        if (cursor.is_over(layout.bounds())) shell.publish(*on_press_);
        shell.request_redraw();
        shell.capture_event();
      }
    } else if (event_as<mouse::CursorLeft>(event)) {
      // Forgets the press, so a release after the cursor comes back publishes nothing.
      st.pressed = false;
    }
  }

  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    auto inner = content_->mouse_interaction(tree.child(0), layout.child(0), cursor, viewport, renderer);
    // The content's own cursor shape wins, and the pointer is only the fallback for an enabled
    // button.
    if (inner != mouse::Interaction::None) return inner;
    return on_press_ && cursor.is_over(layout.bounds()) ? mouse::Interaction::Pointer : mouse::Interaction::None;
  }

  std::optional<overlay::Element<Message>> overlay(Tree& tree, Layout layout, Renderer& renderer,
                                                   const Rectangle& viewport, Vector translation) override {
    return content_->overlay(tree.child(0), layout.child(0), renderer, viewport, translation);
  }

 private:
  Element<Message> content_;
  std::optional<Message> on_press_;
  Sizing sizing_{};
  Padding padding_{5, 10};
  button::StyleFn style_;
  bool clip_ = false;
};

}  // namespace gui
