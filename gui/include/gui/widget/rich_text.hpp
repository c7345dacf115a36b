/*
 * Splits styled spans into measured word pieces and paints them as wrapped inline text, with some
 * spans acting as links. layout runs flow and stores the pieces in the widget; draw, update and
 * mouse_interaction then read those pieces, so layout has to run before them. Pieces are placed
 * relative to the widget and refer to their span by index, so each use adds the layout's position,
 * and the spans must not change after layout.
 */
#pragma once
// Inline text of several styled spans flowing with word wrapping; spans may be links that
// publish a message when pressed.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/widget.hpp"

namespace gui {

namespace rich_text {

// The box behind a span's text, e.g. inline code.
struct Highlight {
  Background background = Color{};
  Border border{};
  bool operator==(const Highlight&) const = default;
};

struct Span {
  std::string text;
  Font font{};
  // Absent: a link takes the link colour, other text the inherited one.
  std::optional<Color> color;
  std::optional<Highlight> highlight;
  Padding padding{};  // around the text inside its highlight; left and right take room in the line
  std::optional<std::string> link;
  bool underline = false;
  bool strikethrough = false;
  bool operator==(const Span&) const = default;
};

// One measured word of a span, placed relative to the widget.
struct Piece {
  std::size_t span = 0;
  std::string text;
  Rectangle bounds;
};

// Splits the spans into words and flows them within `max_width`.
std::vector<Piece> flow(Renderer& renderer, const std::vector<Span>& spans, float size, float line_height,
                        float max_width, Size& total);

// The highlight boxes of the flowed pieces: one per highlighted span and line, padded.
std::vector<std::pair<std::size_t, Rectangle>> highlights(const std::vector<Piece>& pieces, const std::vector<Span>& spans);

}  // namespace rich_text

template <class Message>
class RichText final : public Widget<Message> {
 public:
  explicit RichText(std::vector<rich_text::Span> spans) : spans_(std::move(spans)) {}
  RichText&& size(float px) && { size_ = px; return std::move(*this); }
  RichText&& on_link(std::function<Message(std::string)> f) && { on_link_ = std::move(f); return std::move(*this); }
  // Absent: the theme's primary colour.
  RichText&& link_color(std::optional<Color> c) && { link_color_ = c; return std::move(*this); }

  Sizing size() const override { return {Length::fill(), Length::shrink()}; }
  Node layout(Tree&, Renderer& renderer, const Limits& limits) override {
    Size total;
    // The text wraps at limits.max.width, and total receives the extent of the flowed text, from
    // which the shrink height is resolved.
    pieces_ = rich_text::flow(renderer, spans_, size_.value_or(renderer.default_size()), line_height, limits.max.width, total);
    return Node(limits.resolve(Length::fill(), Length::shrink(), total));
  }
  void draw(const Tree&, Renderer& renderer, const Theme& theme, const Style& style, Layout layout, Cursor cursor,
            const Rectangle& viewport) const override {
    const Point origin = layout.position();
    const float size = size_.value_or(renderer.default_size());
    // All boxes go down before any text, so a box cannot paint over a neighbouring word.
    for (const auto& [index, box] : rich_text::highlights(pieces_, spans_)) {
      const Rectangle b = box + Vector{origin.x, origin.y};
      if (b.intersects(viewport)) renderer.fill_quad(Quad{b, spans_[index].highlight->border}, spans_[index].highlight->background);
    }
    for (const auto& piece : pieces_) {
      const auto& span = spans_[piece.span];
      const Rectangle b = piece.bounds + Vector{origin.x, origin.y};
      if (!b.intersects(viewport)) continue;
      Color c = span.color.value_or(span.link ? link_color_.value_or(theme.palette.primary) : style.text_color);
      // Hover is tested per piece, so in a link of several words just the word under the cursor
      // fades.
      if (span.link && cursor.is_over(b)) c = c.scale_alpha(0.8f);
      TextBlock block;
      block.content = piece.text;
      block.bounds = b.size();
      block.size = size;
      block.line_height = line_height;
      block.font = span.font;
      // flow has already broken the lines; wrapping again here could split a word that was
      // measured as one piece.
      block.wrapping = Wrapping::None;
      renderer.fill_text(block, b.position(), c, viewport);
      // A link is underlined even when its span does not ask for it. The line is 1 px high and
      // starts 2 px above the bottom: for a piece at y 10 with height 20 it lies at y 28.
      if (span.underline || span.link)
        renderer.fill_quad(Quad{{b.x, b.y + b.height - 2, b.width, 1}}, c);
      if (span.strikethrough) renderer.fill_quad(Quad{{b.x, b.y + b.height / 2, b.width, 1}}, c);
    }
  }
  void update(Tree&, const Event& event, Layout layout, Cursor cursor, Renderer&, Shell<Message>& shell,
              const Rectangle&) override {
    auto* p = event_as<mouse::ButtonPressed>(event);
    // Without a handler, or away from a link, the press stays uncaptured for others.
    if (!p || p->button != mouse::Button::left() || !on_link_) return;
    if (const auto* link = link_at(layout, cursor)) {
      shell.publish(on_link_(*link));
      shell.capture_event();
    }
  }
  mouse::Interaction mouse_interaction(const Tree&, Layout layout, Cursor cursor, const Rectangle&,
                                       Renderer&) const override {
    return link_at(layout, cursor) ? mouse::Interaction::Pointer : mouse::Interaction::None;
  }

 private:
  const std::string* link_at(Layout layout, Cursor cursor) const {
    const Point origin = layout.position();
    for (const auto& piece : pieces_) {
      const auto& span = spans_[piece.span];
      // The pointer refers into spans_ and holds for as long as the spans are left alone.
      if (span.link && cursor.is_over(piece.bounds + Vector{origin.x, origin.y})) return &*span.link;
    }
    return nullptr;
  }

  std::vector<rich_text::Span> spans_;
  std::optional<float> size_;
  static constexpr float line_height = 1.3f;
  std::function<Message(std::string)> on_link_;
  std::optional<Color> link_color_;
  std::vector<rich_text::Piece> pieces_;
};

}  // namespace gui
