#pragma once
// One window's widget tree at a size: reconciles a view, routes events through overlays and
// the base, draws, and runs operations.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gui/focus.hpp"
#include "gui/widget.hpp"

namespace gui {

template <class Message>
class UserInterface {
 public:
  struct Updated {
    std::vector<Status> statuses;
    std::optional<Clock::time_point> redraw;
  };

  // Builds the nodes of `root`, then lays it out.
  UserInterface(Element<Message> root, Size bounds, Renderer& renderer)
      : root_(std::move(root)), bounds_(bounds), tree_(Tree::of(root_.widget())) {
    relayout(renderer);
  }

  // Shows the next view at `bounds`: reconciled with the nodes of this one, and laid out
  // taking unchanged parts from its layout.
  void show(Element<Message> root, Size bounds, Renderer& renderer) {
    root_ = std::move(root);
    bounds_ = bounds;
    tree_.diff(root_.widget());
    relayout(renderer);
  }
  Tree& tree() { return tree_; }
  const Node& node() const { return node_; }

  // Lays the view out again; what the last layout still holds is moved from it.
  void relayout(Renderer& renderer) {
    tree_.reuse(node_);
    Node node = lay_out(root_.widget(), tree_, renderer, Limits{{0, 0}, bounds_});
    Tree::end_reuse();
    node_ = std::move(node);
  }

  Updated update(std::span<const Event> events, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                 std::vector<Message>& messages) {
    Updated result;
    for (const Event& event : events) {
      Shell<Message> shell(messages, clipboard);
      const Layers layers = this->layers(renderer);
      // Topmost layer first; a captured event goes no lower.
      for (std::size_t i = layers.size(); i-- > 0 && !shell.is_event_captured();)
        layers.overlays[i]->update(event, layers.layout(i), layers.cursor_for(i + 1, cursor, renderer), renderer,
                                   shell);
      if (!shell.is_event_captured())
        root_->update(tree_, event, Layout(node_), layers.cursor_for(0, cursor, renderer), renderer, shell, viewport());
      if (!shell.is_event_captured() && move_focus(event, layers, renderer)) {
        shell.capture_event();
        shell.request_redraw();
      }
      result.statuses.push_back(shell.is_event_captured() ? Status::Captured : Status::Ignored);
      if (auto at = shell.redraw_request(); at && (!result.redraw || *at < *result.redraw)) result.redraw = at;
      if (shell.is_layout_invalid()) relayout(renderer);
    }
    return result;
  }

  void draw(Renderer& renderer, const Theme& theme, const Style& style, Cursor cursor) {
    const Layers layers = this->layers(renderer);
    root_->draw(tree_, renderer, theme, style, Layout(node_), layers.cursor_for(0, cursor, renderer), viewport());
    for (std::size_t i = 0; i < layers.size(); ++i)
      layers.overlays[i]->draw(renderer, theme, style, layers.layout(i), layers.cursor_for(i + 1, cursor, renderer));
  }

  mouse::Interaction mouse_interaction(Cursor cursor, Renderer& renderer) {
    const Layers layers = this->layers(renderer);
    if (auto p = cursor.position())
      for (std::size_t i = layers.size(); i-- > 0;)
        if (layers.overlays[i]->is_over(layers.layout(i), renderer, *p))
          return layers.overlays[i]->mouse_interaction(layers.layout(i), cursor, renderer);
    return root_->mouse_interaction(tree_, Layout(node_), cursor, viewport(), renderer);
  }

  void operate(Renderer& renderer, Operation& operation) {
    root_->operate(tree_, Layout(node_), renderer, operation);
    const Layers layers = this->layers(renderer);
    for (std::size_t i = 0; i < layers.size(); ++i) layers.overlays[i]->operate(layers.layout(i), renderer, operation);
  }

 private:
  // The overlays shown at one moment, bottom-up: the root's overlay, then each layer's own
  // overlay (a menu inside a dialog), each laid out over the whole window.
  struct Layers {
    std::vector<overlay::Element<Message>> overlays;
    // Boxed for stable addresses under the layouts that point into them; a frame without
    // overlays allocates nothing.
    std::vector<std::unique_ptr<Node>> nodes;

    std::size_t size() const { return overlays.size(); }
    Layout layout(std::size_t i) const { return Layout(*nodes[i]); }
    // The cursor as layer `i` (or the root below layer 0) sees it: unavailable while a
    // layer from `i` up lies under it.
    Cursor cursor_for(std::size_t i, Cursor cursor, Renderer& renderer) const {
      if (auto p = cursor.position())
        for (std::size_t j = i; j < overlays.size(); ++j)
          if (overlays[j]->is_over(layout(j), renderer, *p)) return Cursor::unavailable();
      return cursor;
    }
  };

  // Deep enough for any real nesting; stops a widget whose overlay returns itself.
  static constexpr std::size_t MAX_LAYERS = 16;

  Rectangle viewport() const { return Rectangle{0, 0, bounds_.width, bounds_.height}; }

  // Tab and Shift+Tab move the focus among the text inputs of the topmost layer that has
  // any (a dialog's fields, not those of the screen below it).
  bool move_focus(const Event& event, const Layers& layers, Renderer& renderer) {
    const auto* key = event_as<keyboard::KeyPressed>(event);
    const auto backwards = key ? focus::backwards(*key) : std::nullopt;
    if (!backwards) return false;
    for (std::size_t i = layers.size(); i-- > 0;) {
      focus::Move move(*backwards);
      layers.overlays[i]->operate(layers.layout(i), renderer, move);
      if (move.finish()) return true;
    }
    focus::Move move(*backwards);
    root_->operate(tree_, Layout(node_), renderer, move);
    return move.finish();
  }

  Layers layers(Renderer& renderer) {
    Layers layers;
    auto next = root_->overlay(tree_, Layout(node_), renderer, viewport(), {});
    while (next && layers.size() < MAX_LAYERS) {
      layers.overlays.push_back(std::move(*next));
      layers.nodes.push_back(std::make_unique<Node>(layers.overlays.back()->layout(renderer, bounds_)));
      next = layers.overlays.back()->overlay(layers.layout(layers.size() - 1), renderer);
    }
    return layers;
  }

  Element<Message> root_;
  Size bounds_;
  Tree tree_;
  Node node_;
};

}  // namespace gui
