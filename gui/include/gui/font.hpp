#pragma once
// The process-wide set of fonts, registered from bytes in memory and chosen by family and weight.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "gui/renderer.hpp"

namespace gui::font {

enum class Error { Unreadable, NoFamily };

std::string_view text(Error error);

// Registers a TrueType or OpenType font, keeping its own copy of the bytes; returns the
// font's family, weight, stretch and style. The first font registered is the default.
base::expected<Font, Error> load(std::vector<std::uint8_t> bytes);

// Registers font bytes that stay valid for the whole process (fonts embedded in the
// program) without copying them; otherwise the same as `load`.
base::expected<Font, Error> load_static(std::span<const std::uint8_t> bytes);

}  // namespace gui::font
