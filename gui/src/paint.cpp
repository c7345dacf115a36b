/*
 * Records drawing calls as a list of entries, compares it with the list of the frame before, and
 * repaints just the parts of the window that differ. A Recorder takes the calls a Renderer would
 * get and gives each drawing its area in window coordinates and a digest of its content and
 * surroundings. Those digests let damage tell what changed without comparing commands, and replay
 * sends the entries that touch the changed areas to the real renderer. Painter::paint runs these
 * steps in order and keeps the new list, so the target must still hold the pixels of the last
 * frame.
 */
#include "gui/paint.hpp"

#include "font_registry.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace gui::paint {

namespace {

// Serves as infinity but stays finite, so that sums still work: -1e9 + 2e9 is 1e9, where an
// infinite x plus an infinite width would be no number.
constexpr float huge = 1e9f;
constexpr Rectangle everywhere{-huge, -huge, 2 * huge, 2 * huge};
// Merged areas per frame; beyond this, the closest ones join.
constexpr std::size_t max_areas = 16;

// Running hash of a drawing. Equal digests are taken to mean equal drawings, so whatever changes
// the picture has to be added; a field left out would leave stale pixels on screen when it alone
// changes.
struct Digest {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(std::uint64_t v) {
    // The value is mixed with the hash so far, so the order of the calls counts: adding a then b
    // ends elsewhere than b then a.
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0x100000001b3ull;
  }
  // Floats go in by their bits, so 0 and -0 count as different, which costs a needless repaint at
  // most.
  void add(float f) { add(std::uint64_t(std::bit_cast<std::uint32_t>(f))); }
  // Two floats in one step: each step waits on the one before, so fewer steps digest faster.
  void add(float a, float b) {
    add(std::uint64_t(std::bit_cast<std::uint32_t>(a)) << 32 | std::bit_cast<std::uint32_t>(b));
  }
  void add(Point p) { add(p.x, p.y); }
  void add(Vector v) { add(v.x, v.y); }
  void add(Rectangle r) { add(r.x, r.y), add(r.width, r.height); }
  void add(Color c) { add(c.r, c.g), add(c.b, c.a); }
  void add(const Radius& r) { add(r.top_left, r.top_right), add(r.bottom_right, r.bottom_left); }
  void add(std::string_view s) {
    // The length goes first to keep neighbouring strings apart: "ab" then "c" must not digest like
    // "a" then "bc".
    add(std::uint64_t(s.size()));
    add_bytes(s.data(), s.size());
  }
  void add(const Background& b) {
    if (const auto* c = std::get_if<Color>(&b)) {
      // The leading 1 or 2 tells a plain colour from a gradient whose numbers happen to match.
      add(std::uint64_t(1)), add(*c);
      return;
    }
    const auto& g = std::get<Gradient>(b);
    add(std::uint64_t(2)), add(g.angle);
    for (const auto& s : g.stops) add(s.offset), add(s.color);
  }
  void add(const Path& path) {
    for (const auto& s : path.segments()) {
      // The index keeps a move and a line to the same point apart, and is all that is added for a
      // segment that is neither a move, a line nor an arc.
      add(std::uint64_t(s.index()));
      std::visit(
          [this](const auto& seg) {
            using T = std::decay_t<decltype(seg)>;
            if constexpr (std::is_same_v<T, Path::MoveTo> || std::is_same_v<T, Path::LineTo>) add(seg.p);
            else if constexpr (std::is_same_v<T, Path::Arc>) add(seg.center), add(seg.radius), add(seg.start), add(seg.end);
          },
          s);
    }
  }
  // Bytes a word at a time, runs of four words in lanes that do not wait on each other.
  void add_bytes(const void* bytes, std::size_t n) {
    constexpr std::uint64_t p1 = 0x9e3779b185ebca87ull, p2 = 0xc2b2ae3d27d4eb4full;
    const auto* at = static_cast<const char*>(bytes);
    const auto word = [&](std::size_t i) {
      std::uint64_t w;
      // Copied rather than read through a cast pointer, because the bytes of a string may start at
      // an address not aligned for a 64-bit word.
      std::memcpy(&w, at + i, 8);
      return w;
    };
    std::size_t i = 0;
    // The 104 bytes fill_quad passes make three rounds of 32 here and one single word below; the
    // 64 bytes of fill_text make exactly two rounds. Shorter runs skip the lanes.
    if (n >= 32) {
      std::uint64_t lane[4] = {h + p1 + p2, h + p2, h, h - p1};
      for (; i + 32 <= n; i += 32)
        for (std::size_t k = 0; k < 4; ++k) lane[k] = std::rotl(lane[k] + word(i + 8 * k) * p2, 31) * p1;
      add(std::rotl(lane[0], 1) + std::rotl(lane[1], 7) + std::rotl(lane[2], 12) + std::rotl(lane[3], 18));
    }
    for (; i + 8 <= n; i += 8) add(word(i));
    if (i < n) {
      // The last 1 to 7 bytes are padded with zeros, so "abc" and "abc" with a zero byte after it
      // give the same word; callers with input of varying length must add the length too.
      std::uint64_t rest = 0;
      std::memcpy(&rest, at + i, n - i);
      add(rest);
    }
  }
};

// A command's place among the alternatives, digested with it.
template <class T, class V>
struct Alternative;
// The fold counts the types before T and stops at the first match, since && ends at the first
// false: for the third alternative it adds one twice and yields 2.
template <class T, class... Ts>
struct Alternative<T, std::variant<Ts...>> {
  static constexpr std::size_t index = [] {
    std::size_t i = 0;
    (void)((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
    return i;
  }();
};
template <class T>
constexpr std::size_t kind = Alternative<T, Command>::index;

Rectangle grow(Rectangle r, float by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// Smallest rectangle around both. An empty one counts as nothing, wherever it lies, so a union can
// be built up from a default Rectangle.
Rectangle unite(Rectangle a, Rectangle b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  const float r = std::max(a.x + a.width, b.x + b.width), bo = std::max(a.y + a.height, b.y + b.height);
  return {l, t, r - l, bo - t};
}

float area(Rectangle r) { return r.width * r.height; }

// What a path covers: its points and control points, and whole circles around arcs.
Rectangle path_bounds(const Path& path) {
  float l = huge, t = huge, r = -huge, b = -huge;
  const auto take = [&](Point p, float radius = 0) {
    l = std::min(l, p.x - radius), t = std::min(t, p.y - radius);
    r = std::max(r, p.x + radius), b = std::max(b, p.y + radius);
  };
  for (const auto& s : path.segments()) {
    std::visit(
        [&](const auto& seg) {
          using T = std::decay_t<decltype(seg)>;
          if constexpr (std::is_same_v<T, Path::MoveTo> || std::is_same_v<T, Path::LineTo>) take(seg.p);
          else if constexpr (std::is_same_v<T, Path::Arc>) take(seg.center, seg.radius);
        },
        s);
  }
  // No point was taken, so the limits still stand at their crossed starting values.
  if (l > r) return {};
  return {l, t, r - l, b - t};
}

// Whether the first drawing fills all of `window` in one opaque colour, so that clearing
// first would only be painted over (its shadow goes under the fill, its border over it).
bool covered_by_first(const std::vector<Entry>& entries, Rectangle window) {
  // The bounds compared below are in the coordinates of the drawing itself. That works because a
  // quad under a translation or layer has the start command in front of it, so the first entry is
  // then no FillQuad.
  if (entries.empty()) return false;
  const auto* fill = std::get_if<FillQuad>(&entries.front().command);
  if (!fill) return false;
  const Quad& q = fill->quad;
  const auto* color = std::get_if<Color>(&fill->background);
  const Radius& r = q.border.radius;
  if (!color || color->a < 1 || r.top_left > 0 || r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0) return false;
  Rectangle b = q.bounds;
  // Rounded the way the raster renderer rounds a snapped quad: x 0.4 and width 799.6 become 0 and
  // 800, which does cover a window 800 wide.
  if (q.snap) b = {std::round(b.x), std::round(b.y), std::round(b.width), std::round(b.height)};
  return b.x <= window.x && b.y <= window.y && b.x + b.width >= window.x + window.width &&
         b.y + b.height >= window.y + window.height;
}

}  // namespace

Recorder::Recorder(Renderer& measurer, std::vector<Entry> storage, std::vector<Entry>* previous)
    : measurer_(measurer), entries_(std::move(storage)), previous_(previous) {
  entries_.clear();
  // The bottom context: no offset, no clip, full opacity. It stays on the stack for good, as draw
  // and placed read the top without checking.
  push({{}, everywhere, 1});
}

Font Recorder::default_font() const { return measurer_.default_font(); }
float Recorder::default_size() const { return measurer_.default_size(); }
Size Recorder::measure(const TextBlock& block) { return measurer_.measure(block); }
std::vector<std::pair<std::size_t, float>> Recorder::caret_stops(const TextBlock& block) { return measurer_.caret_stops(block); }

// Mixes in the context and the kind of command, so the same quad under another offset, clip or
// opacity gets another digest and is repainted.
std::uint64_t Recorder::placed(std::uint64_t digest, std::size_t kind) const {
  Digest d{digest};
  d.add(stack_.back().digest ^ kind);
  return d.h;
}

// Moves the local area into the window and cuts it to the clip. A drawing with nothing left is not
// recorded at all, so it also takes no part in damage.
void Recorder::draw(Command command, Rectangle local, std::uint64_t digest) {
  const Context& c = stack_.back();
  const Rectangle window = (local + c.offset).intersection(c.clip);
  if (window.width <= 0 || window.height <= 0) return;
  entries_.emplace_back(std::move(command), window, digest, true);
}

// The digest of the context is worked out once here, so that each drawing under it mixes in a
// single word.
void Recorder::push(Context c) {
  Digest d;
  d.add(c.offset), d.add(c.clip), d.add(c.opacity);
  c.digest = d.h;
  stack_.push_back(c);
}

// Marked as not drawing: replay runs these whatever the areas, and damage skips them. A changed
// clip or offset still shows, through the digests of the drawings inside.
void Recorder::structure(Command command) { entries_.emplace_back(std::move(command), Rectangle{}, 0, false); }

void Recorder::fill_quad(const Quad& quad, const Background& background) {
  // Every field in one packed run of floats, digested a word at a time.
  const auto* color = std::get_if<Color>(&background);
  // A gradient leaves these four floats at the default colour; the last word, 2 instead of 1,
  // marks the case and the gradient is digested separately.
  const Color fill = color ? *color : Color{};
  const float words[26] = {quad.bounds.x, quad.bounds.y, quad.bounds.width, quad.bounds.height,
                           quad.border.color.r, quad.border.color.g, quad.border.color.b, quad.border.color.a,
                           quad.border.radius.top_left, quad.border.radius.top_right,
                           quad.border.radius.bottom_right, quad.border.radius.bottom_left,
                           quad.shadow.color.r, quad.shadow.color.g, quad.shadow.color.b, quad.shadow.color.a,
                           quad.shadow.offset.x, quad.shadow.offset.y, quad.border.width, quad.shadow.blur_radius,
                           fill.r, fill.g, fill.b, fill.a, float(quad.snap), color ? 1.0f : 2.0f};
  Digest d;
  d.add_bytes(words, sizeof words);
  if (!color) d.add(background);
  // Snapping can move the far edge by a whole unit: x 0.5 and width 10.5 end at 11, but round to 1
  // and 11 and end at 12.
  Rectangle covered = grow(quad.bounds, 1);
  // The blur has a sigma of half its radius and is drawn out to three sigmas, hence 1.5 times the
  // radius. At scale 1 a radius of 8 gives the renderer a margin of 13, within the 14 taken here.
  if (quad.shadow.color.a > 0)
    covered = unite(covered, grow(quad.bounds + quad.shadow.offset, quad.shadow.blur_radius * 1.5f + 2));
  draw(FillQuad{quad, background}, covered, placed(d.h, kind<FillQuad>));
}

void Recorder::fill_text(const TextBlock& block, Point position, Color color, const Rectangle& clip) {
  if (color.a <= 0 || block.content.empty()) return;
  const Font& f = block.font;
  // Each setting has its own bits: wrapping from 0, vertical from 2, horizontal from 4, style from
  // 8, stretch from 12, weight from 16. An enum value too large for its range would run into the
  // next and could make two different blocks digest alike.
  const std::uint32_t kinds = std::uint32_t(f.weight) << 16 | std::uint32_t(f.stretch) << 12 | std::uint32_t(f.style) << 8 |
                              std::uint32_t(block.horizontal) << 4 | std::uint32_t(block.vertical) << 2 |
                              std::uint32_t(block.wrapping);
  const float numbers[14] = {block.bounds.width, block.bounds.height, block.size, block.line_height, position.x, position.y,
                             color.r, color.g, color.b, color.a, clip.x, clip.y, clip.width, clip.height};
  std::uint32_t words[16] = {};
  std::memcpy(words, numbers, sizeof numbers);
  words[14] = kinds;
  Digest d;
  d.add_bytes(words, sizeof words);
  d.add(block.content), d.add(std::string_view(f.family));
  const std::uint64_t digest = placed(d.h, kind<FillText>);
  // The same text in the same place last frame is recorded as it was then, without
  // measuring or copying it again.
  const std::size_t at = entries_.size();
  // Looks at the same index only, so a drawing added or removed earlier in the frame makes the
  // later texts take the slow way.
  if (previous_ && at < previous_->size() && (*previous_)[at].digest == digest &&
      std::holds_alternative<FillText>((*previous_)[at].command)) {
    // The command is moved out of the old entry, whose area and digest stay behind for damage to
    // read. The old list can no longer be replayed after this. No index is taken twice, as
    // entries_ grows by one here.
    Entry& kept = (*previous_)[at];
    entries_.emplace_back(std::move(kept.command), kept.area, digest, true);
    return;
  }
  // The ink may leave the box: text wider than its cell, accents above the line.
  const Size m = measurer_.measure(block);
  // Where the text starts along one axis. A text 140 wide, centred in a box of 100 at 50, starts
  // at 50 + (100 - 140) / 2 = 30. A box without a real limit has no middle or end, so the position
  // itself is used.
  const auto start = [](float at, float box, float used, Alignment a) {
    if (box >= huge / 2) return at;
    return a == Alignment::Center ? at + (box - used) / 2 : a == Alignment::End ? at + box - used : at;
  };
  Rectangle ink{start(position.x, block.bounds.width, m.width, block.horizontal),
                start(position.y, block.bounds.height, m.height, block.vertical), m.width, m.height};
  // At size 16 this allows 9 units on each side.
  ink = grow(ink, block.size * 0.5f + 1);
  FillText t{std::string(block.content), block, position, color, clip};
  // The entry owns a copy of the text, so it does not depend on the caller's string living until
  // replay, which joins block and text again.
  t.block.content = {};
  draw(std::move(t), ink.intersection(clip), digest);
}

void Recorder::draw_image(const Image& image, const Rectangle& bounds, const Rectangle& visible, Radius radius,
                          float opacity) {
  Digest d;
  // The id stands for the pixels, which are not read: new pixels under an old id would not be
  // noticed as a change.
  d.add(image.id()), d.add(bounds), d.add(visible), d.add(opacity);
  d.add(radius);
  draw(DrawImage{image, bounds, visible, radius, opacity}, grow(bounds.intersection(visible), 1),
       placed(d.h, kind<DrawImage>));
}

void Recorder::fill_path(const Path& path, const Background& background) {
  Digest d;
  d.add(path), d.add(background);
  draw(FillPath{path, background}, grow(path_bounds(path), 1), placed(d.h, kind<FillPath>));
}

void Recorder::stroke_path(const Path& path, const Stroke& stroke) {
  Digest d;
  d.add(path), d.add(stroke.color), d.add(stroke.width), d.add(std::uint64_t(stroke.cap)), d.add(std::uint64_t(stroke.join));
  // A miter join reaches out up to the miter limit (10) times half the width.
  const float reach = stroke.join == LineJoin::Miter ? stroke.width * 5 : stroke.width;
  // With a width of 4 this takes 21 units around the path for miter joins and 5 for the others,
  // where the line itself reaches 2 and the corner of a square cap about 2.8.
  draw(StrokePath{path, stroke}, grow(path_bounds(path), reach + 1), placed(d.h, kind<StrokePath>));
}

void Recorder::draw_layer(const std::shared_ptr<const Layer>& layer, Point origin) {
  if (!layer) return;
  Digest d;
  // The address can identify the layer because last frame's entry still holds it while this frame
  // is recorded and compared, so a new layer cannot land on the same address. Changes inside one
  // layer object go unnoticed.
  d.add(std::uint64_t(reinterpret_cast<std::uintptr_t>(layer.get()))), d.add(origin);
  draw(DrawLayer{layer, origin}, grow(Rectangle::of(origin, layer->size), 1), placed(d.h, kind<DrawLayer>));
}

void Recorder::start_layer(const Rectangle& clip, float opacity) {
  Context c = stack_.back();
  // The clip comes in local coordinates and is kept in window coordinates, so later translations
  // do not move it. It can only shrink: a nested layer never shows more than the one around it.
  c.clip = (clip + c.offset).intersection(c.clip);
  c.opacity *= opacity;
  push(c);
  structure(StartLayer{clip, opacity});
}

void Recorder::end_layer() {
  // Layers and translations share this stack, so starts and ends must nest properly; an end
  // without a start leaves the bottom context in place.
  if (stack_.size() > 1) stack_.pop_back();
  structure(EndLayer{});
}

void Recorder::start_translation(Vector by) {
  Context c = stack_.back();
  // Offsets add up: 10 across inside 5 across and 5 down gives 15 and 5.
  c.offset = c.offset + by;
  push(c);
  structure(StartTranslation{by});
}

void Recorder::end_translation() {
  if (stack_.size() > 1) stack_.pop_back();
  structure(EndTranslation{});
}

// Sends the entries to `target` in recorded order, leaving out drawings that touch none of `only`;
// an empty `only` means everything. Starts and ends are sent regardless, or the target's saved
// states would no longer pair up.
void replay(const std::vector<Entry>& entries, Renderer& target, std::span<const Rectangle> only) {
  // What misses all of `only` together misses each of them.
  Rectangle all;
  for (const Rectangle& r : only) all = unite(all, r);
  const auto wanted = [&](const Entry& e) {
    if (only.empty()) return true;
    if (!all.intersects(e.area)) return false;
    return std::any_of(only.begin(), only.end(), [&](const Rectangle& r) { return r.intersects(e.area); });
  };
  for (const Entry& e : entries) {
    if (e.draws && !wanted(e)) continue;
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, FillQuad>) target.fill_quad(c.quad, c.background);
          else if constexpr (std::is_same_v<T, FillText>) {
            TextBlock block = c.block;
            block.content = c.content;
            target.fill_text(block, c.position, c.color, c.clip);
          } else if constexpr (std::is_same_v<T, DrawImage>) target.draw_image(c.image, c.bounds, c.visible, c.radius, c.opacity);
          else if constexpr (std::is_same_v<T, FillPath>) target.fill_path(c.path, c.background);
          else if constexpr (std::is_same_v<T, StrokePath>) target.stroke_path(c.path, c.stroke);
          else if constexpr (std::is_same_v<T, DrawLayer>) target.draw_layer(c.layer, c.origin);
          else if constexpr (std::is_same_v<T, StartLayer>) target.start_layer(c.clip, c.opacity);
          else if constexpr (std::is_same_v<T, EndLayer>) target.end_layer();
          else if constexpr (std::is_same_v<T, StartTranslation>) target.start_translation(c.by);
          else target.end_translation();
        },
        e.command);
  }
}

