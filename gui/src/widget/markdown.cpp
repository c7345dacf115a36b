#include "gui/widget/markdown.hpp"

#include <md4c.h>

namespace gui::markdown {

namespace {

// One open block while parsing.
struct Open {
  MD_BLOCKTYPE type;
  std::vector<Item> children;
  std::vector<std::vector<Item>> list_items;
  std::vector<Span> spans;
  std::string code;
  std::string language;
  int level = 1;
  bool ordered = false;
  unsigned start = 1;
};

struct Parser {
  std::vector<Open> stack;
  std::vector<Item> result;
  int strong = 0, emphasis = 0, code = 0, strike = 0;
  std::vector<std::string> links;

  void flush_spans(Open& open) {
    if (open.spans.empty()) return;
    open.children.push_back(Item{Paragraph{std::move(open.spans)}});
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
      if (last.strong == s.strong && last.emphasis == s.emphasis && last.code == s.code &&
          last.strikethrough == s.strikethrough && last.link == s.link) {
        last.text.append(text);
        return;
      }
    }
    s.text = std::string(text);
    top.spans.push_back(std::move(s));
  }

  void leave() {
    Open open = std::move(stack.back());
    stack.pop_back();
    std::vector<Item> produced;
    switch (open.type) {
      case MD_BLOCK_H: produced.push_back(Item{Heading{open.level, std::move(open.spans)}}); break;
      case MD_BLOCK_P: produced.push_back(Item{Paragraph{std::move(open.spans)}}); break;
      case MD_BLOCK_CODE: produced.push_back(Item{CodeBlock{std::move(open.language), std::move(open.code)}}); break;
      case MD_BLOCK_HR: produced.push_back(Item{Rule{}}); break;
      case MD_BLOCK_QUOTE:
        flush_spans(open);
        produced.push_back(Item{Quote{std::move(open.children)}});
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL: produced.push_back(Item{List{open.ordered, open.start, std::move(open.list_items)}}); break;
      case MD_BLOCK_LI:
        flush_spans(open);
        if (!stack.empty()) stack.back().list_items.push_back(std::move(open.children));
        return;
      default:
        // Documents, tables, HTML blocks: their content joins the parent.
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

std::string attribute(const MD_ATTRIBUTE& a) { return a.text ? std::string(a.text, a.size) : std::string(); }

int enter_block(MD_BLOCKTYPE type, void* detail, void* user) {
  auto& p = *static_cast<Parser*>(user);
  if (!p.stack.empty()) p.flush_spans(p.stack.back());
  Open open{type, {}, {}, {}, {}, {}, 1, false, 1};
  if (type == MD_BLOCK_H) open.level = int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
  if (type == MD_BLOCK_OL) {
    open.ordered = true;
    open.start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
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
  parser.flags = MD_FLAG_STRIKETHROUGH;
  parser.enter_block = enter_block;
  parser.leave_block = leave_block;
  parser.enter_span = enter_span;
  parser.leave_span = leave_span;
  parser.text = text;
  if (md_parse(markdown.data(), MD_SIZE(markdown.size()), &parser, &p) != 0) return {};
  while (!p.stack.empty()) p.leave();
  return std::move(p.result);
}

std::vector<rich_text::Span> styled(const std::vector<Span>& spans, const Settings& settings, bool heading) {
  std::vector<rich_text::Span> out;
  for (const auto& s : spans) {
    rich_text::Span r;
    r.text = s.text;
    r.font.weight = heading || s.strong ? Weight::Bold : Weight::Normal;
    if (s.code) {
      r.font = settings.code_font;
      r.background = Color{1, 1, 1, 0.08f};
    }
    r.link = s.link;
    r.strikethrough = s.strikethrough;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace gui::markdown
