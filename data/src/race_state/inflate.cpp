#include "data/race_state/inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/setting.hpp"
#include "base/text.hpp"

namespace data::race_state {

namespace {

constexpr std::string_view decompress_failed = "Failed to decompress timing frame";
constexpr std::string_view parse_failed = "Failed to parse decompressed timing payload";
constexpr std::string_view root_missing = "Timing payload is missing expected root entries";
constexpr std::int64_t default_max_inflated = 64 * 1024 * 1024;

struct Layout {
  const char* root;
  const char* time;
  const char* data;
};

Layout layout(CompressedKind kind) {
  return kind == CompressedKind::CarData ? Layout{"Entries", "Utc", "Cars"}
                                         : Layout{"Position", "Timestamp", "Entries"};
}

// Raw deflate (no header, no checksum) to the end of the stream; none when the stream is
// corrupt, truncated or inflates past `limit` bytes.
std::optional<std::string> inflate_raw(std::string_view compressed, std::size_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) {
    return std::nullopt;
  }
  std::string out;
  std::array<char, 16384> chunk;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = chunk.size() - stream.avail_out;
    if (out.size() + produced > limit) {
      status = Z_MEM_ERROR;
      break;
    }
    out.append(chunk.data(), produced);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) {
    return std::nullopt;
  }
  return out;
}

InflateOutcome failed(std::string_view message) {
  return InflateOutcome{InflateOutcome::Kind::Failed, {}, std::string(message)};
}

}  // namespace

std::optional<CompressedKind> compressed_kind(Topic topic) {
  switch (topic) {
    case Topic::CarData:
      return CompressedKind::CarData;
    case Topic::Position:
      return CompressedKind::Position;
    default:
      return std::nullopt;
  }
}

std::size_t max_inflated_bytes() {
  const std::int64_t value = base::setting::integer("inflate_max_bytes", default_max_inflated);
  return value > 0 ? static_cast<std::size_t>(value) : 0;
}

InflateOutcome inflate_frames(const nlohmann::json& payload, CompressedKind kind) {
  if (!payload.is_string()) {
    return failed(decompress_failed);
  }
  auto compressed = base::text::base64_decode(payload.get_ref<const std::string&>());
  if (!compressed) {
    return failed(decompress_failed);
  }
  auto text = inflate_raw(*compressed, max_inflated_bytes());
  if (!text || !base::text::is_utf8(*text)) {
    return failed(decompress_failed);
  }
  auto document = base::json::parse(*text);
  if (!document) {
    return failed(parse_failed);
  }
  const Layout keys = layout(kind);
  if (!document->is_object()) {
    return failed(root_missing);
  }
  const auto root = document->find(keys.root);
  if (root == document->end() || !root->is_array()) {
    return failed(root_missing);
  }

  InflateOutcome outcome;
  std::size_t dropped = 0;
  for (auto& item : root->get_ref<nlohmann::json::array_t&>()) {
    if (!item.is_object()) {
      ++dropped;
      continue;
    }
    std::optional<base::time::UtcDateTime> time;
    if (auto t = item.find(keys.time); t != item.end() && t->is_string()) {
      if (auto parsed = base::time::parse_rfc3339(t->get_ref<const std::string&>())) {
        time = *parsed;
      }
    }
    const auto data = item.find(keys.data);
    if (!time || data == item.end()) {
      ++dropped;
      continue;
    }
    // The document is ours alone, so the sample moves out instead of being copied.
    outcome.entries.push_back(InflateEntry{std::move(*data), *time});
  }
  std::stable_sort(outcome.entries.begin(), outcome.entries.end(),
                   [](const InflateEntry& a, const InflateEntry& b) { return a.time < b.time; });
  if (dropped > 0) {
    outcome.kind = InflateOutcome::Kind::Partial;
    outcome.message = fmt::format("Dropped {} malformed timing entries", dropped);
  }
  return outcome;
}

}  // namespace data::race_state
