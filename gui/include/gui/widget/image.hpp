#pragma once
// An image from encoded bytes, fitted into its bounds.

#include "gui/widget.hpp"

namespace gui {

enum class ContentFit { Contain, Cover, Fill, None };

class ImageView {
 public:
  explicit ImageView(Image image) : image_(std::move(image)) {}
  ImageView& width(Length l) { sizing_.width = l; return *this; }
  ImageView& height(Length l) { sizing_.height = l; return *this; }
  ImageView& content_fit(ContentFit f) { fit_ = f; return *this; }
  ImageView& opacity(float o) { opacity_ = o; return *this; }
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
};

inline ImageView image(Image handle) { return ImageView(std::move(handle)); }

}  // namespace gui
