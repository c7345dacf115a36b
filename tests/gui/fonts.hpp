#pragma once
// Registers the Geist fonts from the asset folder once per test process.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/font.hpp"

namespace gui_test {

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void load_fonts() {
  static const bool loaded = [] {
    for (const char* name : {"Geist-Regular.ttf", "Geist-Bold.ttf", "Geist-Medium.ttf", "GeistMono-Regular.ttf"})
      (void)gui::font::load(read_file(std::string(CORVANE_ASSET_DIR) + "/fonts/" + name));
    return true;
  }();
  (void)loaded;
}

}  // namespace gui_test
