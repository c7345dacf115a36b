#pragma once
// A picture fitted into its bounds, scaled up or down, with its own corner radii.

#include "gui/widget.hpp"

namespace gui {

enum class ContentFit { Contain, Cover, Fill, None };

class ImageView {
 public:
  explicit ImageView(Image image) : image_(std::move(image)) {}
  // A side that fills or is fixed sets the other side by the picture's aspect ratio.
  ImageView& width(Length l) { sizing_.width = l; return *this; }
  ImageView& height(Length l) { sizing_.height = l; return *this; }
  ImageView& content_fit(ContentFit f) { fit_ = f; return *this; }
  ImageView& opacity(float o) { opacity_ = o; return *this; }
  // Rounds the corners of the shown picture, each by its own radius.
  ImageView& border_radius(Radius r) { radius_ = r; return *this; }
  const Image& image() const { return image_; }

  Sizing size() const { return sizing_; }
  Node layout(Tree&, Renderer& renderer, const Limits& limits) const;
  void draw(const Tree&, Renderer& renderer, const Theme&, const Style&, Layout layout, Cursor,
            const Rectangle& viewport) const;

 private:
  Image image_;
  Sizing sizing_{};
  ContentFit fit_ = ContentFit::Contain;
  float opacity_ = 1;
  Radius radius_{};
};

inline ImageView image(Image handle) { return ImageView(std::move(handle)); }

}  // namespace gui
