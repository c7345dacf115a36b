#pragma once
// Text shaping with HarfBuzz, kept for the texts of the last frames, and line breaking.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "font_registry.hpp"
#include "gui/renderer.hpp"

namespace gui::raster {

// One shaped paragraph in units of the font size (multiply by size for pixels).
struct Shaped {
  std::vector<hb_codepoint_t> glyphs;
  std::vector<float> advance, x_offset, y_offset;
  std::vector<std::uint32_t> cluster;  // byte index of each glyph's first character
};

// One line of a broken text: glyphs `begin` to `end` of a shaped paragraph, then the glyphs
// of `tail` (the ellipsis of a cut text) when there is one.
struct Line {
  const Shaped* shaped = nullptr;
  std::size_t begin = 0, end = 0;
  float width = 0;  // in pixels, the tail's included
  const Shaped* tail = nullptr;
};

// The shaping and line breaking of one renderer, with what it keeps between texts and frames.
class TextLayout {
 public:
  const Shaped& shape(const font::Face* face, std::string_view text);
  // Breaks the text into lines that fit the block's width as the wrapping asks, at most its
  // `max_lines`; valid until the next call. A long paragraph is shaped only as far as its
  // lines can show it: past the last line, or past the width on a line that cannot wrap,
  // nothing is shaped. A cut text asked to show an ellipsis ends its last line with one.
  const std::vector<Line>& lines(const font::Face* face, const TextBlock& block);
  // The size of `block`'s lines as `lines` gave them: the widest by the lines' height.
  static Size size(const std::vector<Line>& lines, const TextBlock& block);
  // Texts that are not drawn again are not measured again either: their shaping stays a while.
  void end_frame();
  // The glyphs of the shaping kept.
  std::size_t kept_glyphs() const;
  // The texts shaped here: not found kept, nor handed over.
  std::size_t texts_shaped() const { return shaped_here; }
  // Gives the shaping kept here to every layout of the process, each of which takes a text
  // from it when it first asks for that text; a later hand-over replaces this one.
  void hand_over() &&;
  // Forgets the shaping handed over, as in a process that has shaped nothing yet.
  static void forget_handed_over();

 private:
  // Shaping results used in the last frames, keyed by face and text, with the last frame
  // that used each.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Kept {
    Shaped shaped;
    std::uint64_t frame = 0;
  };
  using Texts = std::unordered_map<std::string, Kept, KeyHash, std::equal_to<>>;
  Texts shaped;
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer{nullptr, &hb_buffer_destroy};
  // Appends the lines of one paragraph, at most `room` of them; true when some of it is not
  // shown: lines past `room`, or a line that runs past the width.
  bool paragraph(const font::Face* face, std::string_view text, const TextBlock& block, std::size_t room);
  // Appends the lines `shaped` (the shaping of `text`) breaks into.
  void break_lines(const Shaped& shaped, std::string_view text, const TextBlock& block);
  // Ends the last line with an ellipsis, dropping the glyphs it has no room for.
  void end_with_ellipsis(const font::Face* face, const TextBlock& block);

  std::uint64_t frame = 0;
  std::size_t shaped_here = 0;
  // The shaping handed over last that this layout looks into, and its number.
  std::shared_ptr<const Texts> handed;
  std::uint64_t handed_number = 0;
  // The handed-over shaping of the text with lookup key `k`, if it is there.
  const Shaped* handed_over(std::string_view k);
  std::string key;  // the lookup key, kept to spare an allocation per lookup
  // The lines of the last text broken, kept to spare an allocation per text.
  std::vector<Line> broken;
};

}  // namespace gui::raster
