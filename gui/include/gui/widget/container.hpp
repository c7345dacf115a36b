/*
 * Gives one child a box with its own size, padding and alignment, and paints a background behind
 * it. layout() measures the child inside the padding, settles the box size and then aligns the
 * child in what is left. draw() paints the box first and the child over it, with the text colour
 * and the viewport adjusted on the way down. Clipping takes part in both passes: it decides how
 * the box is sized and whether the child gets a layer of its own.
 */
#pragma once
// One child with a size, padding, alignment and a background, border and shadow.

#include "gui/widget/wrapper.hpp"

namespace gui {

// Draws the background quad of a container style when it has anything to show.
void draw_container_background(Renderer& renderer, const Rectangle& bounds, const container::Style& style);

// Event handling is not overridden here and is left to the base class, which also holds the
// content.
template <class Message>
class Container final : public Wrapper<Message> {
  using Wrapper<Message>::content_;

 public:
  explicit Container(Element<Message> content) : Wrapper<Message>(std::move(content)) {}

  Container&& width(Length l) && { sizing_.width = l; return std::move(*this); }
  Container&& height(Length l) && { sizing_.height = l; return std::move(*this); }
  Container&& padding(Padding p) && { padding_ = p; return std::move(*this); }
  Container&& align_x(Alignment a) && { align_x_ = a; return std::move(*this); }
  Container&& align_y(Alignment a) && { align_y_ = a; return std::move(*this); }
  Container&& center() && { align_x_ = align_y_ = Alignment::Center; return std::move(*this); }
  Container&& style(container::StyleFn f) && { style_ = std::move(f); return std::move(*this); }
  // Changes the size as well as the drawing, which is why it is part of layout_key().
  Container&& clip(bool c) && { clip_ = c; return std::move(*this); }

  Sizing size() const override { return sizing_; }
  // Covers the fields that layout() reads, so a new field used there has to be added here. The
  // style is left out because it matters only to draw().
  std::uint64_t layout_key() const override {
    return LayoutKey::of<Container>()
        .add(sizing_)
        .add(padding_)
        .add(align_x_)
        .add(align_y_)
        .add(std::uint64_t(clip_))
        .value();
  }

  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    const Limits l = limits.width(sizing_.width).height(sizing_.height);
    const Limits inner = l.shrink({padding_.horizontal(), padding_.vertical()}).loose();
    Node child = lay_out(content_.widget(), tree.child(0), renderer, inner);
    const Size content = child.size();
    // A clipping container cuts content that does not fit its limits; others hold it whole.
    const Size padded{content.width + padding_.horizontal(), content.height + padding_.vertical()};
    const Size size = clip_ ? l.resolve(sizing_.width, sizing_.height, padded) : l.enclose(sizing_.width, sizing_.height, padded);
    child.move_to({padding_.left, padding_.top});
    // Aligns within the box minus its padding: in a box 200 wide with 10 on each side, a centred
    // child 100 wide has 80 to spare and sits 40 past the left padding.
    child.align(align_x_, align_y_, {size.width - padding_.horizontal(), size.height - padding_.vertical()});
    return Node::around(size, std::move(child));
  }

  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const Rectangle b = layout.bounds();
    const container::Style st = resolved(theme);
    draw_container_background(renderer, b, st);
    Style inner = style;
    // Without a colour in the style, the content keeps the one it inherited.
    if (st.text_color) inner.text_color = *st.text_color;
    if (clip_) {
      const Rectangle clip = b.intersection(viewport);
      // Nothing of the content would show, so its drawing is skipped; the background has already
      // been handled above.
      if (clip.width <= 0 || clip.height <= 0) return;
      renderer.start_layer(clip, 1);
      // The content gets the narrowed clip as its viewport, so a row or column inside can skip
      // children that lie outside it.
      content_->draw(tree.child(0), renderer, theme, inner, layout.child(0), cursor, clip);
      renderer.end_layer();
    } else {
      content_->draw(tree.child(0), renderer, theme, inner, layout.child(0), cursor, viewport);
    }
  }

  void operate(Tree& tree, Layout layout, Renderer& renderer, Operation& operation) override {
    operation.container(nullptr, layout.bounds(),
                        [&](Operation& op) { content_->operate(tree.child(0), layout.child(0), renderer, op); });
  }

 private:
  // A style set on the container replaces the theme's default entirely, with no merging of the
  // two; if neither exists, a plain style is used.
  container::Style resolved(const Theme& theme) const {
    const auto& fn = style_ ? style_ : theme.defaults.container;
    return fn ? fn(theme) : container::Style{};
  }

  Sizing sizing_{};
  Padding padding_{};
  Alignment align_x_ = Alignment::Start, align_y_ = Alignment::Start;
  container::StyleFn style_;
  bool clip_ = false;
};

}  // namespace gui
