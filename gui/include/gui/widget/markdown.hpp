#pragma once
// CommonMark text parsed once into items, and the view that renders them; links publish a
// message and open nothing.

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/rich_text.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/stack.hpp"
#include "gui/widget/text.hpp"

namespace gui::markdown {

struct Span {
  std::string text;
  bool strong = false, emphasis = false, code = false, strikethrough = false;
  std::optional<std::string> link;
  bool operator==(const Span&) const = default;
};

struct Item;
struct Heading {
  int level = 1;
  std::vector<Span> spans;
};
struct Paragraph {
  std::vector<Span> spans;
};
struct CodeBlock {
  std::string language;
  std::string code;
};
// A list item's task box: none, open or checked.
enum class Task { None, Open, Done };

struct List {
  bool ordered = false;
  unsigned start = 1;
  std::vector<std::vector<Item>> items;
  std::vector<Task> tasks;  // one per item
};
struct Quote {
  std::vector<Item> items;
};
struct Rule {};
// A table's rows of cells; the first `header_rows` rows are its head.
struct Table {
  std::vector<std::vector<std::vector<Span>>> rows;
  std::size_t header_rows = 0;
};

struct Item {
  std::variant<Heading, Paragraph, CodeBlock, List, Quote, Rule, Table> value;
};

// Parses CommonMark with tables, task lists and strikethrough; raw HTML is kept as plain
// text, never interpreted.
std::vector<Item> parse(std::string_view text);

// How the view draws the items. Headings and strong text take the text font in bold, emphasis
// in italics.
struct Settings {
  float text_size = 16;
  float heading_sizes[6] = {32, 28, 24, 20, 18, 16};
  float code_size = 14;
  float spacing = 12;
  Font text_font{};
  Font code_font{"Geist Mono", Weight::Normal};  // code blocks
  Font inline_code_font{"Geist Mono", Weight::Normal};
  rich_text::Highlight inline_code_highlight{Color{1, 1, 1, 0.08f}, Border{transparent, 0, 3}};
  Padding inline_code_padding{};
  std::optional<Color> inline_code_color;  // absent: the text's colour
  std::optional<Color> link_color;         // absent: the theme's primary colour
};

// The box of a task item, drawn in the theme's default checkbox style.
struct TaskMark {
  bool checked = false;
  float side = 14;
  Sizing size() const { return {Length::fixed(side), Length::fixed(side)}; }
  Node layout(Tree&, Renderer&, const Limits& limits) const { return Node(limits.resolve(size().width, size().height, {})); }
  void draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, Layout layout, Cursor,
            const Rectangle&) const;
};

// The spans of one block as styled rich-text spans.
std::vector<rich_text::Span> styled(const std::vector<Span>& spans, const Settings& settings, bool heading);

// The width of a list's marker column: room for the widest number of an ordered list.
float marker_width(const List& list, float text_size);

template <class Message>
Element<Message> view(const std::vector<Item>& items, const Settings& settings,
                      std::function<Message(std::string)> on_link);

namespace detail {

// A one-pixel line in one of the theme's table separators.
template <class Message>
Element<Message> separator(bool between_rows) {
  const Length one = Length::fixed(1);
  return Container<Message>(Space(between_rows ? Length::fill() : one, between_rows ? one : Length::fill()))
      .style([between_rows](const Theme& t) {
        container::Style s;
        if (t.defaults.table) {
          const table::Style table = t.defaults.table(t);
          s.background = between_rows ? table.row_separator : table.column_separator;
        }
        return s;
      });
}

// Cells share the width equally; the head's cells are bold.
template <class Message>
Element<Message> table(const Table& table, const Settings& settings, const std::function<Message(std::string)>& on_link) {
  Column<Message> column;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    if (r > 0) column.add(separator<Message>(true));
    // The cells set the row's height; the column lines lie over them in a second layer.
    Row<Message> cells, lines;
    for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
      if (c > 0) {
        cells.add(Space(Length::fixed(1), Length::shrink()));
        lines.add(separator<Message>(false));
      }
      cells.add(Container<Message>(RichText<Message>(styled(table.rows[r][c], settings, r < table.header_rows))
                                       .size(settings.text_size)
                                       .on_link(on_link)
                                       .link_color(settings.link_color))
                    .width(Length::fill())
                    .padding(4));
      lines.add(Space(Length::fill(), Length::fill()));
    }
    column.add(Stack<Message>(elements<Message>(std::move(cells).width(Length::fill()),
                                                std::move(lines).width(Length::fill()).height(Length::fill())))
                   .height(Length::shrink()));
  }
  return std::move(column).width(Length::fill());
}

