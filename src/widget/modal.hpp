/*
 * Splits the dialog over two objects: the widget lays out and draws the base, and its `overlay`
 * hands out a second object that covers the base's rectangle and works the content. Both elements
 * stay owned by the widget, with their nodes as children 0 and 1 of its tree, and the overlay only
 * refers to the content and its node. The overlay tests each event for dismissal first and passes
 * on to the content what does not dismiss.
 */
#pragma once
// A dialog above the rest of a window: the base dimmed under a backdrop and cut off from
// input, the content centred over it with a shadow; Escape or a left press outside the
// content publishes the dismiss message.

#include <algorithm>
#include <array>
#include <functional>

#include "gui/widget.hpp"

namespace corvane::widget {

template <class Message>
class ModalOverlay;

template <class Message>
class Modal final : public gui::Widget<Message> {
 public:
  // `on_blur` must hold a function, since calling an empty std::function throws; it runs once for
  // each dismissing event.
  Modal(gui::Element<Message> base, gui::Element<Message> content, std::function<Message()> on_blur)
      : parts_{std::move(base), std::move(content)}, on_blur_(std::move(on_blur)) {}

  static constexpr gui::Color BACKDROP{0, 0, 0, 0.8f};
  static constexpr gui::Shadow SHADOW{{0, 0, 0, 0.35f}, {0, 10}, 24};

  gui::Sizing size() const override { return parts_[0]->size(); }
  // The content is diffed here too, though only the overlay uses it, because its state lives in
  // this widget's tree.
  void diff(gui::Tree& tree) override { tree.diff_children(parts_); }
  gui::Node layout(gui::Tree& tree, gui::Renderer& renderer, const gui::Limits& limits) override {
    return parts_[0]->layout(tree.child(0), renderer, limits);
  }
  // Nothing below the dialog shows a hover state.
  void draw(const gui::Tree& tree, gui::Renderer& renderer, const gui::Theme& theme, const gui::Style& style,
            gui::Layout layout, gui::Cursor, const gui::Rectangle& viewport) const override {
    parts_[0]->draw(tree.child(0), renderer, theme, style, layout, gui::Cursor::unavailable(), viewport);
  }
  void operate(gui::Tree& tree, gui::Layout layout, gui::Renderer& renderer, gui::Operation& operation) override {
    parts_[0]->operate(tree.child(0), layout, renderer, operation);
  }
  // Only window and input-method events reach the base.
  void update(gui::Tree& tree, const gui::Event& event, gui::Layout layout, gui::Cursor cursor,
              gui::Renderer& renderer, gui::Shell<Message>& shell, const gui::Rectangle& viewport) override {
    if (std::holds_alternative<gui::window::Event>(event) || std::holds_alternative<gui::input_method::Event>(event))
      parts_[0]->update(tree.child(0), event, layout, cursor, renderer, shell, viewport);
  }
  gui::mouse::Interaction mouse_interaction(const gui::Tree&, gui::Layout, gui::Cursor, const gui::Rectangle&,
                                            gui::Renderer&) const override {
    return gui::mouse::Interaction::None;
  }
  std::optional<gui::overlay::Element<Message>> overlay(gui::Tree& tree, gui::Layout layout, gui::Renderer&,
                                                        const gui::Rectangle& viewport,
                                                        gui::Vector translation) override {
    // Adding the translation gives the overlay the base's shifted rectangle. The references passed
    // on tie the overlay to this widget and its tree, so it must not outlive either.
    return std::make_unique<ModalOverlay<Message>>(parts_[1], tree.child(1), on_blur_,
                                                   layout.bounds() + translation, viewport);
  }

 private:
  std::array<gui::Element<Message>, 2> parts_;
  std::function<Message()> on_blur_;
};

template <class Message>
class ModalOverlay final : public gui::Overlay<Message> {
 public:
  ModalOverlay(gui::Element<Message>& content, gui::Tree& tree, const std::function<Message()>& on_blur,
               gui::Rectangle base, gui::Rectangle viewport)
      : content_(content), tree_(tree), on_blur_(on_blur), base_(base), viewport_(viewport) {}

  gui::Node layout(gui::Renderer& renderer, gui::Size) override {
    // The content may take a size from zero up to the base's. For a base of 1000 by 600 and
    // content of 400 by 200 the offset below is (300, 200); at a content width of 1200 the halved
    // difference is -100 and is raised to 0.
    gui::Node node = content_->layout(tree_, renderer, gui::Limits{{0, 0}, base_.size()});
    const gui::Size c = node.size();
    // Centred; content larger than the window sits at its origin, cut at the right and bottom.
    node.translate({std::max(0.0f, (base_.width - c.width) * 0.5f), std::max(0.0f, (base_.height - c.height) * 0.5f)});
    gui::Node root(base_.size(), {std::move(node)});
    root.move_to(base_.position());
    return root;
  }
  void draw(gui::Renderer& renderer, const gui::Theme& theme, const gui::Style& style, gui::Layout layout,
            gui::Cursor cursor) const override {
    const gui::Rectangle bounds = layout.bounds();
    const gui::Layout content = layout.child(0);
    // Backdrop, shadow and content are stacked in this order. The middle quad has a transparent
    // fill, so it adds just the shadow.
    renderer.fill_quad(gui::Quad{bounds}, Modal<Message>::BACKDROP);
    renderer.fill_quad(gui::Quad{content.bounds(), gui::Border{gui::transparent, 0, 8}, Modal<Message>::SHADOW},
                       gui::transparent);
    content_->draw(tree_, renderer, theme, style, content, cursor, bounds);
  }
  void operate(gui::Layout layout, gui::Renderer& renderer, gui::Operation& operation) override {
    content_->operate(tree_, layout.child(0), renderer, operation);
  }
  void update(const gui::Event& event, gui::Layout layout, gui::Cursor cursor, gui::Renderer& renderer,
              gui::Shell<Message>& shell) override {
    const gui::Layout content = layout.child(0);
    // Tested before the content sees the event, so Escape dismisses even when the content has a
    // use for that key, and a dismissing event never reaches it.
    if (dismisses(event, cursor, content.bounds())) {
      shell.publish(on_blur_());
      shell.capture_event();
      return;
    }
    content_->update(tree_, event, content, cursor, renderer, shell, layout.bounds());
  }
  gui::mouse::Interaction mouse_interaction(gui::Layout layout, gui::Cursor cursor,
                                            gui::Renderer& renderer) const override {
    return content_->mouse_interaction(tree_, layout.child(0), cursor, layout.bounds(), renderer);
  }
  std::optional<gui::overlay::Element<Message>> overlay(gui::Layout layout, gui::Renderer& renderer) override {
    // `base_` already includes the translation, so a zero one is passed to keep it from being
    // counted twice.
    return content_->overlay(tree_, layout.child(0), renderer, viewport_, {});
  }

 private:
  // A key press is decided by the key alone, a button press by button and place: a left press
  // outside gives true, while a right press outside or a left one inside gives false and goes to
  // the content.
  static bool dismisses(const gui::Event& event, gui::Cursor cursor, const gui::Rectangle& content) {
    if (auto* key = gui::event_as<gui::keyboard::KeyPressed>(event))
      return key->key.is(gui::keyboard::Named::Escape);
    if (auto* press = gui::event_as<gui::mouse::ButtonPressed>(event))
      return press->button == gui::mouse::Button::left() && !cursor.is_over(content);
    return false;
  }

  gui::Element<Message>& content_;
  gui::Tree& tree_;
  const std::function<Message()>& on_blur_;
  gui::Rectangle base_;
  gui::Rectangle viewport_;
};

}  // namespace corvane::widget
