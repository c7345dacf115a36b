#pragma once
// A window's frame as a list of drawing commands, each with the window area it covers; the
// painter compares a new list with the last one and rasterises only where they differ.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gui/raster.hpp"

namespace gui::paint {

struct FillQuad { Quad quad; Background background; };
struct FillText {
  std::string content;
  TextBlock block;  // its content points into `content` when replayed
  Point position;
  Color color;
  Rectangle clip;
};
struct DrawImage { Image image; Rectangle bounds, visible; Radius radius; float opacity; };
struct FillPath { Path path; Background background; };
struct StrokePath { Path path; Stroke stroke; };
struct DrawLayer { std::shared_ptr<const Layer> layer; Point origin; };
struct StartLayer { Rectangle clip; float opacity; };
struct EndLayer {};
struct StartTranslation { Vector by; };
struct EndTranslation {};
using Command = std::variant<FillQuad, FillText, DrawImage, FillPath, StrokePath, DrawLayer, StartLayer, EndLayer,
                             StartTranslation, EndTranslation>;

// One recorded command: what it draws, where in the window (clipped), and a digest of both
// with the clip, offset and opacity it is drawn under. Layer and translation commands cover
// nothing themselves.
struct Entry {
  Command command;
  Rectangle area;
  std::uint64_t digest = 0;
  bool draws = false;
};

// A renderer that records: it measures through `measurer` and keeps the drawing as entries.
class Recorder final : public Renderer {
 public:
  // Records into `storage`, emptied first: a vector kept from frame to frame keeps its room.
  // A text drawn exactly as at the same place in `previous` (the last frame) takes that
  // entry's command, leaving its digest and area to compare with.
  explicit Recorder(Renderer& measurer, std::vector<Entry> storage = {}, std::vector<Entry>* previous = nullptr);

  std::vector<Entry> take() && { return std::move(entries_); }

  Font default_font() const override;
  float default_size() const override;
  void fill_quad(const Quad& quad, const Background& background) override;
  Size measure(const TextBlock& block) override;
  void fill_text(const TextBlock& block, Point position, Color color, const Rectangle& clip) override;
  std::vector<std::pair<std::size_t, float>> caret_stops(const TextBlock& block) override;
  void draw_image(const Image& image, const Rectangle& bounds, const Rectangle& visible, Radius radius,
                  float opacity) override;
  void fill_path(const Path& path, const Background& background) override;
  void stroke_path(const Path& path, const Stroke& stroke) override;
  void draw_layer(const std::shared_ptr<const Layer>& layer, Point origin) override;
  void start_layer(const Rectangle& clip, float opacity) override;
  void end_layer() override;
  void start_translation(Vector by) override;
  void end_translation() override;

 private:
  struct Context {
    Vector offset;
    Rectangle clip;
    float opacity = 1;
    std::uint64_t digest = 0;  // of the three above
  };
  void push(Context context);
  // A command's own digest with its kind and the context it is drawn under.
  std::uint64_t placed(std::uint64_t digest, std::size_t kind) const;
  // Records a drawing command covering `area` (local coordinates) under the current context.
  void draw(Command command, Rectangle area, std::uint64_t digest);
  void structure(Command command);

  Renderer& measurer_;
  std::vector<Context> stack_;
  std::vector<Entry> entries_;
  std::vector<Entry>* previous_;
};

// Plays entries back into a renderer, skipping drawing commands that miss every rectangle of
// `only` (none: all of them).
void replay(const std::vector<Entry>& entries, Renderer& target, std::span<const Rectangle> only = {});

// Keeps one window's last frame and brings a raster up to date with a new one.
class Painter {
 public:
  // Records `draw`, compares it with the last frame and repaints the differing areas over
  // `background`; the areas repainted (none when nothing changed), in logical pixels.
  std::vector<Rectangle> paint(raster::Renderer& target, Color background, const std::function<void(Renderer&)>& draw);
  // The next paint repaints everything (the raster was lost or replaced).
  void invalidate() { valid_ = false; }

 private:
  std::vector<Entry> last_;
  std::vector<Entry> spare_;  // empty, with the room of an earlier frame for the next one
  Color background_;
  Size size_;
  float scale_ = 0;
  std::size_t faces_ = 0;  // the font registry's generation
  Font font_;              // the default font
  bool valid_ = false;
};

// The areas where two frames differ, merged into a few rectangles aligned to device pixels.
std::vector<Rectangle> damage(const std::vector<Entry>& before, const std::vector<Entry>& after, float scale,
                              Rectangle window);

}  // namespace gui::paint
