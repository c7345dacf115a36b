/*
 * Builds the URLs of a static timing archive and downloads from them: the season of a year, and
 * the index, archive status and streams under a given path. Each download makes its URL, awaits
 * the matching call in http and passes the result through wrap, which puts an http error inside
 * the local Error. The rest converts Feeds between a JSON object keyed by topic name and a
 * container keyed by Topic, strict when reading and in a fixed order when writing.
 */
#include "data/f1/timing_static.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>

#include "data/environment.hpp"

namespace data::f1::timing_static {

namespace {

// Moves the value or the error across unchanged. A void reply has no value to move, so it needs a
// branch of its own, chosen at compile time.
template <class T>
base::expected<T, Error> wrap(base::expected<T, http::Error> reply) {
  if (!reply) return base::unexpected(Error{std::move(reply.error())});
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*reply);
  }
}

}  // namespace

// Fills `out` only after the whole object has been read; on failure `out` keeps what it held
// before.
bool deserialize_feeds(base::record::Value value, Feeds& out, base::record::Context& ctx) {
  using base::record::Codec;
  // Every value is read first, whatever its name, so one bad feed fails the whole index.
  std::map<std::string, FeedPaths, std::less<>> named;
  if (value.kind() != base::record::Value::Kind::object) return ctx.invalid_type(value, "a map");
  bool ok = value.each_member([&](std::size_t i, std::string_view key, base::record::Value member) {
    FeedPaths paths;
    if (!Codec<FeedPaths>::read(member, paths, ctx)) return ctx.within(i);
    // When a name occurs twice in the object, the later value replaces the earlier one.
    named.insert_or_assign(std::string(key), std::move(paths));
    return true;
  });
  if (!ok) return false;
  out.clear();
  for (auto& [name, paths] : named) {
    // Names that match no topic are dropped here, after their values have passed the check above.
    if (auto topic = race_state::Topic::from_name(name)) out.emplace(*topic, std::move(paths));
  }
  return true;
}

std::string Error::text() const { return "HTTP error: " + http.text(); }

base::debug::Value Error::debug_value() const { return base::debug::tuple("Http", {http}); }

std::string season_url(std::int32_t year) {
  return fmt::format("{}/{}/Index.json", environment::STATIC_URL(), year);
}

// No slash is put between the path and the file name, so `path` must end with one: "a/b/" gives
// "a/b/Index.json", while "a/b" would give "a/bIndex.json".
std::string index_url(std::string_view path) {
  return fmt::format("{}/{}Index.json", environment::STATIC_URL(), path);
}

std::string archive_status_url(std::string_view path) {
  return fmt::format("{}/{}ArchiveStatus.json", environment::STATIC_URL(), path);
}

// The two parts are joined as they stand, so the slash between them has to come from `path`, as in
// index_url.
std::string stream_url(std::string_view path, std::string_view stream_path) {
  return fmt::format("{}/{}{}", environment::STATIC_URL(), path, stream_path);
}

boost::asio::awaitable<base::expected<Season, Error>> season(std::int32_t year) {
  std::string url = season_url(year);
  auto reply = co_await http::get_json<Season>(std::move(url));
  co_return wrap(std::move(reply));
}

// The path is taken by value so that the coroutine frame owns it, whatever the caller does with
// its own string.
boost::asio::awaitable<base::expected<Index, Error>> index(std::string path) {
  std::string url = index_url(path);
  auto reply = co_await http::get_json<Index>(std::move(url));
  co_return wrap(std::move(reply));
}

boost::asio::awaitable<base::expected<std::string, Error>> stream(std::string path,
                                                                  std::string stream_path) {
  std::string url = stream_url(path, stream_path);
  auto reply = co_await http::get_text(std::move(url));
  co_return wrap(std::move(reply));
}

boost::asio::awaitable<base::expected<void, Error>> stream_lines(
    std::string path, std::string stream_path, std::function<void(std::string)> take, std::uint64_t max_body) {
  std::string url = stream_url(path, stream_path);
  auto read = co_await http::get_lines(std::move(url), std::move(take), max_body);
  co_return wrap(std::move(read));
}

boost::asio::awaitable<base::expected<ArchiveStatus, Error>> archive_status(std::string path) {
  std::string url = archive_status_url(path);
  auto reply = co_await http::get_json<ArchiveStatus>(std::move(url));
  co_return wrap(std::move(reply));
}

}  // namespace data::f1::timing_static

void base::record::Codec<data::f1::timing_static::Feeds>::write(
    const data::f1::timing_static::Feeds& feeds, std::string& out) {
  // Sorting by topic number makes the output independent of the order in which `feeds` iterates.
  // Only pointers to the paths are collected, which avoids copying them and is valid as long as
  // `feeds` is not changed during the write.
  std::vector<std::pair<data::race_state::Topic, const data::f1::timing_static::FeedPaths*>> sorted;
  for (const auto& [topic, paths] : feeds) sorted.emplace_back(topic, &paths);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first.number() < b.first.number(); });
  out += '{';
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i != 0) out += ',';
    detail::write_string(sorted[i].first.name(), out);
    out += ':';
    Codec<data::f1::timing_static::FeedPaths>::write(*sorted[i].second, out);
  }
  out += '}';
}
