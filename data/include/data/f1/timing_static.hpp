#pragma once
// The live-timing service's static archive: season and session indexes, archive states and
// stream files, read with one GET each through the shared JSON client.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/debug.hpp"
#include "base/expected.hpp"
#include "base/record.hpp"
#include "data/f1/http.hpp"
#include "data/race_state/topic.hpp"

namespace data::f1::timing_static {

// Records keep the archive's wire names as their member names.
struct Country {
  std::uint16_t Key = 0;
  std::string Code;
  std::string Name;
};

struct Circuit {
  std::uint16_t Key = 0;
  std::string ShortName;
};

// One session of a meeting; `Path` is its folder below the archive base, ending in "/".
// The archive also lists placeholder entries with the `Key` -1 and no `Name`, and a few
// sessions without `EndDate`; absent texts read as empty.
struct Session {
  std::int32_t Key = 0;
  std::string Type;
  std::optional<std::int8_t> Number;
  std::string Name;
  std::string StartDate;  // local time at the circuit, "%Y-%m-%dT%H:%M:%S", unchecked
  std::string EndDate;
  std::string GmtOffset;  // "[+-]HH:MM[:SS]", unchecked
  std::optional<std::string> Path;
};

struct Meeting {
  std::vector<timing_static::Session> Sessions;
  std::uint16_t Key = 0;
  std::string Code;
  std::uint8_t Number = 0;
  std::string Location;
  std::string OfficialName;
  std::string Name;
  timing_static::Country Country;
  timing_static::Circuit Circuit;
};

// The season index of one year.
struct Season {
  std::int32_t Year = 0;
  std::vector<Meeting> Meetings;
};

// One feed of a session index; `StreamPath` is relative to the session's `Path`.
struct FeedPaths {
  std::string StreamPath;
};

using Feeds = std::unordered_map<race_state::Topic, FeedPaths>;

// The session index: the stream file of every known topic the session recorded.
struct Index {
  timing_static::Feeds Feeds;
};

enum class ArchiveState { Generating, Complete };

struct ArchiveStatus {
  ArchiveState Status = ArchiveState::Generating;
};

constexpr auto describe(base::record::Tag<Country>) {
  using base::record::field;
  return base::record::fields("Country", field("Key", &Country::Key), field("Code", &Country::Code),
                              field("Name", &Country::Name));
}

constexpr auto describe(base::record::Tag<Circuit>) {
  using base::record::field;
  return base::record::fields("Circuit", field("Key", &Circuit::Key),
                              field("ShortName", &Circuit::ShortName));
}

constexpr auto describe(base::record::Tag<Session>) {
  using base::record::field;
  return base::record::fields(
      "Session", field("Key", &Session::Key), field("Type", &Session::Type),
      field("Number", &Session::Number), field("Name", &Session::Name, base::record::defaulted),
      field("StartDate", &Session::StartDate),
      field("EndDate", &Session::EndDate, base::record::defaulted),
      field("GmtOffset", &Session::GmtOffset), field("Path", &Session::Path));
}

constexpr auto describe(base::record::Tag<Meeting>) {
  using base::record::field;
  return base::record::fields(
      "Meeting", field("Sessions", &Meeting::Sessions), field("Key", &Meeting::Key),
      field("Code", &Meeting::Code), field("Number", &Meeting::Number),
      field("Location", &Meeting::Location), field("OfficialName", &Meeting::OfficialName),
      field("Name", &Meeting::Name), field("Country", &Meeting::Country),
      field("Circuit", &Meeting::Circuit));
}

constexpr auto describe(base::record::Tag<Season>) {
  using base::record::field;
  return base::record::fields("Season", field("Year", &Season::Year),
                              field("Meetings", &Season::Meetings));
}

constexpr auto describe(base::record::Tag<FeedPaths>) {
  return base::record::fields("FeedPaths",
                              base::record::field("StreamPath", &FeedPaths::StreamPath));
}

constexpr auto describe(base::record::Tag<Index>) {
  return base::record::fields("Index", base::record::field("Feeds", &Index::Feeds));
}

constexpr auto describe(base::record::Tag<ArchiveState>) {
  using base::record::variant;
  return base::record::enumeration("ArchiveState", variant("Generating", ArchiveState::Generating),
                                   variant("Complete", ArchiveState::Complete));
}

constexpr auto describe(base::record::Tag<ArchiveStatus>) {
  return base::record::fields("ArchiveStatus",
                              base::record::field("Status", &ArchiveStatus::Status));
}

// Reads `Feeds`: an object of `FeedPaths` by topic wire name. Every value must read, a name
// given twice keeps the later value, and names that are no topic are left out.
bool deserialize_feeds(base::record::Value value, Feeds& out, base::record::Context& ctx);

// Why an archive request failed: the shared request's error.
struct Error {
  http::Error http;

  // "HTTP error: {}" around the inner error's text.
  std::string text() const;
  // Http(Request { url: "...", message: "..." }).
  base::debug::Value debug_value() const;

  bool operator==(const Error&) const = default;
};

// Addresses below the archive base; a `Path` is used as given, so it must end in "/".
std::string season_url(std::int32_t year);
std::string index_url(std::string_view path);
std::string archive_status_url(std::string_view path);
std::string stream_url(std::string_view path, std::string_view stream_path);

boost::asio::awaitable<base::expected<Season, Error>> season(std::int32_t year);
boost::asio::awaitable<base::expected<Index, Error>> index(std::string path);
// The stream file's text whole, leading byte-order marks removed.
boost::asio::awaitable<base::expected<std::string, Error>> stream(std::string path,
                                                                  std::string stream_path);
// The same text handed to `take` as it arrives, a run of whole lines at a time, under the
// reader's own cap of `max_body` bytes.
boost::asio::awaitable<base::expected<void, Error>> stream_lines(
    std::string path, std::string stream_path, std::function<void(std::string)> take, std::uint64_t max_body);
boost::asio::awaitable<base::expected<ArchiveStatus, Error>> archive_status(std::string path);

}  // namespace data::f1::timing_static

template <>
struct base::record::Codec<data::f1::timing_static::Feeds> {
  static bool read(Value value, data::f1::timing_static::Feeds& out, Context& ctx) {
    return data::f1::timing_static::deserialize_feeds(value, out, ctx);
  }
  // Written by wire name, in topic order.
  static void write(const data::f1::timing_static::Feeds& feeds, std::string& out);
};
