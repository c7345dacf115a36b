#pragma once
// What widgets draw with: quads, text, images, paths, gradients, layers; the theme and draw style.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "gui/geometry.hpp"
#include "gui/layout.hpp"

namespace gui {

struct Radius {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  constexpr Radius() = default;
  constexpr Radius(float all) : top_left(all), top_right(all), bottom_right(all), bottom_left(all) {}
  constexpr Radius(float tl, float tr, float br, float bl) : top_left(tl), top_right(tr), bottom_right(br), bottom_left(bl) {}
  bool operator==(const Radius&) const = default;
};

struct Border {
  Color color = transparent;
  float width = 0;
  Radius radius{};
  bool operator==(const Border&) const = default;
};

struct Shadow {
  Color color = transparent;
  Vector offset{};
  float blur_radius = 0;
  bool operator==(const Shadow&) const = default;
};

struct Quad {
  Rectangle bounds;
  Border border{};
  Shadow shadow{};
  bool snap = false;  // align to whole pixels
};

struct ColorStop {
  float offset = 0;  // 0..1 along the gradient
  Color color;
  bool operator==(const ColorStop&) const = default;
};

// A linear gradient across the filled bounds; angle in radians, 0 runs left to right.
struct Gradient {
  float angle = 0;
  std::vector<ColorStop> stops;
  bool operator==(const Gradient&) const = default;
};

using Background = std::variant<Color, Gradient>;

enum class Weight { Thin = 100, Light = 300, Normal = 400, Medium = 500, Semibold = 600, Bold = 700, Black = 900 };

// Width class of a face, as the OS/2 table numbers it.
enum class Stretch {
  UltraCondensed = 1,
  ExtraCondensed,
  Condensed,
  SemiCondensed,
  Normal,
  SemiExpanded,
  Expanded,
  ExtraExpanded,
  UltraExpanded
};

enum class FontStyle { Normal, Italic, Oblique };

// A font chosen by family, weight, stretch and style among the registered ones; an empty
// family is the default.
struct Font {
  std::string family;
  Weight weight = Weight::Normal;
  Stretch stretch = Stretch::Normal;
  FontStyle style = FontStyle::Normal;
  bool operator==(const Font&) const = default;
};

enum class Wrapping { None, Word, Glyph, WordOrGlyph };

// One block of text to measure or draw.
struct TextBlock {
  std::string_view content;
  Size bounds{1e9f, 1e9f};
  float size = 16;
  float line_height = 1.3f;  // relative to size
  Font font{};
  Alignment horizontal = Alignment::Start;
  Alignment vertical = Alignment::Start;
  Wrapping wrapping = Wrapping::Word;
  std::size_t max_lines = 0;  // 0: as many as the text breaks into
  bool ellipsis = false;      // a cut text ends its last shown line with "…"
};

enum class ImageError { Undecodable, TooLarge, ByteCount };
constexpr std::string_view error_text(ImageError e) {
  switch (e) {
    case ImageError::Undecodable: return "the bytes are no PNG, JPEG or WebP picture we can read";
    case ImageError::TooLarge: return "the decoded picture would take more than 512 MiB";
    case ImageError::ByteCount: return "the pixel bytes do not match the picture's size";
  }
  return "";
}

// A decoded picture with a unique id. Copies share the pixels, which are freed with the last
// copy; renderers keep none. A default handle is an empty picture (id 0) that draws nothing.
class Image {
 public:
  Image() = default;
  // Decodes PNG, JPEG or WebP bytes.
  static base::expected<Image, ImageError> from_bytes(std::span<const std::uint8_t> bytes);
  // Straight RGBA pixels, width * height * 4 bytes.
  static base::expected<Image, ImageError> from_rgba(std::uint32_t width, std::uint32_t height,
                                                     std::span<const std::uint8_t> rgba);

  std::uint64_t id() const { return id_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  Size size() const { return {float(width_), float(height_)}; }
  // Premultiplied BGRA in native byte order (0xAARRGGBB words), width * 4 bytes per row.
  std::span<const std::uint8_t> pixels() const {
    return pixels_ ? std::span<const std::uint8_t>(*pixels_) : std::span<const std::uint8_t>();
  }

 private:
  Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels);
  std::uint64_t id_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct Stroke {
  Color color = black;
  float width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
};

// A vector path built from segments.
class Path {
 public:
  struct MoveTo { Point p; };
  struct LineTo { Point p; };
  struct Arc { Point center; float radius, start, end; };  // angles in radians
  struct Close {};
  using Segment = std::variant<MoveTo, LineTo, Arc, Close>;

  Path& move_to(Point p) { segments_.push_back(MoveTo{p}); return *this; }
  Path& line_to(Point p) { segments_.push_back(LineTo{p}); return *this; }
  Path& arc(Point center, float radius, float start, float end) { segments_.push_back(Arc{center, radius, start, end}); return *this; }
  Path& close() { segments_.push_back(Close{}); return *this; }
  static Path circle(Point center, float radius);
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  std::vector<Segment> segments_;
};

class Renderer;

// A drawing kept as pixels: a renderer rasterises it once at its scale and blits it after that,
// until the layer is replaced (a fresh layer is a fresh picture).
struct Layer {
  Size size;
  std::function<void(Renderer&)> paint;  // draws the content with its top-left corner at 0, 0
  mutable std::shared_ptr<void> pixels;  // the raster a renderer made of it
  mutable float scale = 0;               // the scale of `pixels`
};

// The drawing and text-measuring back end every widget uses.
class Renderer {
 public:
  virtual ~Renderer() = default;

  virtual Font default_font() const = 0;
  virtual float default_size() const = 0;

  virtual void fill_quad(const Quad& quad, const Background& background) = 0;

  // Size of the text laid out within block.bounds.
  virtual Size measure(const TextBlock& block) = 0;
  // Draws the text with the top-left corner of its bounds at `position`; a line wider than
  // the bounds is cut one em (the text's size) past their left and right edges.
  virtual void fill_text(const TextBlock& block, Point position, Color color, const Rectangle& clip) = 0;
  // For single-line text: the x offset of each UTF-8 character boundary, byte index and x.
  virtual std::vector<std::pair<std::size_t, float>> caret_stops(const TextBlock& block) = 0;

  // Draws the picture scaled to `bounds`; only its part inside `visible` shows, with that
  // part's corners rounded by `radius`.
  virtual void draw_image(const Image& image, const Rectangle& bounds, const Rectangle& visible, Radius radius,
                          float opacity) = 0;

  virtual void fill_path(const Path& path, const Background& background) = 0;
  virtual void stroke_path(const Path& path, const Stroke& stroke) = 0;
  // Draws the layer with its top-left corner at `origin`.
  virtual void draw_layer(const std::shared_ptr<const Layer>& layer, Point origin) = 0;

  // Drawing between start and end is clipped to `clip` and blended with `opacity`.
  virtual void start_layer(const Rectangle& clip, float opacity = 1) = 0;
  virtual void end_layer() = 0;
  virtual void start_translation(Vector by) = 0;
  virtual void end_translation() = 0;
};

}  // namespace gui
