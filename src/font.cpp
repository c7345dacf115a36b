/*
 * Serves the fonts built into the program and finds icons by name. read_icon_map parses a TrueType
 * or OpenType file: post gives glyphs their names, cmap ties code points to glyphs, and joining
 * the two gives a map from name to code point. icon looks a name up in that map, read once from
 * the icon font, and returns a text widget with the character in the ICONS font. A Handle must get
 * its family through set before get is called on it.
 */
#include "src/font.hpp"

#include <cstdio>

#include "base/fatal.hpp"

extern "C" {
// Declares the first byte and the end of one embedded file; the extern "C" block keeps the names
// as the linker knows them.
#define CORVANE_EMBEDDED(name) extern const std::uint8_t corvane_##name##_start[], corvane_##name##_end[];
CORVANE_EMBEDDED(geist_regular)
CORVANE_EMBEDDED(geist_medium)
CORVANE_EMBEDDED(geist_bold)
CORVANE_EMBEDDED(geist_semibold)
CORVANE_EMBEDDED(geist_mono_regular)
CORVANE_EMBEDDED(geist_mono_bold)
CORVANE_EMBEDDED(icons)
#undef CORVANE_EMBEDDED
}

namespace corvane::font {

namespace {

#define CORVANE_SPAN(name) std::span<const std::uint8_t>(corvane_##name##_start, corvane_##name##_end)

// The standard Macintosh glyph order that post tables refer to by index.
constexpr std::array<std::string_view, 258> MAC_NAMES = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent",
    "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less",
    "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r",
    "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "Adieresis", "Aring",
    "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute", "agrave", "acircumflex", "adieresis", "atilde",
    "aring", "ccedilla", "eacute", "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex",
    "idieresis", "ntilde", "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave",
    "ucircumflex", "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
    "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE", "Oslash", "infinity",
    "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff", "summation", "product", "pi", "integral",
    "ordfeminine", "ordmasculine", "Omega", "ae", "oslash", "questiondown", "exclamdown", "logicalnot", "radical",
    "florin", "approxequal", "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave",
    "Atilde", "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright",
    "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright", "fi",
    "fl", "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex",
    "Ecircumflex", "Aacute", "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute",
    "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron",
    "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash", "Scaron",
    "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn", "thorn", "minus",
    "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf", "onequarter", "threequarters", "franc",
    "Gbreve", "gbreve", "Idotaccent", "Scedilla", "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dcroat"};

// Big-endian reads that report a read past the end.
struct Reader {
  std::span<const std::uint8_t> bytes;
  // Subtracting instead of adding keeps a huge n from wrapping round and passing.
  bool fits(std::size_t at, std::size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
  // No check of its own: callers test the range with fits first.
  std::uint16_t u16(std::size_t at) const { return std::uint16_t(bytes[at] << 8 | bytes[at + 1]); }
  std::uint32_t u32(std::size_t at) const { return std::uint32_t(u16(at)) << 16 | u16(at + 2); }
};

// Needs the header and the whole table directory to be in range, which read_icon_map checks.
// Nothing means the tag is absent; an empty span means the table runs past the end of the file, so
// the later length checks report it as short, not missing.
std::optional<std::span<const std::uint8_t>> find_table(Reader font, std::string_view tag) {
  const std::size_t count = font.u16(4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + 16 * i;
    if (std::string_view(reinterpret_cast<const char*>(font.bytes.data() + record), 4) != tag) continue;
    const std::size_t offset = font.u32(record + 8), length = font.u32(record + 12);
    if (!font.fits(offset, length)) return std::span<const std::uint8_t>();
    return font.bytes.subspan(offset, length);
  }
  return std::nullopt;
}

// Glyph names by glyph index; an empty name is a glyph without one.
base::expected<std::vector<std::string_view>, ReadError> glyph_names(Reader post) {
  if (!post.fits(0, 32)) return base::unexpected(ReadError::ShortPost);
  std::vector<std::string_view> names;
  const std::uint32_t version = post.u32(0);
  if (version == 0x00010000) return std::vector<std::string_view>(MAC_NAMES.begin(), MAC_NAMES.end());
  // Any other version gives no names here, which leaves the icon map empty.
  if (version != 0x00020000) return names;
  if (!post.fits(32, 2)) return base::unexpected(ReadError::ShortPost);
  const std::size_t count = post.u16(32);
  if (!post.fits(34, 2 * count)) return base::unexpected(ReadError::ShortPost);
  std::vector<std::string_view> stored;
  // Stored names are a length byte and then that many characters. One cut off by the table's end
  // stops the reading, and glyphs that refer to it get no name.
  for (std::size_t at = 34 + 2 * count; at < post.bytes.size();) {
    const std::size_t length = post.bytes[at];
    if (!post.fits(at + 1, length)) break;
    stored.emplace_back(reinterpret_cast<const char*>(post.bytes.data() + at + 1), length);
    at += 1 + length;
  }
  for (std::size_t g = 0; g < count; ++g) {
    const std::size_t index = post.u16(34 + 2 * g);
    // Indexes below 258 mean the standard names, the rest count into the stored ones: 260 is
    // stored[2].
    if (index < MAC_NAMES.size()) names.push_back(MAC_NAMES[index]);
    else if (index - MAC_NAMES.size() < stored.size()) names.push_back(stored[index - MAC_NAMES.size()]);
    else names.emplace_back();
  }
  return names;
}

// The format 4 subtable of the first Unicode encoding record, if any.
base::expected<std::optional<std::size_t>, ReadError> unicode_subtable(Reader cmap) {
  if (!cmap.fits(0, 4)) return base::unexpected(ReadError::ShortCmap);
  const std::size_t count = cmap.u16(2);
  if (!cmap.fits(4, 8 * count)) return base::unexpected(ReadError::ShortCmap);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 4 + 8 * i;
    const std::uint16_t platform = cmap.u16(record), encoding = cmap.u16(record + 2);
    // Platform 0 is Unicode, and platform 3 with encoding 1 is Windows with Unicode code points.
    if (platform != 0 && !(platform == 3 && encoding == 1)) continue;
    const std::size_t offset = cmap.u32(record + 4);
    if (cmap.fits(offset, 2) && cmap.u16(offset) == 4) return std::optional<std::size_t>(offset);
    return std::optional<std::size_t>();
  }
  return std::optional<std::size_t>();
}

// Encodes one code point in one to four bytes; U+E001 takes the third branch and becomes EE 80 81.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

const IconMap& icon_map() {
  // Filled on the first call and kept for the run; a failure is printed once and leaves the map
  // empty, so icon then falls back to the replacement character.
  static const IconMap map = [] {
    auto read = read_icon_map(icon_font());
    if (read) return std::move(*read);
    std::fprintf(stderr, "icon map creation failed: %s\n", std::string(debug(read.error())).c_str());
    return IconMap{};
  }();
  return map;
}

}  // namespace

