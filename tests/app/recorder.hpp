#pragma once
// A view shown at a size on the software renderer, with every text and image it draws
// written down, so tests find what is shown by its content and press it there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/harness.hpp"
#include "gui/raster.hpp"
#include "gui/user_interface.hpp"

namespace app_test {

struct DrawnText {
  std::string content;
  gui::Rectangle bounds;
  gui::Color color;
  float size = 0;
  gui::Weight weight = gui::Weight::Normal;
};

struct DrawnQuad {
  gui::Rectangle bounds;
  gui::Color color;  // transparent for a gradient
  float radius = 0;
};

struct DrawnImage {
  std::uint64_t id = 0;
  gui::Rectangle bounds;
  gui::Radius radius;
  float opacity = 1;
};

// Draws with the software renderer and writes down texts and images as placed on screen.
class Recorder final : public gui::Renderer {
 public:
  explicit Recorder(gui::Size size) : raster_(size) {}

  gui::Font default_font() const override { return raster_.default_font(); }
  float default_size() const override { return raster_.default_size(); }
  void fill_quad(const gui::Quad& quad, const gui::Background& background) override {
    const auto* color = std::get_if<gui::Color>(&background);
    quads.push_back({quad.bounds + offset_, color ? *color : gui::transparent, quad.border.radius.top_left});
    raster_.fill_quad(quad, background);
  }
  gui::Size measure(const gui::TextBlock& block) override { return raster_.measure(block); }
  void fill_text(const gui::TextBlock& block, gui::Point position, gui::Color color, const gui::Rectangle& clip) override {
    const gui::Point at{position.x + offset_.x, position.y + offset_.y};
    texts.push_back({std::string(block.content), {at.x, at.y, block.bounds.width, block.bounds.height}, color,
                     block.size, block.font.weight});
    raster_.fill_text(block, position, color, clip);
  }
  std::vector<std::pair<std::size_t, float>> caret_stops(const gui::TextBlock& block) override {
    return raster_.caret_stops(block);
  }
  void draw_image(const gui::Image& image, const gui::Rectangle& bounds, const gui::Rectangle& visible,
                  gui::Radius radius, float opacity) override {
    images.push_back(
        {image.id(), {bounds.x + offset_.x, bounds.y + offset_.y, bounds.width, bounds.height}, radius, opacity});
    raster_.draw_image(image, bounds, visible, radius, opacity);
  }
  void fill_path(const gui::Path& path, const gui::Background& background) override {
    raster_.fill_path(path, background);
  }
  void stroke_path(const gui::Path& path, const gui::Stroke& stroke) override { raster_.stroke_path(path, stroke); }
  void draw_layer(const std::shared_ptr<const gui::Layer>& layer, gui::Point origin) override {
    raster_.draw_layer(layer, origin);
  }
  void start_layer(const gui::Rectangle& clip, float opacity) override { raster_.start_layer(clip, opacity); }
  void end_layer() override { raster_.end_layer(); }
  void start_translation(gui::Vector by) override {
    offsets_.push_back(offset_);
    offset_ = {offset_.x + by.x, offset_.y + by.y};
    raster_.start_translation(by);
  }
  void end_translation() override {
    offset_ = offsets_.back();
    offsets_.pop_back();
    raster_.end_translation();
  }

  gui::raster::Renderer& raster() { return raster_; }

  std::vector<DrawnText> texts;
  std::vector<DrawnQuad> quads;
  std::vector<DrawnImage> images;

  // The texts whose content is `content`, and every content in draw order.
  std::vector<DrawnText> find(std::string_view content) const {
    std::vector<DrawnText> out;
    for (const auto& t : texts)
      if (t.content == content) out.push_back(t);
    return out;
  }
  std::vector<std::string> contents() const {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.content);
    return out;
  }

 private:
  gui::raster::Renderer raster_;
  gui::Vector offset_{};
  std::vector<gui::Vector> offsets_;
};

// A view shown once, drawn, with a frame event sent so that visibility sensors report.
template <class Message>
class Shown {
 public:
  Shown(gui::Element<Message> root, gui::Size size, gui::Theme theme)
      : size_(size), theme_(std::move(theme)), recorder_(size), ui_(std::move(root), size, recorder_) {
    frame();
  }

  // Sends one frame event and draws afresh.
  void frame() {
    send(gui::window::Event{gui::window::RedrawRequested{gui::Clock::now()}});
    draw();
  }
  void draw() {
    recorder_.texts.clear();
    recorder_.quads.clear();
    recorder_.images.clear();
    recorder_.raster().clear(theme_.palette.background);
    ui_.draw(recorder_, theme_, gui::Style{theme_.palette.text}, cursor_);
    recorder_.raster().end_frame();
  }
  void send(const gui::Event& event) {
    (void)ui_.update(std::span<const gui::Event>(&event, 1), cursor_, recorder_, clipboard_, messages_);
  }
  void click(gui::Point at) {
    cursor_ = gui::Cursor::at(at);
    send(gui::mouse::Event{gui::mouse::CursorMoved{at}});
    send(gui::mouse::Event{gui::mouse::ButtonPressed{gui::mouse::Button::left()}});
    send(gui::mouse::Event{gui::mouse::ButtonReleased{gui::mouse::Button::left()}});
  }
  // Wheel notches over the middle of the view; negative scrolls down.
  void scroll(float lines) {
    cursor_ = gui::Cursor::at({size_.width / 2, size_.height / 2});
    send(gui::mouse::Event{gui::mouse::WheelScrolled{gui::mouse::WheelScrolled::Unit::Lines, 0, lines}});
  }
  // Presses the first drawn text with this content; the messages it sent.
  std::vector<Message> press(std::string_view content) {
    const DrawnText* t = text(content);
    if (!t) return {};
    (void)take_messages();
    click({t->bounds.x + 2, t->bounds.y + t->size / 2});
    return take_messages();
  }

  const DrawnText* text(std::string_view content) const {
    for (const auto& t : recorder_.texts)
      if (t.content == content) return &t;
    return nullptr;
  }
  std::vector<std::string> texts() const { return recorder_.contents(); }
  const std::vector<DrawnImage>& images() const { return recorder_.images; }
  const std::vector<DrawnQuad>& quads() const { return recorder_.quads; }
  std::vector<Message> take_messages() { return std::exchange(messages_, {}); }
  std::vector<std::uint8_t> png() { return recorder_.raster().png(); }
  // The pointer the view asks for with the cursor at `at`.
  gui::mouse::Interaction interaction_at(gui::Point at) {
    cursor_ = gui::Cursor::at(at);
    return ui_.mouse_interaction(cursor_, recorder_);
  }

 private:
  gui::Size size_;
  gui::Theme theme_;
  Recorder recorder_;
  gui::UserInterface<Message> ui_;
  gui::MemoryClipboard clipboard_;
  std::vector<Message> messages_;
  gui::Cursor cursor_;
};

}  // namespace app_test
