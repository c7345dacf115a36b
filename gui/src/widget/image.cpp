#include "gui/widget/image.hpp"

namespace gui {

namespace {
// The drawn size of an image of `natural` size in `space`.
Size fitted(ContentFit fit, Size natural, Size space) {
  if (natural.width <= 0 || natural.height <= 0) return {};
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

Node ImageView::layout(Tree&, Renderer& renderer, const Limits& limits) const {
  const Size natural = renderer.image_size(image_).value_or(Size{});
  const Limits l = limits.width(sizing_.width).height(sizing_.height);
  Size intrinsic = natural;
  if (natural.width > 0 && natural.height > 0) {
    // Keep the aspect ratio when one side is bounded.
    const Size room = l.max.min({l.max.width, l.max.height});
    const float s = std::min({1.0f, room.width / natural.width, room.height / natural.height});
    intrinsic = {natural.width * s, natural.height * s};
  }
  return Node(l.resolve(sizing_.width, sizing_.height, intrinsic));
}

void ImageView::draw(const Tree&, Renderer& renderer, const Theme&, const Style&, Layout layout, Cursor,
                     const Rectangle& viewport) const {
  const Rectangle b = layout.bounds();
  const Size natural = renderer.image_size(image_).value_or(Size{});
  const Size drawn = fitted(fit_, natural, b.size());
  const Rectangle at{b.x + (b.width - drawn.width) / 2, b.y + (b.height - drawn.height) / 2, drawn.width, drawn.height};
  renderer.start_layer(b.intersection(viewport), 1);
  renderer.draw_image(image_, at, opacity_);
  renderer.end_layer();
}

}  // namespace gui
