#pragma once
// Registers the embedded fonts with the toolkit and fills the font handles once per test process.

#include "gui/font.hpp"
#include "src/font.hpp"

namespace app_test {

inline void load_fonts() {
  static const bool loaded = [] {
    for (auto file : corvane::font::files()) (void)gui::font::load({file.begin(), file.end()});
    using namespace corvane::font;
    for (Handle* h : {&REGULAR, &MEDIUM, &BOLD, &SEMIBOLD}) h->set("Geist");
    MONO.set("Geist Mono");
    MONO_BOLD.set("Geist Mono");
    ICONS.set("corvane-icons");
    return true;
  }();
  (void)loaded;
}

}  // namespace app_test
