#pragma once
// The process-wide set of fonts, registered from bytes in memory and chosen by family and weight.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "gui/renderer.hpp"

namespace gui::font {

enum class Error { Unreadable, NoFamily };

std::string_view text(Error error);

// Registers a TrueType or OpenType font; returns its family and weight. The first font
// registered is the default.
base::expected<Font, Error> load(std::vector<std::uint8_t> bytes);

}  // namespace gui::font
