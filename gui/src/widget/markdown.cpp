/*
 * Turns Markdown text into a tree of items, and turns its spans into styled rich text. md4c drives
 * the parse through callbacks: entering a block pushes an Open onto Parser's stack, text and
 * nested blocks collect in the top one, and leaving pops it and hands the finished item to its
 * parent or, once the stack is empty, to the result. Inline styles are counters beside the stack,
 * read when a piece of text arrives. The remaining functions serve the drawing side: the task box,
 * the span styles and the width of a list marker.
 */
#include "gui/widget/markdown.hpp"

#include <md4c.h>

namespace gui::markdown {

namespace {

// One open block while parsing.
struct Open {
  MD_BLOCKTYPE type = MD_BLOCK_DOC;
  std::vector<Item> children;
  // Grows in step with list_tasks, one entry per item, so an index means the same item in both.
  std::vector<std::vector<Item>> list_items;
  std::vector<Task> list_tasks;
  Task task = Task::None;
  std::vector<std::vector<Span>> cells;  // of a table row
  std::vector<std::vector<std::vector<Span>>> rows;  // of a table
  std::size_t header_rows = 0;
  std::vector<Span> spans;
  std::string code;
  std::string language;
  int level = 1;
  bool ordered = false;
  unsigned start = 1;
};

// Adds one item built in place (moving a finished item trips g++ 12's uninitialised-use check).
template <class T>
void push(std::vector<Item>& to, T value) {
  to.emplace_back().value.template emplace<T>(std::move(value));
}

struct Parser {
  std::vector<Open> stack;
  std::vector<Item> result;
  // Depths, not flags: strong text nested in strong text must stay strong after the inner end.
  int strong = 0, emphasis = 0, code = 0, strike = 0;
  std::vector<std::string> links;

  // Wraps loose text in a paragraph. md4c sends no paragraph blocks inside a tight list, so the
  // text of such an item lands directly in the item's spans.
  void flush_spans(Open& open) {
    if (open.spans.empty()) return;
    push(open.children, Paragraph{std::move(open.spans)});
    open.spans.clear();
  }

  void add_text(std::string_view text) {
    if (stack.empty()) return;
    Open& top = stack.back();
    if (top.type == MD_BLOCK_CODE) {
      top.code.append(text);
      return;
    }
    Span s;
    s.strong = strong > 0;
    s.emphasis = emphasis > 0;
    s.code = code > 0;
    s.strikethrough = strike > 0;
    if (!links.empty()) s.link = links.back();
    if (!top.spans.empty()) {
      Span& last = top.spans.back();
      // md4c splits text at entities and line breaks, so equal neighbours are joined: "a &amp; b"
      // comes as three pieces and ends as the one span "a & b".
      if (last.strong == s.strong && last.emphasis == s.emphasis && last.code == s.code &&
          last.strikethrough == s.strikethrough && last.link == s.link) {
        last.text.append(text);
        return;
      }
    }
    s.text = std::string(text);
    top.spans.push_back(std::move(s));
  }

  // Closes the innermost block. The stack must not be empty, and the block is popped first so that
  // stack.back() below is its parent.
  void leave() {
    Open open = std::move(stack.back());
    stack.pop_back();
    std::vector<Item> produced;
    switch (open.type) {
      case MD_BLOCK_H: push(produced, Heading{open.level, std::move(open.spans)}); break;
      case MD_BLOCK_P: push(produced, Paragraph{std::move(open.spans)}); break;
      case MD_BLOCK_CODE: push(produced, CodeBlock{std::move(open.language), std::move(open.code)}); break;
      case MD_BLOCK_HR: push(produced, Rule{}); break;
      case MD_BLOCK_QUOTE:
        flush_spans(open);
        push(produced, Quote{std::move(open.children)});
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        push(produced, List{open.ordered, open.start, std::move(open.list_items), std::move(open.list_tasks)});
        break;
      case MD_BLOCK_LI:
        // Text after the last nested block is still loose here and has to follow it as a paragraph
        // before the children move.
        flush_spans(open);
        if (!stack.empty()) {
          stack.back().list_items.push_back(std::move(open.children));
          stack.back().list_tasks.push_back(open.task);
        }
        return;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        if (!stack.empty()) stack.back().cells.push_back(std::move(open.spans));
        return;
      case MD_BLOCK_TR:
        // The row belongs to the table around its head or body.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
          if (it->type != MD_BLOCK_TABLE) continue;
          // With the row popped, the top is the head or body it stood in, and only head rows
          // count.
          if (stack.back().type == MD_BLOCK_THEAD) ++it->header_rows;
          it->rows.push_back(std::move(open.cells));
          break;
        }
        return;
      case MD_BLOCK_TABLE: push(produced, Table{std::move(open.rows), open.header_rows}); break;
      default:
        // Documents, table heads and bodies, HTML blocks: their content joins the parent.
        flush_spans(open);
        produced = std::move(open.children);
        break;
    }
    if (stack.empty()) {
      for (auto& p : produced) result.push_back(std::move(p));
    } else {
      for (auto& p : produced) stack.back().children.push_back(std::move(p));
    }
  }
};

// Copies, because md4c's buffers last only for the callback; no text, as for a code block without
// a language, gives an empty string.
std::string attribute(const MD_ATTRIBUTE& a) { return a.text ? std::string(a.text, a.size) : std::string(); }

int enter_block(MD_BLOCKTYPE type, void* detail, void* user) {
  auto& p = *static_cast<Parser*>(user);
  // Text before a nested block becomes a paragraph now, so it stays ahead of that block: in a
  // tight item "a" with a sublist, the paragraph "a" comes first, then the list.
  if (!p.stack.empty()) p.flush_spans(p.stack.back());
  Open open;
  open.type = type;
  if (type == MD_BLOCK_H) open.level = int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
  if (type == MD_BLOCK_OL) {
    open.ordered = true;
    open.start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
  }
  if (type == MD_BLOCK_LI) {
    const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
    if (li->is_task) open.task = li->task_mark == ' ' ? Task::Open : Task::Done;
  }
  if (type == MD_BLOCK_CODE) open.language = attribute(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->lang);
  p.stack.push_back(std::move(open));
  return 0;
}

int leave_block(MD_BLOCKTYPE, void*, void* user) {
  static_cast<Parser*>(user)->leave();
  return 0;
}

int enter_span(MD_SPANTYPE type, void* detail, void* user) {
  auto& p = *static_cast<Parser*>(user);
  switch (type) {
    case MD_SPAN_STRONG: ++p.strong; break;
    case MD_SPAN_EM: ++p.emphasis; break;
    case MD_SPAN_CODE: ++p.code; break;
    case MD_SPAN_DEL: ++p.strike; break;
    case MD_SPAN_A: p.links.push_back(attribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->href)); break;
    default: break;
  }
  return 0;
}

