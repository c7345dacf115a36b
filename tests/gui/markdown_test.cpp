/*
 * Checks Markdown from source text to drawn pixels. Parsing gives a list of block items, whose
 * variants the tests open with std::get, and text blocks hold spans that carry emphasis, code and
 * link marks. The styling test turns such spans into fonts and colours without a window; the
 * others that go past parsing show a view in a harness and look at its layout, messages or pixels.
 * Fonts are loaded before a view is shown, and pixels are read only after a draw.
 */
#include <gtest/gtest.h>

#include <string>

#include "fonts.hpp"
#include "gui/harness.hpp"
#include "gui/widget/markdown.hpp"

namespace {

namespace md = gui::markdown;
using M = std::string;

TEST(Markdown, ParsesBlocksAndSpans) {
  const auto items = md::parse(
      "# Title\n\n## Sub\n\nSome *em* and **strong** with `code` and [a link](https://x.test/a).\n\n"
      "- one\n- two\n  1. nested\n\n3. three\n\n```cpp\nint x;\n```\n\n---\n\n> quoted\n");
  // Two headings, a paragraph, a bullet list, a numbered list, a code block, a rule and a quote.
  // The change from bullets to numbers ends the first list, so "3. three" opens one of its own.
  ASSERT_EQ(items.size(), 8u);
  const auto& h1 = std::get<md::Heading>(items[0].value);
  EXPECT_EQ(h1.level, 1);
  EXPECT_EQ(h1.spans.at(0).text, "Title");
  EXPECT_EQ(std::get<md::Heading>(items[1].value).level, 2);

  const auto& p = std::get<md::Paragraph>(items[2].value).spans;
  // Plain text between the marked parts makes spans too, so the marked ones have odd indices:
  // "Some ", em, " and ", strong, " with ", code, " and ", the link and the closing full stop.
  ASSERT_EQ(p.size(), 9u);
  EXPECT_TRUE(p[1].emphasis);
  EXPECT_EQ(p[1].text, "em");
  EXPECT_TRUE(p[3].strong);
  EXPECT_TRUE(p[5].code);
  EXPECT_EQ(p[7].text, "a link");
  EXPECT_EQ(p[7].link, "https://x.test/a");
  EXPECT_FALSE(p[8].link);

  const auto& ul = std::get<md::List>(items[3].value);
  EXPECT_FALSE(ul.ordered);
  ASSERT_EQ(ul.items.size(), 2u);
  ASSERT_EQ(ul.items[1].size(), 2u);  // "two" and its nested list
  EXPECT_EQ(std::get<md::Paragraph>(ul.items[1][0].value).spans.at(0).text, "two");
  EXPECT_TRUE(std::get<md::List>(ul.items[1][1].value).ordered);

  const auto& ol = std::get<md::List>(items[4].value);
  EXPECT_TRUE(ol.ordered);
  // The list keeps the number written in the source instead of counting from 1.
  EXPECT_EQ(ol.start, 3u);
  const auto& code = std::get<md::CodeBlock>(items[5].value);
  EXPECT_EQ(code.language, "cpp");
  // The fences are gone, but the newline that ends the last code line stays.
  EXPECT_EQ(code.code, "int x;\n");
  EXPECT_TRUE(std::holds_alternative<md::Rule>(items[6].value));
  EXPECT_EQ(std::get<md::Paragraph>(std::get<md::Quote>(items[7].value).items.at(0).value).spans.at(0).text, "quoted");
}

TEST(Markdown, RawHtmlStaysText) {
  const auto items = md::parse("a <script>x</script> b");
  ASSERT_EQ(items.size(), 1u);
  // The tags may arrive as spans of their own, so the test joins the texts and does not depend on
  // where they are split.
  std::string all;
  for (const auto& s : std::get<md::Paragraph>(items[0].value).spans) all += s.text;
  EXPECT_EQ(all, "a <script>x</script> b");
  EXPECT_TRUE(md::parse("").empty());
}

TEST(Markdown, LinkPressPublishesItsTarget) {
  gui_test::load_fonts();
  gui::Harness<M> h({400, 200});
  const auto items = md::parse("[open](https://x.test/notes) plain");
  h.show(md::view<M>(items, md::Settings{}, [](std::string url) { return "link " + url; }));
  EXPECT_EQ(h.click({5, 10}), gui::Status::Captured);
  // The callback's "link " prefix shows that the message is what the callback returned, not the
  // bare address.
  EXPECT_EQ(h.take_messages(), std::vector<M>{"link https://x.test/notes"});
  h.move_to({5, 10});
  EXPECT_EQ(h.interaction(), gui::mouse::Interaction::Pointer);
  // The plain word after the link publishes nothing.
  EXPECT_EQ(h.click({80, 10}), gui::Status::Ignored);
  // The link's message was taken above, so an empty list means that the second click added none.
  EXPECT_TRUE(h.take_messages().empty());
}

TEST(Markdown, TaskItemsAndTablesUseTheThemesCheckboxAndTableStyles) {
  const auto items = md::parse("- [x] done\n- [ ] open\n- plain\n\n| A | B |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n");
  ASSERT_EQ(items.size(), 2u);
  // There is one entry per list item, with None for the plain one, so the indices of tasks and
  // items match.
  EXPECT_EQ(std::get<md::List>(items[0].value).tasks,
            (std::vector<md::Task>{md::Task::Done, md::Task::Open, md::Task::None}));
  const auto& table = std::get<md::Table>(items[1].value);
  // The header counts as a row and the dashed line below it does not. Cells are reached as
  // rows[row][column], each being a list of spans.
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.header_rows, 1u);
  EXPECT_EQ(table.rows[0][1].at(0).text, "B");
  EXPECT_EQ(table.rows[2][0].at(0).text, "3");

