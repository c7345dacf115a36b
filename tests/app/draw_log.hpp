#pragma once
// Draws a view once through a renderer that writes down every text and quad it is given,
// in draw order, so tests can read what the view shows and in which colour.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/raster.hpp"
#include "gui/user_interface.hpp"
#include "src/font.hpp"
#include "src/theme.hpp"
#include "support.hpp"

namespace app_test {

struct DrawnText {
  std::string content;
  gui::Color color;
  gui::Font font;
  float size = 0;
  gui::Rectangle bounds;
};

struct DrawnQuad {
  gui::Rectangle bounds;
  gui::Color color;
  float radius = 0;
};

class RecordingRenderer final : public gui::Renderer {
 public:
  explicit RecordingRenderer(gui::raster::Renderer& inner) : inner_(inner) {}
  std::vector<DrawnText> texts;
  std::vector<DrawnQuad> quads;

  gui::Font default_font() const override { return inner_.default_font(); }
  float default_size() const override { return inner_.default_size(); }
  void fill_quad(const gui::Quad& quad, const gui::Background& background) override {
    const auto* color = std::get_if<gui::Color>(&background);
    quads.push_back({quad.bounds + offset_, color ? *color : gui::transparent, quad.border.radius.top_left});
    inner_.fill_quad(quad, background);
  }
  gui::Size measure(const gui::TextSpec& spec) override { return inner_.measure(spec); }
  void fill_text(const gui::TextSpec& spec, gui::Point position, gui::Color color, const gui::Rectangle& clip) override {
    const gui::Size size = inner_.measure(spec);
    texts.push_back({std::string(spec.content), color, spec.font, spec.size,
                     {position.x + offset_.x, position.y + offset_.y, size.width, size.height}});
    inner_.fill_text(spec, position, color, clip);
  }
  std::vector<std::pair<std::size_t, float>> caret_stops(const gui::TextSpec& spec) override {
    return inner_.caret_stops(spec);
  }
  std::optional<gui::Size> image_size(const gui::Image& image) override { return inner_.image_size(image); }
  void draw_image(const gui::Image& image, const gui::Rectangle& bounds, float opacity) override {
    inner_.draw_image(image, bounds, opacity);
  }
  void fill_path(const gui::Path& path, const gui::Background& background) override { inner_.fill_path(path, background); }
  void stroke_path(const gui::Path& path, const gui::Stroke& stroke) override { inner_.stroke_path(path, stroke); }
  void start_layer(const gui::Rectangle& clip, float opacity) override { inner_.start_layer(clip, opacity); }
  void end_layer() override { inner_.end_layer(); }
  void start_translation(gui::Vector by) override {
    pushed_.push_back(by);
    offset_ = offset_ + by;
    inner_.start_translation(by);
  }
  void end_translation() override {
    offset_ = offset_ + gui::Vector{-pushed_.back().x, -pushed_.back().y};
    pushed_.pop_back();
    inner_.end_translation();
  }

  // The texts whose content is `content`.
  std::vector<DrawnText> find(std::string_view content) const {
    std::vector<DrawnText> out;
    for (const auto& t : texts)
      if (t.content == content) out.push_back(t);
    return out;
  }
  bool shows(std::string_view content) const { return !find(content).empty(); }
  // The contents in draw order.
  std::vector<std::string> contents() const {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.content);
    return out;
  }

 private:
  gui::raster::Renderer& inner_;
  gui::Vector offset_{};
  std::vector<gui::Vector> pushed_;
};

// A view laid out and drawn once at `size` with the application's theme and text size 14.
template <class Message>
class Drawn {
 public:
  Drawn(gui::Element<Message> view, gui::Size size = {1280, 800}) : raster_(size), log_(raster_) {
    load_fonts();
    raster_.set_default({}, 14);
    ui_.emplace(std::move(view), size, log_);
    const gui::Theme theme = corvane::theme::app_theme();
    raster_.clear(theme.palette.background);
    ui_->draw(log_, theme, gui::Style{theme.palette.text}, gui::Cursor::unavailable());
  }
  const RecordingRenderer& log() const { return log_; }
  const gui::Node& node() const { return ui_->node(); }
  std::vector<std::uint8_t> png() const { return raster_.png(); }

 private:
  gui::raster::Renderer raster_;
  RecordingRenderer log_;
  std::optional<gui::UserInterface<Message>> ui_;
};

// The character of an icon, as font::icon writes it.
inline std::string icon_text(std::string_view name) { return corvane::font::icon(name).content(); }

}  // namespace app_test
