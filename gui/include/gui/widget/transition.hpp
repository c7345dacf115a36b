#pragma once
// An animated transition: rebuilds its content from a moving value on every frame until the
// value reaches its target; a new target continues from the value shown.

#include <functional>

#include "gui/animation.hpp"
#include "gui/widget/wrapper.hpp"

namespace gui {

namespace transition {
struct State {
  Animation animation;
  std::optional<float> target;
  std::optional<Clock::time_point> now;  // time of the last frame
};
}  // namespace transition

template <class Message>
class Transition final : public Wrapper<Message> {
  using Wrapper<Message>::content_;

 public:
  using View = std::function<Element<Message>(const Animation&, Clock::time_point)>;

  // `placeholder` is shown until the first frame.
  Transition(float target, Animation settings, Element<Message> placeholder, View view)
      : Wrapper<Message>(std::move(placeholder)), target_(target), settings_(std::move(settings)), view_(std::move(view)) {}

  Tag tag() const override { return Tag::of<transition::State>(); }
  State state() const override { return State::make<transition::State>(transition::State{settings_, {}, {}}); }

  void diff(Tree& tree) override {
    auto& st = tree.state.downcast<transition::State>();
    if (st.now) content_ = view_(st.animation, *st.now);
    diff_one(tree, content_);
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
    Wrapper<Message>::update(tree, event, layout, cursor, renderer, shell, viewport);
  }

 private:
  float target_;
  Animation settings_;
  View view_;
};

}  // namespace gui
