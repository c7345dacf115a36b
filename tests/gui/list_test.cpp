#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts.hpp"
#include "gui/harness.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/list.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/text.hpp"

namespace {

using gui::Length;
using M = std::string;

std::size_t built = 0;

// A padded card whose text wraps at 120 wide, so that items of different lengths differ in height.
gui::Element<M> card(const std::string& item) {
  ++built;
  gui::Text text(item);
  text.width(Length::fixed(120));
  return gui::Container<M>(std::move(text)).padding(gui::Padding(4, 6));
}

std::uint64_t digest(const std::string& item) { return gui::LayoutKey(0).add(item).value(); }

std::vector<std::string> items(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("item " + std::to_string(i) + std::string(i % 4 * 9, 'x'));
  return out;
}

gui::Element<M> in_scroll(gui::Element<M> content) { return gui::Scrollable<M>(std::move(content)).height(Length::fill()); }

gui::Element<M> as_list(const std::vector<std::string>& all) {
  return in_scroll(gui::List<M, std::string>(all, card, digest).spacing(5));
}

gui::Element<M> as_column(const std::vector<std::string>& all) {
  gui::Column<M> column;
  for (const auto& item : all) column.add(card(item));
  return in_scroll(std::move(column).spacing(5));
}

std::vector<std::pair<std::string, gui::Rectangle>> shown(gui::Harness<M>& h) {
  std::vector<std::pair<std::string, gui::Rectangle>> out;
  for (const auto& t : h.texts()) out.emplace_back(t.content, t.bounds);
  return out;
}

// Where the list puts its children and how far it scrolls are a column's, at the top and at the end.
TEST(List, ShowsWhatTheColumnOfItsChildrenShows) {
  gui_test::load_fonts();
  const auto all = items(40);
  gui::Harness<M> list({200, 300}), column({200, 300});
  list.show(as_list(all));
  column.show(as_column(all));
  const auto top = shown(column);
  ASSERT_GT(top.size(), 3u);
  EXPECT_EQ(shown(list), top);
  for (auto* h : {&list, &column}) {
    h->move_to({50, 150});
    h->scroll(-100);
  }
  const auto end = shown(column);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back().first, all.back()) << "the last item can be scrolled to";
  EXPECT_EQ(shown(list), end);
}

// A view of a long list builds the children in sight, and measures only items it has not
// measured before.
TEST(List, BuildsOnlyTheChildrenInSightAndMeasuresEachItemOnce) {
  gui_test::load_fonts();
  auto all = items(1000);
  gui::Harness<M> h({200, 300});
  built = 0;
  h.show(as_list(all));
  EXPECT_EQ(built, all.size()) << "every item measured once";

  const std::size_t in_sight = shown(h).size();
  ASSERT_GT(in_sight, 3u);
  built = 0;
  h.show(as_list(all));
  EXPECT_EQ(built, 0u) << "the same items are not measured again";
  h.draw();
  EXPECT_LE(built, in_sight + 1) << "drawn: those in sight, and one partly in";

  all.insert(all.begin(), "news");
  built = 0;
  h.show(as_list(all));
  EXPECT_EQ(built, 1u) << "only the new item";
  EXPECT_EQ(shown(h).front().first, "news");
}

}  // namespace
