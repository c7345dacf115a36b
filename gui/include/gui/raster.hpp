#pragma once
// The software renderer: draws into an image surface that the harness saves as PNG and the
// runtime shows in a window.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gui/renderer.hpp"

namespace gui::raster {

class Renderer final : public gui::Renderer {
 public:
  // A surface of `logical` size times `scale` device pixels.
  explicit Renderer(Size logical, float scale = 1);
  ~Renderer() override;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void resize(Size logical, float scale);
  float scale() const;
  // Fills everything (or, between start and end of a region, the region) with `color`.
  void clear(Color color);
  // Drawing between start and end changes only the pixels of `areas`.
  void start_region(std::span<const Rectangle> areas);
  void end_region();
  // Drops cached text shaping that the last frames did not use.
  void end_frame();
  // The glyphs of the text shaping it keeps: what the texts it measured and drew cost.
  std::size_t kept_glyphs() const;
  // The texts it shaped itself: not kept from earlier frames, nor handed over by a `Shaper`.
  std::size_t texts_shaped() const;
  std::vector<std::uint8_t> png() const;
  // Premultiplied BGRA pixels, `stride` bytes per row.
  const std::uint8_t* pixels() const;
  int pixel_width() const;
  int pixel_height() const;
  int stride() const;
  // The pixel at (x, y) in device pixels as straight RGBA.
  Color pixel(int x, int y) const;

  void set_default(Font font, float size);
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
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Measures text as a renderer does and draws nothing but the glyphs of what it measures, on
// any thread: a view laid out with it has its texts shaped, and their glyphs drawn at every
// device scale the process's renderers draw at, ahead of the window that will show it.
class Shaper final : public gui::Renderer {
 public:
  // Text without a font or size of its own measures with the default that renderers were
  // last set to, as they do.
  Shaper();
  ~Shaper() override;
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  // Gives the texts shaped to every renderer of the process, which takes each when it first
  // measures or draws it; a later hand-over replaces this one.
  void hand_over() &&;

  Font default_font() const override;
  float default_size() const override;
  Size measure(const TextBlock& block) override;
  void fill_text(const TextBlock& block, Point position, Color color, const Rectangle& clip) override;
  std::vector<std::pair<std::size_t, float>> caret_stops(const TextBlock& block) override;
  void fill_quad(const Quad&, const Background&) override {}
  void draw_image(const Image&, const Rectangle&, const Rectangle&, Radius, float) override {}
  void fill_path(const Path&, const Background&) override {}
  void stroke_path(const Path&, const Stroke&) override {}
  void draw_layer(const std::shared_ptr<const Layer>&, Point) override {}
  void start_layer(const Rectangle&, float) override {}
  void end_layer() override {}
  void start_translation(Vector) override {}
  void end_translation() override {}

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Forgets the glyph coverage that every renderer of the process shares and the shaping a
// `Shaper` handed over, as in a process that has drawn no text yet.
void forget_text();
// The glyphs drawn into the shared coverage since the process started.
std::size_t glyphs_drawn();

}  // namespace gui::raster
