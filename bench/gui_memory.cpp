// Resident memory of the toolkit over long runs: 10,000 frames of the dashboard's main window
// (three tower cells changing per frame) and of a track-map window (cars moving, layers
// cached), drawn as the runtime draws them; and 1,000 distinct 1000 x 1000 pictures, each
// shown, drawn and dropped. The resident size after the first 1,000 frames (or 100
// pictures) is the baseline; the growth after the rest must stay within a small bound.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "gui_frames.hpp"
#include "gui/harness.hpp"
#include "gui/widget/image.hpp"
#include "gui/widget/space.hpp"
#include "src/theme.hpp"

namespace {

using namespace gui;
using M = int;

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void TenThousandFrames(benchmark::State& state) {
  corvane::bench::load_fonts();
  for (auto _ : state) {
    corvane::bench::Tower tower;
    double time = 0;
    Harness<M> main({1280, 800}, corvane::theme::app_theme());
    Harness<M> map({800, 700}, corvane::theme::app_theme());
    map.show(Canvas<M, corvane::bench::TrackMap<M>>(corvane::bench::TrackMap<M>{&time}));
    double baseline = 0;
    for (int frame = 1; frame <= 10'000; ++frame) {
      tower.change_three_cells();
      main.show(corvane::bench::dashboard<M>(tower));
      main.draw();
      time += 1.0 / 60 / 90;
      map.frame(Clock::now());
      map.draw();
      if (frame == 1'000) baseline = resident_mib();
    }
    const double end = resident_mib();
    state.counters["rss_after_1000_mib"] = baseline;
    state.counters["rss_after_10000_mib"] = end;
    state.counters["growth_mib"] = end - baseline;
  }
}
BENCHMARK(TenThousandFrames)->Iterations(1)->Unit(benchmark::kSecond);

void ThousandPictures(benchmark::State& state) {
  for (auto _ : state) {
    Harness<M> window({800, 600});
    double baseline = 0;
    for (int k = 1; k <= 1'000; ++k) {
      std::vector<std::uint8_t> rgba(std::size_t(1000) * 1000 * 4, std::uint8_t(k));
      auto picture = Image::from_rgba(1000, 1000, std::move(rgba));
      if (!picture) {
        state.SkipWithError("picture not made");
        return;
      }
      window.show(ImageView(std::move(*picture)).width(Length::fill()).height(Length::fill()));
      window.draw();
      if (k == 100) baseline = resident_mib();
    }
    window.show(Space(Length::fill(), Length::fill()));
    window.draw();
    const double end = resident_mib();
    state.counters["rss_after_100_mib"] = baseline;
    state.counters["rss_after_1000_mib"] = end;
    state.counters["growth_mib"] = end - baseline;
  }
}
BENCHMARK(ThousandPictures)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