Handle REGULAR{gui::Weight::Normal};
Handle MEDIUM{gui::Weight::Medium};
Handle BOLD{gui::Weight::Bold};
Handle SEMIBOLD{gui::Weight::Semibold};
Handle MONO{gui::Weight::Normal};
Handle MONO_BOLD{gui::Weight::Bold};
Handle ICONS{gui::Weight::Normal};

void Handle::set(std::string_view family) {
  // The first family stays; later calls change nothing.
  std::call_once(once_, [&] { font_ = gui::Font{std::string(family), weight_, gui::Stretch::Normal, gui::FontStyle::Normal}; });
}

const gui::Font& Handle::get() const {
  if (!font_) base::fatal("font is set on startup");
  return *font_;
}

// The 7 must match the entries. The spans point at data linked into the program, so they stay
// valid for the whole run.
std::array<std::span<const std::uint8_t>, 7> files() {
  return {CORVANE_SPAN(geist_regular), CORVANE_SPAN(geist_medium),       CORVANE_SPAN(geist_bold),
          CORVANE_SPAN(geist_semibold), CORVANE_SPAN(geist_mono_regular), CORVANE_SPAN(geist_mono_bold),
          CORVANE_SPAN(icons)};
}

std::span<const std::uint8_t> icon_font() { return CORVANE_SPAN(icons); }