int leave_span(MD_SPANTYPE type, void*, void* user) {
  auto& p = *static_cast<Parser*>(user);
  switch (type) {
    case MD_SPAN_STRONG: --p.strong; break;
    case MD_SPAN_EM: --p.emphasis; break;
    case MD_SPAN_CODE: --p.code; break;
    case MD_SPAN_DEL: --p.strike; break;
    case MD_SPAN_A:
      if (!p.links.empty()) p.links.pop_back();
      break;
    default: break;
  }
  return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* user) {
  auto& p = *static_cast<Parser*>(user);
  switch (type) {
    case MD_TEXT_NULLCHAR: p.add_text("\xEF\xBF\xBD"); break;
    case MD_TEXT_BR: p.add_text("\n"); break;
    case MD_TEXT_SOFTBR: p.add_text(" "); break;
    case MD_TEXT_ENTITY: {
      // Five common entities are decoded, the last to a no-break space in UTF-8; others stay as
      // written, so "&copy;" shows as typed.
      const std::string_view e(data, size);
      if (e == "&amp;") p.add_text("&");
      else if (e == "&lt;") p.add_text("<");
      else if (e == "&gt;") p.add_text(">");
      else if (e == "&quot;") p.add_text("\"");
      else if (e == "&nbsp;") p.add_text("\xC2\xA0");
      else p.add_text(e);
      break;
    }
    default: p.add_text(std::string_view(data, size)); break;
  }
  return 0;
}

}  // namespace

std::vector<Item> parse(std::string_view markdown) {
  Parser p;
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_TABLES | MD_FLAG_TASKLISTS;
  parser.enter_block = enter_block;
  parser.leave_block = leave_block;
  parser.enter_span = enter_span;
  parser.leave_span = leave_span;
  parser.text = text;
  // The callbacks return 0, so a non-zero result is md4c's own failure; whatever was built is
  // dropped.
  if (md_parse(markdown.data(), MD_SIZE(markdown.size()), &parser, &p) != 0) return {};
  while (!p.stack.empty()) p.leave();
  // A member is not moved implicitly on return, so without std::move the whole tree would be
  // copied.
  return std::move(p.result);
}

void TaskMark::draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor,
                    const Rectangle&) const {
  const Rectangle b = layout.bounds();
  const float side = std::min({b.width, b.height, this->side});
  const Rectangle box{b.x, b.y + (b.height - side) / 2, side, side};
  const checkbox::Style style =
      theme.defaults.checkbox ? theme.defaults.checkbox(theme, checkbox::Status::Active) : checkbox::Style{};
  renderer.fill_quad(Quad{box, style.border}, style.background);
  if (!checked) return;
  // The tick's corners are fractions of the side, so it scales with the box; at side 16 the stroke
  // is 2 wide.
  Path mark;
  mark.move_to({box.x + side * 0.25f, box.y + side * 0.5f})
      .line_to({box.x + side * 0.43f, box.y + side * 0.68f})
      .line_to({box.x + side * 0.75f, box.y + side * 0.32f});
  renderer.stroke_path(mark, Stroke{style.icon, std::max(1.0f, side / 8), LineCap::Round, LineJoin::Round});
}

std::vector<rich_text::Span> styled(const std::vector<Span>& spans, const Settings& settings, bool heading) {
  std::vector<rich_text::Span> out;
  for (const auto& s : spans) {
    rich_text::Span r;
    r.text = s.text;
    r.font = settings.text_font;
    if (heading || s.strong) r.font.weight = Weight::Bold;
    if (s.emphasis) r.font.style = FontStyle::Italic;
    if (s.code) {
      // Replaces the whole font, so the bold and italic set above do not carry into inline code.
      r.font = settings.inline_code_font;
      r.highlight = settings.inline_code_highlight;
      r.padding = settings.inline_code_padding;
      r.color = settings.inline_code_color;
    }
    r.link = s.link;
    r.strikethrough = s.strikethrough;
    out.push_back(std::move(r));
  }
  return out;
}

// Bullets get a fixed 1.5 of the text size. Numbers are sized for the last one: a list of 5 from 8
// ends at 12, two digits, so at size 10 it takes 21.
float marker_width(const List& list, float text_size) {
  if (!list.ordered || list.items.empty()) return text_size * 1.5f;
  // About 0.6 of the size per digit, and room for the dot and a gap.
  const std::size_t digits = std::to_string(list.start + unsigned(list.items.size()) - 1).size();
  return text_size * (0.6f * float(digits) + 0.9f);
}

}  // namespace gui::markdown
