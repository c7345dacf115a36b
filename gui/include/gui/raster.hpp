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

// Forgets the glyph coverage that every renderer of the process shares, as in a process that
// has drawn no text yet.
void forget_text();

}  // namespace gui::raster