std::string_view debug(ReadError error) {
  switch (error) {
    case ReadError::MissingCmap: return "MissingTable(\"cmap\")";
    case ReadError::MissingPost: return "MissingTable(\"post\")";
    case ReadError::ShortCmap: return "ShortTable(\"cmap\")";
    case ReadError::ShortPost: return "ShortTable(\"post\")";
    case ReadError::ShortDirectory: return "ShortTable(\"directory\")";
  }
  return "";
}

base::expected<IconMap, ReadError> read_icon_map(std::span<const std::uint8_t> bytes) {
  const Reader font{bytes};
  // Must come before find_table, which reads the directory without checks. The first test also
  // guards the read of the table count at byte 4.
  if (!font.fits(0, 12) || !font.fits(12, 16 * std::size_t(font.u16(4)))) return base::unexpected(ReadError::ShortDirectory);
  const auto cmap_table = find_table(font, "cmap");
  if (!cmap_table) return base::unexpected(ReadError::MissingCmap);
  const auto post_table = find_table(font, "post");
  if (!post_table) return base::unexpected(ReadError::MissingPost);
  const Reader cmap{*cmap_table};
  auto names = glyph_names(Reader{*post_table});
  if (!names) return base::unexpected(names.error());
  auto subtable = unicode_subtable(cmap);
  if (!subtable) return base::unexpected(subtable.error());
  IconMap map;
  // A font without a usable subtable is not an error; it gives an empty map.
  if (!*subtable) return map;
  const std::size_t at = **subtable;
  if (!cmap.fits(at, 14)) return base::unexpected(ReadError::ShortCmap);
  const std::size_t segments = cmap.u16(at + 6) / 2;
  // Four arrays of 2 bytes per segment, with 2 spare bytes after the first: for 3 segments, ends
  // is at + 14, starts at + 22, deltas at + 28 and ranges at + 34. Hence the 8 * segments + 2
  // bytes checked below.
  const std::size_t ends = at + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                    ranges = deltas + 2 * segments;
  if (!cmap.fits(ends, 8 * segments + 2)) return base::unexpected(ReadError::ShortCmap);
  for (std::size_t s = 0; s < segments; ++s) {
    const std::uint32_t end = cmap.u16(ends + 2 * s), start = cmap.u16(starts + 2 * s);
    const std::uint16_t delta = cmap.u16(deltas + 2 * s), range = cmap.u16(ranges + 2 * s);
    // The counter is 32 bits wide so that a segment ending at 0xFFFF finishes; a 16-bit one would
    // wrap to 0 and loop for ever.
    for (std::uint32_t c = start; c <= end; ++c) {
      std::uint32_t glyph = 0;
      if (range == 0) {
        // The sum wraps at 65536, so a delta can act as a negative number: 0x41 with 0xFFE0 gives
        // 0x21.
        glyph = (c + delta) & 0xFFFF;
      } else {
        // The range value counts bytes from its own place in the table: range 4 and the fourth
        // character of the segment give 4 + 6 = 10 bytes past it.
        const std::size_t slot = ranges + 2 * s + range + 2 * (c - start);
        if (!cmap.fits(slot, 2)) continue;
        glyph = cmap.u16(slot);
        // 0 means no glyph and must not be shifted by the delta.
        if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
      }
      // Surrogates are not characters, so they cannot stand as code points.
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (glyph >= names->size() || (*names)[glyph].empty()) continue;
      // A name reached from several code points keeps the one read last. The name is copied so
      // that the map does not depend on the font's bytes.
      map.insert_or_assign(std::string((*names)[glyph]), char32_t(c));
    }
  }
  return map;
}

gui::Text icon(std::string_view name) {
  const IconMap& map = icon_map();
  char32_t c = U'\uFFFD';
  if (auto found = map.find(name); found != map.end()) {
    c = found->second;
  } else {
    std::fprintf(stderr, "icon '%.*s' not found\n", int(name.size()), name.data());
  }
  gui::Text text(utf8(c));
  text.font(ICONS.get());
  return text;
}

}  // namespace corvane::font
