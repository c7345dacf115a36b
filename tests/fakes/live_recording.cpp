/*
 * Reads a recording of one JSON object per line into records and turns these into hub steps. The
 * reader keeps both the original time text and its value in milliseconds: play spaces the messages
 * by the milliseconds, while as_recorded passes the text on as the stamp. Nothing is sent here;
 * the steps take effect when a hub runs them.
 */
#include "fakes/live_recording.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

namespace fakes {

std::vector<Recorded> read_live_recording(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<Recorded> out;
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a broken or blank line parses to a discarded value, which is no object
    // and is skipped.
    auto record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object()) continue;
    std::string time = record["DateTime"].get<std::string>();
    std::tm tm{};
    int fraction_at = 0;
    if (std::sscanf(time.c_str(), "%d-%d-%dT%d:%d:%d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &fraction_at) != 6)
      continue;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm takes the fields as UTC, whatever the local zone.
    std::int64_t ms = std::int64_t(timegm(&tm)) * 1000;
    if (std::size_t(fraction_at) < time.size() && time[std::size_t(fraction_at)] == '.') {
      // Digits past the third are ignored: ".5" adds 500 and ".1234567" adds 123.
      int scale = 100;
      for (std::size_t i = std::size_t(fraction_at) + 1; i < time.size() && std::isdigit(time[i]) && scale; ++i, scale /= 10)
        ms += (time[i] - '0') * scale;
    }
    out.push_back({record["Type"].get<std::string>(), std::move(record["Json"]), ms, std::move(time)});
  }
  return out;
}

std::vector<HubStep> play(std::span<const Recorded> records, double speed) {
  std::vector<HubStep> steps;
  std::int64_t previous = records.empty() ? 0 : records.front().ms;
  for (const Recorded& r : records) {
    // At speed 10 a gap of 3000 ms becomes 300; equal or backward times add no wait.
    if (const auto gap = std::chrono::milliseconds(std::int64_t(double(r.ms - previous) / speed)); gap.count() > 0)
      steps.push_back(hub::wait(gap));
    previous = r.ms;
    steps.push_back(hub::feed_now(r.topic, r.data.dump()));
  }
  return steps;
}

std::vector<HubStep> as_recorded(std::span<const Recorded> records) {
  std::vector<HubStep> steps;
  steps.reserve(records.size());
  for (const Recorded& r : records) steps.push_back(hub::send(hub::feed(r.topic, r.data.dump(), r.time)));
  return steps;
}

nlohmann::json read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return nlohmann::json::parse(text);
}

}  // namespace fakes
