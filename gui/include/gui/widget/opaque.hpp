/*
 * Wraps one content element and captures button presses, button releases and wheel events over its
 * bounds, after the content has had its turn with them. Where the content shows no interaction of
 * its own it reports Idle, which a Stack counts as covering the layers below.
 */
#pragma once
// Content that keeps the mouse from reaching what lies below it.

#include "gui/widget/wrapper.hpp"

namespace gui {

template <class Message>
class Opaque final : public Wrapper<Message> {
 public:
  explicit Opaque(Element<Message> content) : Wrapper<Message>(std::move(content)) {}

  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    Wrapper<Message>::update(tree, event, layout, cursor, renderer, shell, viewport);
    // Cursor moves are not in this list, so they pass on uncaptured unless the content takes them.
    const bool mouse_event = event_as<mouse::ButtonPressed>(event) || event_as<mouse::ButtonReleased>(event) ||
                             event_as<mouse::WheelScrolled>(event);
    if (mouse_event && cursor.is_over(layout.bounds())) shell.capture_event();
  }
  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    auto inner = Wrapper<Message>::mouse_interaction(tree, layout, cursor, viewport, renderer);
    if (inner != mouse::Interaction::None) return inner;
    return cursor.is_over(layout.bounds()) ? mouse::Interaction::Idle : mouse::Interaction::None;
  }
};

}  // namespace gui
