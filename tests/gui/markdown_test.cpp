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
  ASSERT_EQ(items.size(), 8u);
  const auto& h1 = std::get<md::Heading>(items[0].value);
  EXPECT_EQ(h1.level, 1);
  EXPECT_EQ(h1.spans.at(0).text, "Title");
  EXPECT_EQ(std::get<md::Heading>(items[1].value).level, 2);

  const auto& p = std::get<md::Paragraph>(items[2].value).spans;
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
  EXPECT_EQ(ol.start, 3u);
  const auto& code = std::get<md::CodeBlock>(items[5].value);
  EXPECT_EQ(code.language, "cpp");
  EXPECT_EQ(code.code, "int x;\n");
  EXPECT_TRUE(std::holds_alternative<md::Rule>(items[6].value));
  EXPECT_EQ(std::get<md::Paragraph>(std::get<md::Quote>(items[7].value).items.at(0).value).spans.at(0).text, "quoted");
}

TEST(Markdown, RawHtmlStaysText) {
  const auto items = md::parse("a <script>x</script> b");
  ASSERT_EQ(items.size(), 1u);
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
  EXPECT_EQ(h.take_messages(), std::vector<M>{"link https://x.test/notes"});
  h.move_to({5, 10});
  EXPECT_EQ(h.interaction(), gui::mouse::Interaction::Pointer);
  // The plain word after the link publishes nothing.
  EXPECT_EQ(h.click({80, 10}), gui::Status::Ignored);
  EXPECT_TRUE(h.take_messages().empty());
}

TEST(Markdown, TaskItemsAndTablesUseTheThemesCheckboxAndTableStyles) {
  const auto items = md::parse("- [x] done\n- [ ] open\n- plain\n\n| A | B |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<md::List>(items[0].value).tasks,
            (std::vector<md::Task>{md::Task::Done, md::Task::Open, md::Task::None}));
  const auto& table = std::get<md::Table>(items[1].value);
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
  theme.defaults.table = [&](const gui::Theme&) { return gui::table::Style{red, red}; };
  gui_test::load_fonts();
  gui::Harness<M> h({300, 300}, theme);
  h.show(md::view<M>(items, md::Settings{}, [](std::string url) { return url; }));
  h.draw();
  int greens = 0, reds = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      const gui::Color c = h.renderer().pixel(x, y);
      greens += c.g > 0.9f && c.r < 0.1f && c.b < 0.1f;
      reds += c.r > 0.9f && c.g < 0.1f && c.b < 0.1f;
    }
  EXPECT_GT(greens, 2 * 10 * 10);  // two boxes of about 16 by 16
  EXPECT_GT(reds, 2 * 250);        // two row separators across the width, at least
}

}  // namespace
