#pragma once
// Draws a view once at the application's text size 14 and keeps what the recorder wrote
// down, so tests read what the view shows, where and in which colour.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/user_interface.hpp"
#include "recorder.hpp"
#include "src/font.hpp"
#include "src/theme.hpp"
#include "support.hpp"

namespace app_test {

template <class Message>
class Drawn {
 public:
  explicit Drawn(gui::Element<Message> view, gui::Size size = {1280, 800}) : recorder_(size) {
    load_fonts();
    recorder_.raster().set_default({}, 14);
    ui_.emplace(std::move(view), size, recorder_);
    const gui::Theme theme = corvane::theme::app_theme();
    recorder_.raster().clear(theme.palette.background);
    ui_->draw(recorder_, theme, gui::Style{theme.palette.text}, gui::Cursor::unavailable());
  }
  const Recorder& log() const { return recorder_; }
  const gui::Node& node() const { return ui_->node(); }
  std::vector<std::uint8_t> png() { return recorder_.raster().png(); }

 private:
  Recorder recorder_;
  std::optional<gui::UserInterface<Message>> ui_;
};

// The character of an icon, as font::icon writes it.
inline std::string icon_text(std::string_view name) { return corvane::font::icon(name).content(); }

}  // namespace app_test
