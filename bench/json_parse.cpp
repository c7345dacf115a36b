// Parsing real TimingData archive lines: nlohmann's parser, ours into nlohmann values,
// the record reader on a record shaped like the data, and copies of the finished values:
// the cost of building the values alone, which bounds any parse into nlohmann::json.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "program_heap.hpp"
#include "support/realdata.hpp"

namespace {

using base::record::field;
using base::record::Tag;

// Lists in full states, objects keyed by index in updates.
template <class T>
struct Indexed {
  // Keys are compared as text, so "10" sorts before "2": walking the map does not follow list
  // order once there are more than ten entries.
  std::map<std::string, T> items;
};

struct Segment {
  std::optional<std::int32_t> Status;
};
constexpr auto describe(Tag<Segment>) {
  return base::record::fields("Segment", field("Status", &Segment::Status));
}

struct Sector {
  std::optional<std::string> Value;
  std::optional<std::string> PreviousValue;
  std::optional<std::int32_t> Status;
  std::optional<bool> Stopped;
  std::optional<bool> OverallFastest;
  std::optional<bool> PersonalFastest;
  // Indexed, not a plain map, because this field may come as a list or as an object keyed by
  // index.
  std::optional<Indexed<Segment>> Segments;
};
constexpr auto describe(Tag<Sector>) {
  return base::record::fields(
      "Sector", field("Value", &Sector::Value), field("PreviousValue", &Sector::PreviousValue),
      field("Status", &Sector::Status), field("Stopped", &Sector::Stopped),
      field("OverallFastest", &Sector::OverallFastest),
      field("PersonalFastest", &Sector::PersonalFastest), field("Segments", &Sector::Segments));
}

struct LapTime {
  std::optional<std::string> Value;
  std::optional<std::int32_t> Lap;
  std::optional<std::int32_t> Status;
  std::optional<bool> OverallFastest;
  std::optional<bool> PersonalFastest;
};
constexpr auto describe(Tag<LapTime>) {
  return base::record::fields("LapTime", field("Value", &LapTime::Value),
                              field("Lap", &LapTime::Lap), field("Status", &LapTime::Status),
                              field("OverallFastest", &LapTime::OverallFastest),
                              field("PersonalFastest", &LapTime::PersonalFastest));
}

// One member has the struct's own name, which C++ allows only while the struct declares no
// constructor, so keep this a plain aggregate.
struct Line {
  std::optional<std::string> TimeDiffToFastest;
  std::optional<std::string> TimeDiffToPositionAhead;
  std::optional<std::int32_t> Line;
  std::optional<std::string> Position;
  std::optional<bool> ShowPosition;
  std::optional<std::string> RacingNumber;
  std::optional<bool> Retired;
  std::optional<bool> InPit;
  std::optional<bool> PitOut;
  std::optional<bool> Stopped;
  std::optional<std::int32_t> Status;
  std::optional<Indexed<Sector>> Sectors;
  std::optional<std::map<std::string, LapTime>> Speeds;
  std::optional<LapTime> BestLapTime;
  std::optional<LapTime> LastLapTime;
  std::optional<std::int32_t> NumberOfLaps;
  std::optional<std::int32_t> NumberOfPitStops;
};
constexpr auto describe(Tag<Line>) {
  using L = Line;
  return base::record::fields(
      "Line", field("TimeDiffToFastest", &L::TimeDiffToFastest),
      field("TimeDiffToPositionAhead", &L::TimeDiffToPositionAhead), field("Line", &L::Line),
      field("Position", &L::Position), field("ShowPosition", &L::ShowPosition),
      field("RacingNumber", &L::RacingNumber), field("Retired", &L::Retired),
      field("InPit", &L::InPit), field("PitOut", &L::PitOut), field("Stopped", &L::Stopped),
      field("Status", &L::Status), field("Sectors", &L::Sectors), field("Speeds", &L::Speeds),
      field("BestLapTime", &L::BestLapTime), field("LastLapTime", &L::LastLapTime),
      field("NumberOfLaps", &L::NumberOfLaps), field("NumberOfPitStops", &L::NumberOfPitStops));
}

struct TimingData {
  std::optional<std::map<std::string, Line>> Lines;
  std::optional<bool> Withheld;
};
constexpr auto describe(Tag<TimingData>) {
  return base::record::fields("TimingData", field("Lines", &TimingData::Lines),
                              field("Withheld", &TimingData::Withheld));
}

// The JSON parts of the archive lines (`HH:MM:SS.mmm` + JSON, CRLF, BOM first).
const std::vector<std::string>& lines() {
  // Built on the first call and shared by the benchmarks afterwards. Being local, it is filled
  // after main has applied the heap settings, and callers reach it before their timed loop, so
  // file reading is not measured.
  static const std::vector<std::string> all = [] {
    // Binary mode keeps the bytes as stored. If the file cannot be opened, the text stays empty
    // and so does the result, which run() reports.
    std::ifstream in(test_support::realdata("fastf1-test-data/static/2024/2024-07-07_British_Grand_Prix/"
                                            "2024-07-05_Practice_1/TimingData.jsonStream"),
                     std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // This must come before the lines are cut: with the three mark bytes still there, a first line
    // starting 00:00:01.234 would keep "234" in front of its JSON.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The time prefix is 12 characters, so 00:00:01.234{"Lines":{}} yields {"Lines":{}}. Lines
      // with nothing after the time are dropped, so no entry is empty.
      if (line.size() > 12) out.push_back(line.substr(12));
    }
    return out;
  }();
  return all;
}

// One iteration is a pass over the whole archive, calling `parse` once per line in order. `parse`
// returns false to abandon the benchmark.
template <class Parse>
void run(benchmark::State& state, Parse parse) {
  const auto& input = lines();
  // This also protects copy_values, whose callback takes a remainder by the number of lines and so
  // must not run when there are none.
  if (input.empty()) {
    state.SkipWithError("no archive lines found");
    return;
  }
  std::int64_t bytes = 0;
  for (const auto& line : input) bytes += static_cast<std::int64_t>(line.size());
  for (auto _ : state) {
    for (const auto& line : input) {
      if (!parse(line)) {
        state.SkipWithError("a line failed to parse");
        return;
      }
    }
  }
  // Totals cover all passes: three iterations over lines of 100 and 50 bytes count 450 bytes and 6
  // items. The time prefixes are not included.
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void nlohmann_parse(benchmark::State& state) {
  // The value is destroyed when the callback returns, so the measured time includes freeing it as
  // well as building it.
  run(state, [](const std::string& line) {
    auto v = nlohmann::json::parse(line);
    benchmark::DoNotOptimize(v);
    return !v.is_discarded();
  });
}

void our_parse(benchmark::State& state) {
  run(state, [](const std::string& line) {
    auto v = base::json::parse(line);
    benchmark::DoNotOptimize(v);
    return v.has_value();
  });
}

// Fills the structs above directly from the text, with no nlohmann value in this function.
void record_read(benchmark::State& state) {
  run(state, [](const std::string& line) {
    auto v = base::record::read<TimingData>(line);
    benchmark::DoNotOptimize(v);
    return v.has_value();
  });
}

}  // namespace

// Stands outside the unnamed namespace because a specialization must be declared in a scope that
// encloses base::record.
template <class T>
struct base::record::Codec<Indexed<T>> {
  static bool read(Value v, Indexed<T>& out, Context& ctx) {
    // Anything but an array goes to the map codec, which decides whether it is acceptable.
    if (v.kind() != Value::Kind::array) return Codec<std::map<std::string, T>>::read(v, out.items, ctx);
    // Entries left from an earlier read would otherwise survive when the new list is shorter.
    out.items.clear();
    return v.each_element([&](std::size_t i, Value element) {
      // Indexing creates the entry and the element is read in place, so a two-element list gives
      // keys "0" and "1". The context is told the index only when an element's read fails.
      return Codec<T>::read(element, out.items[std::to_string(i)], ctx) || ctx.within(i);
    });
  }
  // The original form is not remembered: a value read from a list is written through the map
  // codec, just like one read from an object.
  static void write(const Indexed<T>& in, std::string& out) {
    Codec<std::map<std::string, T>>::write(in.items, out);
  }
};

void copy_values(benchmark::State& state) {
  // Parsed once, before run() starts timing, so that only copying and freeing are measured.
  static const std::vector<nlohmann::json> values = [] {
    std::vector<nlohmann::json> out;
    for (const auto& line : lines()) out.push_back(nlohmann::json::parse(line));
    return out;
  }();
  // Moves in step with run(): there is one value per line in the same order, so with three lines
  // it goes 0, 1, 2, 0 and each pass starts at the first value again.
  std::size_t next = 0;
  run(state, [&](const std::string&) {
    nlohmann::json copy = values[next];
    next = (next + 1) % values.size();
    benchmark::DoNotOptimize(copy);
    return true;
  });
}

BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(our_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(record_read)->Unit(benchmark::kMillisecond);
BENCHMARK(copy_values)->Unit(benchmark::kMillisecond);

// Replaces the library's stock main so that the heap is configured before any benchmark runs; if
// the settings are refused, the process exits with 1 and measures nothing.
int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