std::vector<Rectangle> damage(const std::vector<Entry>& before, const std::vector<Entry>& after, float scale,
                              Rectangle window) {
  std::vector<const Entry*> old_draws, new_draws;
  old_draws.reserve(before.size());
  new_draws.reserve(after.size());
  for (const Entry& e : before)
    if (e.draws) old_draws.push_back(&e);
  for (const Entry& e : after)
    if (e.draws) new_draws.push_back(&e);

  std::vector<Rectangle> areas;
  // Same prefix and suffix; in between, pair by pair when the counts agree (the order of
  // drawing is kept), else whatever is in one frame and not in the other.
  std::size_t head = 0;
  while (head < old_draws.size() && head < new_draws.size() && old_draws[head]->digest == new_draws[head]->digest) ++head;
  std::size_t tail = 0;
  // Stopping short of the head keeps an entry from being matched twice. With A A before and A
  // after, the head takes one A and the tail none, which leaves the removed A to be found as a
  // change.
  while (tail < old_draws.size() - head && tail < new_draws.size() - head &&
         old_draws[old_draws.size() - 1 - tail]->digest == new_draws[new_draws.size() - 1 - tail]->digest)
    ++tail;
  const std::size_t old_end = old_draws.size() - tail, new_end = new_draws.size() - tail;
  if (old_end - head == new_end - head) {
    for (std::size_t i = head; i < old_end; ++i)
      if (old_draws[i]->digest != new_draws[i]->digest) {
        // Both areas are needed: the old one to wipe what was there, the new one to show what is
        // there now.
        areas.push_back(old_draws[i]->area);
        areas.push_back(new_draws[i]->area);
      }
  } else {
    // The digests that the two frames hold a different number of times, found in sorted copies.
    const auto sorted = [](const std::vector<const Entry*>& draws, std::size_t from, std::size_t to) {
      std::vector<std::uint64_t> digests;
      digests.reserve(to - from);
      for (std::size_t i = from; i < to; ++i) digests.push_back(draws[i]->digest);
      std::sort(digests.begin(), digests.end());
      return digests;
    };
    // With A B C before and A X B Y C after, head and tail take A and C. B is then in both sorted
    // lists, so just X and Y are reported although B changed its index.
    const std::vector<std::uint64_t> olds = sorted(old_draws, head, old_end), news = sorted(new_draws, head, new_end);
    std::vector<std::uint64_t> uneven;
    for (std::size_t i = 0, j = 0; i < olds.size() || j < news.size();) {
      // The smaller of the two next digests, or the one from the list that still has some.
      const std::uint64_t d = j == news.size() || (i < olds.size() && olds[i] < news[j]) ? olds[i] : news[j];
      std::size_t in_old = 0, in_new = 0;
      for (; i < olds.size() && olds[i] == d; ++i) ++in_old;
      for (; j < news.size() && news[j] == d; ++j) ++in_new;
      if (in_old != in_new) uneven.push_back(d);
    }
    // The search needs sorted input, which holds because the loop above meets the digests in
    // rising order.
    const auto changed = [&](const Entry* e) { return std::binary_search(uneven.begin(), uneven.end(), e->digest); };
    for (std::size_t i = head; i < old_end; ++i)
      if (changed(old_draws[i])) areas.push_back(old_draws[i]->area);
    for (std::size_t i = head; i < new_end; ++i)
      if (changed(new_draws[i])) areas.push_back(new_draws[i]->area);
  }

  // Changes that add up to more than the window (a new screen, say) are drawn whole: joining
  // their many areas would cost more than the parts of the window they leave out.
  float changed = 0;
  for (const Rectangle& r : areas)
    if (const Rectangle in = r.intersection(window); in.width > 0 && in.height > 0) changed += in.width * in.height;
  // Overlaps count more than once, so this can be reached with part of the window unchanged; that
  // costs time, not correctness. Sixty rows of 800 by 20 add up to 960000, past the 480000 of an
  // 800 by 600 window.
  if (changed >= window.width * window.height) return {window};
  // Whole device pixels inside the window.
  std::vector<Rectangle> out;
  for (Rectangle r : areas) {
    r = r.intersection(window);
    if (r.width <= 0 || r.height <= 0) continue;
    // Grown outwards to pixel edges, since a clip through the middle of a pixel would blend new
    // colour with old there. At scale 1.5, x 10.2 with width 5 spans pixels 15.3 to 22.8, widened
    // to 15 and 23.
    const float l = std::floor(r.x * scale) / scale, t = std::floor(r.y * scale) / scale;
    const float ri = std::ceil((r.x + r.width) * scale) / scale, b = std::ceil((r.y + r.height) * scale) / scale;
    out.push_back({l, t, ri - l, b - t});
  }
  // Many areas first join in pairs of neighbours, top to bottom and left to right, until
  // a few times the areas kept are left: the joins below take time that grows with the
  // cube of their number, which for a frame of many small changes (a long list moved down
  // by one line) was longer than the frame itself.
  while (out.size() > 4 * max_areas) {
    std::sort(out.begin(), out.end(), [](const Rectangle& a, const Rectangle& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::size_t kept = 0;
    // Done in place: the write index never passes the read index. An odd last area is carried over
    // alone, and 100 areas become 50 in one round.
    for (std::size_t i = 0; i < out.size(); i += 2) out[kept++] = i + 1 < out.size() ? unite(out[i], out[i + 1]) : out[i];
    out.resize(kept);
  }
  // Overlapping areas join; then the pair whose union adds the least joins until few are left.
  for (bool joined = true; joined;) {
    // The search starts over after each join, because the grown area may now touch one it was
    // already compared with.
    joined = false;
    for (std::size_t i = 0; i < out.size() && !joined; ++i)
      for (std::size_t j = i + 1; j < out.size() && !joined; ++j)
        if (out[i].intersects(out[j])) {
          out[i] = unite(out[i], out[j]);
          out.erase(out.begin() + std::ptrdiff_t(j));
          joined = true;
        }
  }
  while (out.size() > max_areas) {
    std::size_t bi = 0, bj = 1;
    float best = huge * huge;
    for (std::size_t i = 0; i < out.size(); ++i)
      for (std::size_t j = i + 1; j < out.size(); ++j) {
        // The extra area the join would repaint: two 10 by 10 squares with a gap of 10 between
        // them have a union of 300, so joining adds 100.
        const float added = area(unite(out[i], out[j])) - area(out[i]) - area(out[j]);
        if (added < best) best = added, bi = i, bj = j;
      }
    out[bi] = unite(out[bi], out[bj]);
    out.erase(out.begin() + std::ptrdiff_t(bj));
  }
  return out;
}

// Draws one frame and returns the areas repainted, in logical units; an empty result means the
// picture did not change.
std::vector<Rectangle> Painter::paint(raster::Renderer& target, Color background,
                                      const std::function<void(Renderer&)>& draw) {
  const Size size{float(target.pixel_width()), float(target.pixel_height())};
  const float scale = target.scale();
  spare_.reserve(last_.size());
  // Texts are kept from last frame while the faces and the scale they are measured with stay.
  const std::size_t faces = font::Registry::get().generation.load(std::memory_order_acquire);
  Font font = target.default_font();
  // Kept texts reuse their measured areas, so anything that could change a measurement must be
  // compared here. The face count is read before drawing, so a face registered meanwhile makes the
  // next frame measure again.
  const bool same_text = valid_ && scale == scale_ && faces == faces_ && font == font_;
  Recorder recorder(target, std::move(spare_), same_text ? &last_ : nullptr);
  draw(recorder);
  std::vector<Entry> entries = std::move(recorder).take();
  const Rectangle window{0, 0, size.width / scale, size.height / scale};

  std::vector<Rectangle> areas;
  const bool redrawn = !valid_ || background != background_ || size != size_ || scale != scale_;
  // Relies on the digests and areas in last_, which stay whole even where the recorder took a text
  // command out.
  if (!redrawn) areas = damage(last_, entries, scale, window);
  if (redrawn || (areas.size() == 1 && areas.front() == window)) {
    areas.assign(1, window);
    if (!covered_by_first(entries, window)) target.clear(background);
    replay(entries, target);
  } else if (!areas.empty()) {
    // The region has to be set before the clear, which would otherwise wipe the pixels that are
    // being kept.
    target.start_region(areas);
    if (!covered_by_first(entries, window)) target.clear(background);
    replay(entries, target, areas);
    target.end_region();
  }
  // Called even when nothing was repainted, so the target's per-frame caches move on with each
  // frame.
  target.end_frame();
  // The previous frame goes, and the pictures it held with it; its room is kept.
  spare_ = std::exchange(last_, std::move(entries));
  // This emptied buffer goes to the next Recorder while last_ holds the current frame, so two
  // buffers take turns and their room is reused.
  spare_.clear();
  background_ = background;
  size_ = size;
  scale_ = scale;
  faces_ = faces;
  font_ = std::move(font);
  valid_ = true;
  return areas;
}

}  // namespace gui::paint
