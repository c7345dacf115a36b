// Memory after 1,000 distinct 1000 x 1000 pictures (4 MB of pixels each) are decoded from PNG,
// shown in a window-sized view, drawn and dropped one after the other: resident memory stays
// near what it was after the first ten, since no renderer or tree keeps the pixels.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "gui/harness.hpp"
#include "resident.hpp"
#include "gui/widget/image.hpp"
#include "gui/widget/space.hpp"

namespace {

using namespace gui;
using M = int;

// PNG bytes of a 1000 x 1000 picture in colour `i`, with a gradient so it does not pack away.
std::vector<std::uint8_t> encoded(int i) {
  raster::Renderer renderer({1000, 1000});
  renderer.clear(black);
  renderer.fill_quad({{0, 0, 1000, 1000}}, Background{Gradient{0.3f * float(i), {{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, float(i) / 8, 1}}}}});
  return renderer.png();
}

void ShowAndDropDistinctPictures(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> sources;
  for (int i = 0; i < 8; ++i) sources.push_back(encoded(i));
  Harness<M> harness({1024, 668});
  // Each call decodes a new picture with its own id and pixels, shows it and draws it.
  const auto show = [&](int i) {
    auto picture = Image::from_bytes(sources[std::size_t(i) % sources.size()]);
    if (!picture) return false;
    harness.show(image(std::move(*picture)).width(Length::fill()).height(Length::fill()).content_fit(ContentFit::Cover));
    harness.draw();
    return true;
  };
  const auto clear = [&] {
    harness.show(Space(Length::fill(), Length::fill()));
    harness.draw();
  };
  double baseline = 0, after = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i)
      if (!show(i)) state.SkipWithError("a test picture does not decode");
    clear();
    baseline = resident_mib();
    for (int i = 0; i < 1000; ++i) show(i);
    clear();
    after = resident_mib();
  }
  state.counters["rss_baseline_mib"] = baseline;
  state.counters["rss_after_mib"] = after;
  state.counters["growth_mib"] = after - baseline;
  state.counters["after_over_baseline"] = after / baseline;
  // Ten pictures' worth of growth would mean pixels are kept somewhere.
  if (after - baseline > 40) state.SkipWithError("resident memory grew by more than 40 MiB");
}
BENCHMARK(ShowAndDropDistinctPictures)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
