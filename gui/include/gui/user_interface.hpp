#pragma once
// One window's widget tree at a size: reconciles a view, routes events through overlays and
// the base, draws, and runs operations.

#include <optional>
#include <span>
#include <vector>

#include "gui/widget.hpp"

namespace gui {

template <class Message>
class UserInterface {
 public:
  struct Updated {
    std::vector<Status> statuses;
    std::optional<Clock::time_point> redraw;
  };

  // Reconciles `root` with the nodes kept from the previous view, then lays it out.
  UserInterface(Element<Message> root, Size bounds, Renderer& renderer, Tree tree = {})
      : root_(std::move(root)), bounds_(bounds), tree_(std::move(tree)) {
    tree_.diff(root_.widget());
    relayout(renderer);
  }

  // The nodes to hand to the next view's interface.
  Tree into_tree() && { return std::move(tree_); }
  const Tree& tree() const { return tree_; }
  Tree& tree() { return tree_; }
  const Node& node() const { return node_; }
  Size bounds() const { return bounds_; }

  void relayout(Renderer& renderer) {
    node_ = root_->layout(tree_, renderer, Limits{{0, 0}, bounds_});
  }

  Updated update(std::span<const Event> events, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
                 std::vector<Message>& messages) {
    Updated result;
    const Rectangle viewport{0, 0, bounds_.width, bounds_.height};
    for (const Event& event : events) {
      Shell<Message> shell(messages, clipboard);
      Cursor base_cursor = cursor;
      if (auto overlay = root_->overlay(tree_, Layout(node_), renderer, viewport, {})) {
        const Node onode = (*overlay)->layout(renderer, bounds_);
        (*overlay)->update(event, Layout(onode), cursor, renderer, shell);
        if (auto p = cursor.position(); p && (*overlay)->is_over(Layout(onode), renderer, *p))
          base_cursor = Cursor::unavailable();
      }
      if (!shell.is_event_captured())
        root_->update(tree_, event, Layout(node_), base_cursor, renderer, shell, viewport);
      result.statuses.push_back(shell.is_event_captured() ? Status::Captured : Status::Ignored);
      if (auto at = shell.redraw_request(); at && (!result.redraw || *at < *result.redraw)) result.redraw = at;
      if (shell.is_layout_invalid()) relayout(renderer);
    }
    return result;
  }

  void draw(Renderer& renderer, const Theme& theme, const Style& style, Cursor cursor) {
    const Rectangle viewport{0, 0, bounds_.width, bounds_.height};
    auto overlay = root_->overlay(tree_, Layout(node_), renderer, viewport, {});
    std::optional<Node> onode;
    Cursor base_cursor = cursor;
    if (overlay) {
      onode = (*overlay)->layout(renderer, bounds_);
      if (auto p = cursor.position(); p && (*overlay)->is_over(Layout(*onode), renderer, *p))
        base_cursor = Cursor::unavailable();
    }
    root_->draw(tree_, renderer, theme, style, Layout(node_), base_cursor, viewport);
    if (overlay) (*overlay)->draw(renderer, theme, style, Layout(*onode), cursor);
  }

  mouse::Interaction mouse_interaction(Cursor cursor, Renderer& renderer) {
    const Rectangle viewport{0, 0, bounds_.width, bounds_.height};
    Cursor base_cursor = cursor;
    if (auto overlay = root_->overlay(tree_, Layout(node_), renderer, viewport, {})) {
      const Node onode = (*overlay)->layout(renderer, bounds_);
      if (auto p = cursor.position(); p && (*overlay)->is_over(Layout(onode), renderer, *p)) {
        return (*overlay)->mouse_interaction(Layout(onode), cursor, renderer);
      }
    }
    return root_->mouse_interaction(tree_, Layout(node_), base_cursor, viewport, renderer);
  }

  void operate(Renderer& renderer, Operation& operation) {
    root_->operate(tree_, Layout(node_), renderer, operation);
    const Rectangle viewport{0, 0, bounds_.width, bounds_.height};
    if (auto overlay = root_->overlay(tree_, Layout(node_), renderer, viewport, {})) {
      const Node onode = (*overlay)->layout(renderer, bounds_);
      (*overlay)->operate(Layout(onode), renderer, operation);
    }
  }

 private:
  Element<Message> root_;
  Size bounds_;
  Tree tree_;
  Node node_;
};

}  // namespace gui