  // Distinct colours show where the view drew with each default style.
  const gui::Color green{0, 1, 0, 1}, red{1, 0, 0, 1};
  gui::Theme theme;
  theme.defaults.checkbox = [&](const gui::Theme&, gui::checkbox::Status) {
    return gui::checkbox::Style{green, gui::white, gui::Border{}, std::nullopt};
  };
  // Both style callbacks hold the colours by reference. The colours are declared before the
  // harness and so outlive it.
  theme.defaults.table = [&](const gui::Theme&) { return gui::table::Style{red, red}; };
  gui_test::load_fonts();
  gui::Harness<M> h({300, 300}, theme);
  h.show(md::view<M>(items, md::Settings{}, [](std::string url) { return url; }));
  h.draw();
  int greens = 0, reds = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      const gui::Color c = h.renderer().pixel(x, y);
      // Each test adds 0 or 1. The tight limits leave out pixels blended at edges, so only nearly
      // pure colour counts.
      greens += c.g > 0.9f && c.r < 0.1f && c.b < 0.1f;
      reds += c.r > 0.9f && c.g < 0.1f && c.b < 0.1f;
    }
  EXPECT_GT(greens, 2 * 10 * 10);  // two boxes of about 16 by 16
  EXPECT_GT(reds, 2 * 250);        // two row separators across the width, at least
}

}  // namespace

