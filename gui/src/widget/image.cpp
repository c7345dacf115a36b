#include "gui/widget/image.hpp"

namespace gui {

namespace {
// The drawn size of an image of `natural` size in `space`.
Size fitted(ContentFit fit, Size natural, Size space) {
  const float sx = space.width / natural.width, sy = space.height / natural.height;
  switch (fit) {
    case ContentFit::Contain: { const float s = std::min(sx, sy); return {natural.width * s, natural.height * s}; }
    case ContentFit::Cover: { const float s = std::max(sx, sy); return {natural.width * s, natural.height * s}; }
    case ContentFit::Fill: return space;
    case ContentFit::None: return natural;
  }
  return natural;
}
}  // namespace

Node ImageView::layout(Tree&, Renderer&, const Limits& limits) const {
  const Size natural = image_.size();
  const Limits l = limits.width(sizing_.width).height(sizing_.height);
  if (natural.width <= 0 || natural.height <= 0) return Node(l.resolve(sizing_.width, sizing_.height, {}));
  const bool shrink_w = sizing_.width.kind == Length::Kind::Shrink, shrink_h = sizing_.height.kind == Length::Kind::Shrink;
  // A side the parent decides scales the picture, up or down, to its length; with both sides
  // shrinking the picture keeps its size unless it does not fit.
  float s = std::min({1.0f, l.max.width / natural.width, l.max.height / natural.height});
  if (shrink_h && !shrink_w) s = l.resolve(sizing_.width, sizing_.height, natural).width / natural.width;
  if (shrink_w && !shrink_h) s = l.resolve(sizing_.width, sizing_.height, natural).height / natural.height;
  return Node(l.resolve(sizing_.width, sizing_.height, {natural.width * s, natural.height * s}));
}

void ImageView::draw(const Tree&, Renderer& renderer, const Theme&, const Style&, Layout layout, Cursor,
                     const Rectangle& viewport) const {
  const Rectangle b = layout.bounds();
  const Rectangle visible = b.intersection(viewport);
  if (visible.width <= 0 || visible.height <= 0 || image_.pixels().empty()) return;
  const Size drawn = fitted(fit_, image_.size(), b.size());
  const Rectangle at{b.x + (b.width - drawn.width) / 2, b.y + (b.height - drawn.height) / 2, drawn.width, drawn.height};
  // The corners belong to the shown part of the picture, not to a part cut off by the viewport.
  const Rectangle shown = at.intersection(b);
  renderer.start_layer(visible, 1);
  renderer.draw_image(image_, at, shown, radius_, opacity_);
  renderer.end_layer();
}

}  // namespace gui
