#include "raster/text_layout.hpp"

namespace gui::raster {

namespace {

bool is_space_at(std::string_view text, std::uint32_t byte) { return byte < text.size() && text[byte] == ' '; }

}  // namespace

const Shaped& TextLayout::shape(const font::Face* face, std::string_view text) {
  key.assign(reinterpret_cast<const char*>(&face), sizeof face);
  key.append(text);
  if (auto it = shaped.find(std::string_view(key)); it != shaped.end()) {
    it->second.frame = frame;
    return it->second.shaped;
  }
  Shaped out;
  // One buffer serves every text, emptied for each.
  if (!buffer) buffer.reset(hb_buffer_create());
  hb_buffer_t* buf = buffer.get();
  hb_buffer_clear_contents(buf);
  hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(face->hb, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  out.glyphs.reserve(n), out.cluster.reserve(n);
  out.advance.reserve(n), out.x_offset.reserve(n), out.y_offset.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    out.glyphs.push_back(info[i].codepoint);
    out.cluster.push_back(info[i].cluster);
    out.advance.push_back(float(pos[i].x_advance) / face->upem);
    out.x_offset.push_back(float(pos[i].x_offset) / face->upem);
    out.y_offset.push_back(float(pos[i].y_offset) / face->upem);
  }
  return shaped.emplace(key, Kept{std::move(out), frame}).first->second.shaped;
}

const std::vector<Line>& TextLayout::lines(const font::Face* face, const TextBlock& block) {
  std::vector<Line>& result = broken;
  result.clear();
  // Most texts are one line that fits: no breaking to do.
  if (block.content.find('\n') == std::string_view::npos) {
    const Shaped& s = shape(face, block.content);
    float width = 0;
    for (const float advance : s.advance) width += advance * block.size;
    if (block.wrapping == Wrapping::None || width <= block.bounds.width + 0.01f) {
      result.push_back({&s, 0, s.glyphs.size(), width});
      return result;
    }
  }
  std::string_view rest = block.content;
  while (true) {
    const auto nl = rest.find('\n');
    const std::string_view para = rest.substr(0, nl);
    const Shaped& s = shape(face, para);
    std::size_t begin = 0;
    float width = 0;  // of the glyphs from `begin` up to the current one
    // The last place a line may end: glyphs up to `break_at` (after a space), the line's
    // width without that space, and the width up to `break_at` with it.
    std::size_t break_at = 0;  // 0 = none
    float width_at_break = 0, width_after_break = 0;
    bool wrapped = false;  // the current line starts where a longer one was broken
    for (std::size_t i = 0; i < s.glyphs.size(); ++i) {
      const float adv = s.advance[i] * block.size;
      const bool space = is_space_at(para, s.cluster[i]);
      // Spaces a line was broken at do not start the next line.
      if (wrapped && space && i == begin) {
        begin = i + 1;
        break_at = begin;
        continue;
      }
      // A space that does not fit still ends the line before it, as it would when it fit.
      if (space) {
        break_at = i + 1;
        width_at_break = width;
        width_after_break = width + adv;
      }
      if (block.wrapping != Wrapping::None && width + adv > block.bounds.width + 0.01f && i > begin) {
        const bool words = block.wrapping == Wrapping::Word || block.wrapping == Wrapping::WordOrGlyph;
        if (words && break_at > begin) {
          result.push_back({&s, begin, break_at, width_at_break});
          begin = break_at;
          width -= width_after_break;
          break_at = begin;
          wrapped = true;
          if (begin > i) {  // the line ended on this very space
            width = 0;
            continue;
          }
        } else if (block.wrapping != Wrapping::Word) {
          result.push_back({&s, begin, i, width});
          begin = i;
          width = 0;
          break_at = begin;
          wrapped = true;
        }
      }
      width += adv;
    }
    result.push_back({&s, begin, s.glyphs.size(), width});
    if (nl == std::string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  return result;
}

void TextLayout::end_frame() {
  constexpr std::uint64_t kept_frames = 64;
  if (frame % 16 == 0) std::erase_if(shaped, [&](const auto& entry) { return frame - entry.second.frame > kept_frames; });
  ++frame;
}

}  // namespace gui::raster
