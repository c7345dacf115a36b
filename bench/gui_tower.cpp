// A frame of a timing tower (22 rows of 12 text cells on coloured quads) at 1024x668:
// view built, laid out and drawn through the harness, rebuilt in full or with a few cells changed.

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "gui/harness.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"

#include "../tests/gui/fonts.hpp"

namespace {

using namespace gui;
using M = int;

constexpr int rows = 22;
constexpr int columns = 12;
using Cells = std::array<std::array<std::string, columns>, rows>;

Cells starting_grid() {
  Cells cells;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      cells[r][c] = c == 0 ? std::to_string(r + 1) : c == 1 ? "DRV" + std::to_string(r) : "1:3" + std::to_string(c) + ".4" + std::to_string(r % 10) + "1";
  return cells;
}

Element<M> tower(const Cells& cells) {
  Column<M> column;
  for (int r = 0; r < rows; ++r) {
    Row<M> row;
    for (int c = 0; c < columns; ++c) {
      const Color shade = (r + c) % 3 == 0 ? Color::rgb8(0x2A, 0x2A, 0x33) : Color::rgb8(0x1E, 0x1E, 0x1E);
      row.add(Element<M>(Container<M>(Element<M>(Text(cells[r][c]).size(13)))
                             .width(Length::fill())
                             .height(Length::fill())
                             .padding(Padding(4))
                             .style([shade](const Theme&) {
                               container::Style s;
                               s.background = shade;
                               return s;
                             })));
    }
    column.add(Element<M>(std::move(row).spacing(2).height(Length::fill())));
  }
  return Element<M>(std::move(column).spacing(2).width(Length::fill()).height(Length::fill()));
}

void FullRebuild(benchmark::State& state) {
  gui_test::load_fonts();
  Harness<M> harness({1024, 668});
  const Cells cells = starting_grid();
  for (auto _ : state) {
    harness.show(tower(cells));
    harness.draw();
  }
}
BENCHMARK(FullRebuild)->Unit(benchmark::kMillisecond);

// Timing updates touch a handful of cells per frame; the rest of the tower is unchanged.
void FewCellsChange(benchmark::State& state) {
  gui_test::load_fonts();
  Harness<M> harness({1024, 668});
  Cells cells = starting_grid();
  harness.show(tower(cells));
  int frame = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const int r = (frame * 7 + k * 5) % rows;
      cells[r][4 + k] = "1:3" + std::to_string(frame % 10) + "." + std::to_string(100 + frame % 900);
    }
    ++frame;
    harness.show(tower(cells));
    harness.draw();
  }
}
BENCHMARK(FewCellsChange)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