namespace {

TEST(Markdown, SettingsStyleTheSpans) {
  md::Settings settings;
  // Medium differs from both the normal and the bold weight, so the checks below can tell a kept
  // weight from a replaced one.
  settings.text_font = {"Geist", gui::Weight::Medium};
  settings.inline_code_font = {"Geist Mono", gui::Weight::Bold};
  settings.inline_code_highlight = {gui::Color::rgb8(0x1E, 0x1E, 0x1E), gui::Border{gui::transparent, 0, 8}};
  settings.inline_code_padding = 1;
  settings.inline_code_color = gui::white;
  const auto items = md::parse("plain **strong** *em* `code` [link](https://x.test/l)");
  const auto spans = md::styled(std::get<md::Paragraph>(items.at(0).value).spans, settings, false);
  // As in parsing, the marked spans have the odd indices: strong at 1, emphasis at 3, code at 5
  // and the link at 7.
  ASSERT_EQ(spans.size(), 8u);
  EXPECT_EQ(spans[0].font, settings.text_font);
  // Strong text keeps the family and swaps Medium for Bold, while emphasis keeps Medium and adds
  // the italic style.
  EXPECT_EQ(spans[1].font, (gui::Font{"Geist", gui::Weight::Bold}));
  EXPECT_EQ(spans[3].font, (gui::Font{"Geist", gui::Weight::Medium, gui::Stretch::Normal, gui::FontStyle::Italic}));
  EXPECT_EQ(spans[5].font, settings.inline_code_font);
  EXPECT_EQ(spans[5].highlight, settings.inline_code_highlight);
  EXPECT_EQ(spans[5].padding, gui::Padding(1));
  EXPECT_EQ(spans[5].color, gui::white);
  EXPECT_FALSE(spans[0].highlight);
  EXPECT_FALSE(spans[0].color);
  EXPECT_EQ(spans[7].link, "https://x.test/l");
  EXPECT_EQ(spans[7].font, settings.text_font);
  // Headings take the text font in bold.
  EXPECT_EQ(md::styled(std::get<md::Paragraph>(items.at(0).value).spans, settings, true)[0].font.weight,
            gui::Weight::Bold);
}

// Pixels of one colour in the harness's picture, each channel within `tolerance`.
int count(gui::Harness<M>& h, gui::Color c, gui::Size size, float tolerance = 0.02f) {
  int n = 0;
  for (int y = 0; y < int(size.height); ++y)
    for (int x = 0; x < int(size.width); ++x) {
      const gui::Color p = h.renderer().pixel(x, y);
      // Alpha is ignored. The default tolerance is about 5 steps of 255 and suits flat areas;
      // callers looking for text pass 0.4, because thin strokes are mostly blended with what lies
      // behind them.
      n += std::abs(p.r - c.r) < tolerance && std::abs(p.g - c.g) < tolerance && std::abs(p.b - c.b) < tolerance;
    }
  return n;
}

TEST(Markdown, ViewDrawsWithTheSettingsColoursAndItalics) {
  gui_test::load_fonts();
  const gui::Size size{400, 100};
  const gui::Color green{0, 1, 0, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  md::Settings settings;
  settings.inline_code_highlight = {green, gui::Border{gui::transparent, 0, 8}};
  settings.inline_code_padding = 1;
  settings.inline_code_color = blue;
  settings.link_color = red;
  gui::Harness<M> h(size);
  const auto draw = [&](std::string_view text, const md::Settings& s) {
    // The parsed items are a temporary that is gone before the draw below, so the view must not
    // refer to them afterwards.
    h.show(md::view<M>(md::parse(text), s, [](std::string url) { return url; }));
    h.draw();
  };
  draw("some `inline code` and [a link](https://x.test)", settings);
  EXPECT_GT(count(h, green, size), 400);  // one box behind both words of the code
  EXPECT_GT(count(h, blue, size, 0.4f), 20);  // the code's own colour
  EXPECT_GT(count(h, red, size, 0.4f), 20);   // the link colour
  // The highlight is one rounded box per line, padded: the gap between the code's words is
  // covered, its corners are not.
  const gui::Rectangle line = h.layout().child(0).bounds();
  int first = -1, last = -1;
  // Scans the middle row of the line, where the box has its full width, for the first and last
  // pure green pixels. Glyph pixels between them do not count but do not end the span either.
  const int mid = int(line.y + line.height / 2);
  for (int x = 0; x < int(size.width); ++x)
    if (h.renderer().pixel(x, mid).g > 0.99f && h.renderer().pixel(x, mid).r < 0.01f) {
      if (first < 0) first = x;
      last = x;
    }
  ASSERT_GE(first, 0);
  for (int x = first; x <= last; ++x) {
    const gui::Color p = h.renderer().pixel(x, mid);
    // Either channel will do, since inside the box a pixel may be green, blue or a blend of both.
    EXPECT_TRUE(p.g > 0.3f || p.b > 0.3f) << "a gap in the highlight at " << x;
  }
  EXPECT_LT(h.renderer().pixel(first, int(line.y) + 1).g, 0.5f);  // the corner is rounded away

  draw("some `inline code` and [a link](https://x.test)", md::Settings{});
  // With default settings neither colour appears, so the green and red counted above came from the
  // settings.
  EXPECT_EQ(count(h, green, size), 0);
  EXPECT_EQ(count(h, red, size, 0.4f), 0);

  // Emphasis is drawn slanted, in the same room.
  draw("word", settings);
  const auto upright = h.renderer().png();
  // Copied now, because the next show replaces the layout.
  const float width = h.layout().child(0).bounds().width;
  draw("*word*", settings);
  // Only the slant can make the pictures differ, as the word and the settings are the same.
  EXPECT_NE(h.renderer().png(), upright);
  EXPECT_EQ(h.layout().child(0).bounds().width, width);
}

TEST(Markdown, HtmlBlocksAndPicturesStayText) {
  const auto items = md::parse("<img src=\"https://x.test/a.png\">\n\n![logo](https://x.test/b.png) and <b>bold</b>\n");
  ASSERT_EQ(items.size(), 2u);
  std::string html, picture;
  for (const auto& s : std::get<md::Paragraph>(items[0].value).spans) html += s.text;
  // An HTML block becomes a paragraph of its literal source, with the newline at its end.
  EXPECT_EQ(html, "<img src=\"https://x.test/a.png\">\n");
  for (const auto& s : std::get<md::Paragraph>(items[1].value).spans) {
    picture += s.text;
    EXPECT_FALSE(s.link) << "a picture's address is no link";
  }
  // A picture leaves just its alternative text; its address is dropped, whereas inline tags are
  // kept as written.
  EXPECT_EQ(picture, "logo and <b>bold</b>");
}

TEST(Markdown, HeadingsTakeTheirSizesAndLongListsTheirMarkers) {
  gui_test::load_fonts();
  md::Settings settings;
  settings.text_size = 14;
  const float sizes[6] = {18, 16, 15, 14.5f, 14, 14};
  std::copy(std::begin(sizes), std::end(sizes), std::begin(settings.heading_sizes));
  std::string text = "# 1\n\n## 2\n\n### 3\n\n#### 4\n\n##### 5\n\n###### 6\n\n";
  // Numbers up to 120 make markers of one to three digits, so the marker column has to fit more
  // than the first.
  for (int i = 1; i <= 120; ++i) text += std::to_string(i) + ". item\n";
  const auto items = md::parse(text);
  ASSERT_EQ(items.size(), 7u);
  gui::Harness<M> h({400, 4000});
  h.show(md::view<M>(items, settings, [](std::string url) { return url; }));
  // The headings are the first six children, each one line high at 1.3 times its size: 18 gives
  // 23.4.
  for (int level = 0; level < 6; ++level)
    EXPECT_FLOAT_EQ(h.layout().child(std::size_t(level)).bounds().height, sizes[level] * 1.3f) << "h" << level + 1;
  const auto& list = std::get<md::List>(items[6].value);
  ASSERT_EQ(list.items.size(), 120u);
  EXPECT_EQ(h.layout().child(6).child_count(), 120u);
  gui::TextBlock widest;
  widest.content = "120.";
  widest.size = 14;
  // The column must exceed the widest marker as measured by the renderer, plus 4 for a gap.
  EXPECT_LT(h.renderer().measure(widest).width + 4, md::marker_width(list, 14));
  // A short list falls back to 1.5 times the text size, here 21.
  EXPECT_FLOAT_EQ(md::marker_width(std::get<md::List>(md::parse("1. a\n2. b\n").at(0).value), 14), 14 * 1.5f);
}

}  // namespace
