#pragma once
// Holding a benchmark's figure to its target: a case over it fails, and since a failed case
// prints no counters of its own, its failure text names every counter.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace bench {

// The counters as "name=value" pairs, in name order.
inline std::string counters_text(const benchmark::State& state) {
  std::string text;
  for (const auto& [name, counter] : state.counters)
    text += fmt::format("{}{}={:.4g}", text.empty() ? "" : " ", name, counter.value);
  return text;
}

// Fails the case when the counter `name` is over `limit` (or, `at_least`, under it); `note`
// (the case's label, say) follows the counters.
inline void hold_to(benchmark::State& state, const std::string& name, double limit, bool at_least = false,
                    std::string_view note = {}) {
  const double value = state.counters[name].value;
  if (at_least ? value >= limit : value <= limit) return;
  state.SkipWithError(fmt::format("{} {:.3g} is {} its target of {:g}: {}{}{}", name, value,
                                  at_least ? "under" : "over", limit, counters_text(state),
                                  note.empty() ? "" : "; ", note)
                          .c_str());
}
inline void hold_at_most(benchmark::State& state, const std::string& name, double limit, std::string_view note = {}) {
  hold_to(state, name, limit, false, note);
}
inline void hold_at_least(benchmark::State& state, const std::string& name, double limit) {
  hold_to(state, name, limit, true);
}

}  // namespace bench