template <class Message>
Element<Message> block(const Item& item, const Settings& settings, const std::function<Message(std::string)>& on_link) {
  return std::visit(
      [&](const auto& v) -> Element<Message> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Heading>) {
          const float size = settings.heading_sizes[std::clamp(v.level, 1, 6) - 1];
          return RichText<Message>(styled(v.spans, settings, true)).size(size).on_link(on_link).link_color(settings.link_color);
        } else if constexpr (std::is_same_v<T, Paragraph>) {
          return RichText<Message>(styled(v.spans, settings, false))
              .size(settings.text_size)
              .on_link(on_link)
              .link_color(settings.link_color);
        } else if constexpr (std::is_same_v<T, CodeBlock>) {
          std::string code = v.code;
          while (!code.empty() && code.back() == '\n') code.pop_back();
          return Container<Message>(Text(std::move(code)).font(settings.code_font).size(settings.code_size).wrapping(Wrapping::None))
              .width(Length::fill())
              .padding(8)
              .clip(true)
              .style([](const Theme& t) {
                container::Style s;
                s.background = Background{t.palette.surface};
                s.border.radius = 4;
                return s;
              });
        } else if constexpr (std::is_same_v<T, List>) {
          Column<Message> column;
          unsigned n = v.start;
          const float mark_width = marker_width(v, settings.text_size);
          for (const auto& entry : v.items) {
            const std::size_t i = std::size_t(&entry - v.items.data());
            const Task task = i < v.tasks.size() ? v.tasks[i] : Task::None;
            const std::string marker = v.ordered ? std::to_string(n++) + "." : "\xE2\x80\xA2";
            Element<Message> mark = task != Task::None
                                        ? Element<Message>(Container<Message>(TaskMark{task == Task::Done, settings.text_size})
                                                                .width(Length::fixed(mark_width)))
                                        : Element<Message>(Text(marker)
                                                               .size(settings.text_size)
                                                               .font(settings.text_font)
                                                               .width(Length::fixed(mark_width)));
            // The item's blocks, past the marker's column, set the entry's height however many
            // lines they wrap to; the marker lies over their first line.
            auto blocks = Container<Message>(view<Message>(entry, settings, on_link))
                              .width(Length::fill())
                              .padding(Padding{0, 0, 0, mark_width});
            column.add(Stack<Message>(elements<Message>(std::move(blocks), std::move(mark))));
          }
          return std::move(column).spacing(settings.spacing / 2);
        } else if constexpr (std::is_same_v<T, Quote>) {
          return Row<Message>(elements<Message>(gui::Rule::vertical(3), view<Message>(v.items, settings, on_link)))
              .spacing(settings.spacing);
        } else if constexpr (std::is_same_v<T, Table>) {
          return table<Message>(v, settings, on_link);
        } else {
          return gui::Rule::horizontal(1);
        }
      },
      item.value);
}

}  // namespace detail

template <class Message>
Element<Message> view(const std::vector<Item>& items, const Settings& settings,
                      std::function<Message(std::string)> on_link) {
  Column<Message> column;
  for (const auto& item : items) column.add(detail::block<Message>(item, settings, on_link));
  return std::move(column).spacing(settings.spacing).width(Length::fill());
}

}  // namespace gui::markdown
