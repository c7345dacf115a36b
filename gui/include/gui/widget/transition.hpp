#pragma once
// An animated transition: rebuilds its content from a moving value on every frame until the
// value reaches its target; a new target continues from the value shown.

#include <functional>

#include "gui/animation.hpp"
#include "gui/widget.hpp"

namespace gui {

namespace transition {
struct State {
  Animation animation;
  std::optional<float> target;
  std::optional<Clock::time_point> now;  // time of the last frame
};
}  // namespace transition

template <class Message>
class Transition final : public Widget<Message> {
 public:
  using View = std::function<Element<Message>(const Animation&, Clock::time_point)>;

  // `placeholder` is shown until the first frame.
  Transition(float target, Animation settings, Element<Message> placeholder, View view)
      : target_(target), settings_(std::move(settings)), content_(std::move(placeholder)), view_(std::move(view)) {}

  Sizing size() const override { return content_->size(); }
  Tag tag() const override { return Tag::of<transition::State>(); }
  State state() const override { return State::make<transition::State>(transition::State{settings_, {}, {}}); }

  void diff(Tree& tree) override {
    auto& st = tree.state.downcast<transition::State>();
    if (st.now) content_ = view_(st.animation, *st.now);
    diff_one(tree, content_);
  }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    Node child = content_->layout(tree.child(0), renderer, limits);
    const Size s = child.size();
    return Node(s, {std::move(child)});
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    content_->draw(tree.child(0), renderer, theme, style, layout.child(0), cursor, viewport);
  }
  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    content_->operate(tree.child(0), layout.child(0), renderer, operation);
  }
  void update(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer, Shell<Message>& shell,
              const Rectangle& viewport) override {
    if (auto* frame = event_as<window::RedrawRequested>(event)) {
      auto& st = tree.state.downcast<transition::State>();
      if (st.target != target_) {
        st.animation.go(target_, frame->now);
        st.target = target_;
      }
      st.now = frame->now;
      content_ = view_(st.animation, frame->now);
      diff_one(tree, content_);
      shell.invalidate_layout();
      if (st.animation.is_animating(frame->now)) shell.request_redraw();
      return;
    }
    content_->update(tree.child(0), event, layout.child(0), cursor, renderer, shell, viewport);
  }
  mouse::Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor, const Rectangle& viewport,
                                       Renderer& renderer) const override {
    return content_->mouse_interaction(tree.child(0), layout.child(0), cursor, viewport, renderer);
  }

 private:
  float target_;
  Animation settings_;
  Element<Message> content_;
  View view_;
};

}  // namespace gui
