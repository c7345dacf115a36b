#include "gui/renderer.hpp"

#include <numbers>

namespace gui {

namespace {
std::uint64_t next_image_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}
}  // namespace

Image Image::from_bytes(std::vector<std::uint8_t> bytes) {
  Image image;
  image.id_ = next_image_id();
  image.bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return image;
}

Image Image::from_rgba(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
  Image image = from_bytes(std::move(pixels));
  image.rgba_size_ = std::pair{width, height};
  return image;
}

Path Path::circle(Point center, float radius) {
  Path p;
  p.arc(center, radius, 0, 2 * std::numbers::pi_v<float>).close();
  return p;
}

Path Path::rectangle(Point at, Size size) {
  Path p;
  p.move_to(at)
      .line_to({at.x + size.width, at.y})
      .line_to({at.x + size.width, at.y + size.height})
      .line_to({at.x, at.y + size.height})
      .close();
  return p;
}

Path Path::line(Point from, Point to) {
  Path p;
  p.move_to(from).line_to(to);
  return p;
}

}  // namespace gui
