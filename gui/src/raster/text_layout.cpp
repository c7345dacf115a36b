#include "raster/text_layout.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#include "base/text.hpp"

namespace gui::raster {

namespace {

bool is_space_at(std::string_view text, std::uint32_t byte) { return byte < text.size() && text[byte] == ' '; }

// The shaping handed over last, and its number: a layout locks only when the number changed.
struct HandedOver {
  std::mutex mutex;
  std::shared_ptr<const void> texts;
  std::atomic<std::uint64_t> number = 0;

  static HandedOver& get() {
    static HandedOver h;
    return h;
  }
  void replace(std::shared_ptr<const void> with) {
    std::lock_guard lock(mutex);
    texts = std::move(with);
    number.fetch_add(1, std::memory_order_release);
  }
};

}  // namespace

void TextLayout::hand_over() && { HandedOver::get().replace(std::make_shared<const Texts>(std::move(shaped))); }

void TextLayout::forget_handed_over() { HandedOver::get().replace(nullptr); }

const Shaped* TextLayout::handed_over(std::string_view k) {
  HandedOver& h = HandedOver::get();
  if (const std::uint64_t number = h.number.load(std::memory_order_acquire); number != handed_number) {
    std::lock_guard lock(h.mutex);
    handed = std::static_pointer_cast<const Texts>(h.texts);
    handed_number = number;
  }
  if (!handed) return nullptr;
  const auto it = handed->find(k);
  return it == handed->end() ? nullptr : &it->second.shaped;
}

const Shaped& TextLayout::shape(const font::Face* face, std::string_view text) {
  key.assign(reinterpret_cast<const char*>(&face), sizeof face);
  key.append(text);
  if (auto it = shaped.find(std::string_view(key)); it != shaped.end()) {
    it->second.frame = frame;
    return it->second.shaped;
  }
  if (const Shaped* ahead = handed_over(key)) return shaped.emplace(key, Kept{*ahead, frame}).first->second.shaped;
  ++shaped_here;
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
  broken.clear();
  const std::size_t room = block.max_lines > 0 ? block.max_lines : std::numeric_limits<std::size_t>::max();
  bool cut = false;
  std::string_view rest = block.content;
  while (true) {
    const auto nl = rest.find('\n');
    cut = paragraph(face, rest.substr(0, nl), block, room - broken.size());
    if (nl == std::string_view::npos) break;
    if (broken.size() >= room) {
      cut = true;
      break;
    }
    rest = rest.substr(nl + 1);
  }
  if (cut && block.ellipsis && !broken.empty()) end_with_ellipsis(face, block);
  return broken;
}

Size TextLayout::size(const std::vector<Line>& lines, const TextBlock& block) {
  float width = 0;
  for (const auto& l : lines) width = std::max(width, l.width);
  return {width, block.size * block.line_height * float(lines.size())};
}

bool TextLayout::paragraph(const font::Face* face, std::string_view text, const TextBlock& block, std::size_t room) {
  // Bytes shaped of a long paragraph at first; each further try shapes twice as many.
  constexpr std::size_t first_part = 512;
  const std::size_t before = broken.size();
  const float width = block.bounds.width + 0.01f;
  for (std::size_t n = first_part;; n *= 2) {
    const std::string_view part = base::text::utf8_prefix(text, n);
    const bool whole = part.size() == text.size();
    broken.resize(before);
    break_lines(shape(face, part), part, block);
    const std::size_t made = broken.size() - before;
    // The last line that may show, or any line that cannot wrap, hides what runs past the width.
    const bool last_full = (made >= room || block.wrapping == Wrapping::None) && broken.back().width > width;
    if (whole || made > room || last_full) {
      if (made > room) broken.resize(before + room);
      return !whole || made > room || last_full;
    }
  }
}

void TextLayout::break_lines(const Shaped& s, std::string_view para, const TextBlock& block) {
  std::vector<Line>& result = broken;
  float whole = 0;
  for (const float advance : s.advance) whole += advance * block.size;
  // Most texts are one line that fits: no breaking to do.
  if (block.wrapping == Wrapping::None || whole <= block.bounds.width + 0.01f) {
    result.push_back({&s, 0, s.glyphs.size(), whole});
    return;
  }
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
    if (width + adv > block.bounds.width + 0.01f && i > begin) {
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
}

void TextLayout::end_with_ellipsis(const font::Face* face, const TextBlock& block) {
  const Shaped& dots = shape(face, "\u2026");
  float dots_width = 0;
  for (const float advance : dots.advance) dots_width += advance * block.size;
  // The glyphs that fit before it, from the line's start.
  Line& last = broken.back();
  float width = 0;
  std::size_t end = last.begin;
  while (end < last.end && width + last.shaped->advance[end] * block.size + dots_width <= block.bounds.width + 0.01f)
    width += last.shaped->advance[end++] * block.size;
  last.end = end;
  last.width = width;
  last.tail = &dots;
  last.width += dots_width;
}

std::size_t TextLayout::kept_glyphs() const {
  std::size_t n = 0;
  for (const auto& entry : shaped) n += entry.second.shaped.glyphs.size();
  return n;
}

void TextLayout::end_frame() {
  constexpr std::uint64_t kept_frames = 64;
  if (frame % 16 == 0) std::erase_if(shaped, [&](const auto& entry) { return frame - entry.second.frame > kept_frames; });
  ++frame;
}

}  // namespace gui::raster
