#pragma once
// The program's fonts: the seven embedded font files, the process-wide font handles and the
// icon lookup that turns an icon name into a one-character text in the icon font.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/expected.hpp"
#include "gui/renderer.hpp"
#include "gui/widget/text.hpp"

namespace corvane::font {

// A font fixed in weight whose family is filled in once at start-up.
class Handle {
 public:
  explicit Handle(gui::Weight weight) : weight_(weight) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Stores the font on the first call; later calls change nothing.
  void set(std::string_view family);
  // The stored font; stops the program when nothing was stored yet.
  const gui::Font& get() const;
  // Whether the font was stored.
  bool stored() const { return font_.has_value(); }

 private:
  gui::Weight weight_;
  std::once_flag once_;
  std::optional<gui::Font> font_;
};

extern Handle REGULAR;
extern Handle MEDIUM;
extern Handle BOLD;
extern Handle SEMIBOLD;
extern Handle MONO;
extern Handle MONO_BOLD;
extern Handle ICONS;

// The embedded font files in the order the toolkit registers them: Geist Regular, Medium,
// Bold, SemiBold, Geist Mono Regular, Bold, then the icon font.
std::array<std::span<const std::uint8_t>, 7> files();

// The embedded icon font file.
std::span<const std::uint8_t> icon_font();

// Why a font's character map or glyph-name table cannot be read.
enum class ReadError { MissingCmap, MissingPost, ShortCmap, ShortPost, ShortDirectory };

std::string_view debug(ReadError error);

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using IconMap = std::unordered_map<std::string, char32_t, NameHash, std::equal_to<>>;

// Glyph name to character, read from a TrueType file's cmap (a Unicode format 4 subtable)
// and post tables.
base::expected<IconMap, ReadError> read_icon_map(std::span<const std::uint8_t> font);

// A one-character text in the icon font for the named icon; an unknown name gives U+FFFD
// and a line on standard error.
gui::Text icon(std::string_view name);

}  // namespace corvane::font
