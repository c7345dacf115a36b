#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fonts.hpp"
#include "gui/harness.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/wrap.hpp"

namespace {

using M = std::string;
using gui::Length;

// What a view shows: the texts of the cards (one row each), the width of the label column,
// and whether the side column fills.
struct Shape {
  std::vector<std::string> cards{"alpha", "beta", "gamma"};
  float label_width = 60;
  bool side_fills = false;
};

gui::Element<M> view(const Shape& s) {
  gui::Column<M> cards;
  for (std::size_t i = 0; i < s.cards.size(); ++i) {
    gui::Text label("car " + std::to_string(i));
    label.width(Length::fixed(s.label_width));
    gui::Row<M> row(gui::elements<M>(std::move(label), gui::Text(s.cards[i]), gui::Space::with_width(Length::fill())));
    cards.add(gui::Container<M>(std::move(row).spacing(8)).padding(gui::Padding(4, 6)));
  }
  gui::Wrap<M> tags;
  for (const char* t : {"one", "two", "three", "four"}) tags.add(gui::Text(t));
  gui::Column<M> side(gui::elements<M>(std::move(tags).spacing(6), gui::Text("side")));
  if (s.side_fills) side = std::move(side).width(Length::fill());
  gui::Row<M> body(gui::elements<M>(std::move(cards).spacing(4), std::move(side)));
  gui::Element<M> mapped = gui::Element<M>(std::move(body).spacing(10)).map([](M m) { return m; });
  return gui::Scrollable<M>(gui::Container<M>(std::move(mapped)).padding(gui::Padding(10))).height(Length::fill());
}

// Every node's bounds, depth first, to compare whole layouts in one message.
void describe(const gui::Node& n, std::ostringstream& out, int depth = 0) {
  out << std::string(std::size_t(depth) * 2, ' ') << n.bounds.x << ' ' << n.bounds.y << ' ' << n.bounds.width << ' '
      << n.bounds.height << '\n';
  for (const gui::Node& c : n.children) describe(c, out, depth + 1);
}

std::string described(const gui::Node& n) {
  std::ostringstream out;
  describe(n, out);
  return out.str();
}

// A layout kept from the frame before is redone wherever something under it changed: a view
// shown after another lays out as it does afresh.
TEST(KeptLayout, MatchesAFreshLayoutAfterAnyChange) {
  gui_test::load_fonts();
  struct Case {
    const char* what;
    Shape after;
    gui::Size size_after{400, 300};
  };
  Shape longer;
  longer.cards[1] = "a much longer text than before";
  Shape more;
  more.cards.push_back("delta");
  Shape fewer;
  fewer.cards.pop_back();
  Shape wider;
  wider.label_width = 90;
  Shape fills;
  fills.side_fills = true;
  const Case cases[] = {
      {"nothing changed", {}},
      {"a text grew", longer},
      {"a card came", more},
      {"a card went", fewer},
      {"a fixed width changed", wider},
      {"a sibling started to fill", fills},
      {"the window shrank", {}, {300, 200}},
      {"the window grew", {}, {520, 300}},
  };
  for (const Case& c : cases) {
    gui::Harness<M> kept({400, 300});
    kept.show(view({}));
    kept.show(view({}));  // every node now holds a kept layout
    kept.resize(c.size_after);
    kept.show(view(c.after));
    gui::Harness<M> fresh(c.size_after);
    fresh.show(view(c.after));
    EXPECT_EQ(described(kept.node()), described(fresh.node())) << c.what;
  }
}

// Back to a shape seen two frames ago: the layouts kept below must not mix frames.
TEST(KeptLayout, ReturningToAnEarlierShapeLaysOutAsThen) {
  gui_test::load_fonts();
  Shape longer;
  longer.cards[0] = "first card with a long text";
  gui::Harness<M> h({400, 300});
  h.show(view({}));
  const std::string before = described(h.node());
  h.show(view(longer));
  EXPECT_NE(described(h.node()), before);
  h.resize({300, 300});
  h.show(view({}));
  h.resize({400, 300});
  h.show(view({}));
  EXPECT_EQ(described(h.node()), before);
}

// Keyed rows that trade places in a wrap (which lays every child out within the same limits)
// take their own kept layouts along, whatever the layout before held at their new places:
// rows of other shapes, and rows of the same shape but other sizes.
TEST(KeptLayout, KeyedRowsThatTradePlacesLayOutAsAfresh) {
  gui_test::load_fonts();
  const auto view = [](const std::vector<std::string>& order) {
    gui::Wrap<M> rows;
    for (const std::string& k : order) {
      gui::Row<M> row;
      if (k == "one") row.add(gui::Text("a single text"));
      if (k == "two") row.add(gui::Text("two")), row.add(gui::Text("texts side by side"));
      if (k == "wide") row.add(gui::Text("both of these")), row.add(gui::Text("are wider"));
      rows.add(gui::Element<M>(gui::Container<M>(std::move(row).spacing(4)).padding(gui::Padding(3))).key(k));
    }
    return gui::Container<M>(std::move(rows).spacing(2)).padding(gui::Padding(5));
  };
  const std::vector<std::string> before{"one", "two", "wide"}, after{"wide", "one", "two"};
  gui::Harness<M> kept({400, 300});
  kept.show(view(before));
  kept.show(view(before));
  kept.show(view(after));
  gui::Harness<M> fresh({400, 300});
  fresh.show(view(after));
  EXPECT_EQ(described(kept.node()), described(fresh.node()));
}

}  // namespace
