#include "data/race_state/inflate.hpp"

#include <simdjson.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/json_dom.hpp"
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

namespace {

namespace dom = simdjson::dom;

// A thread keeps its parser while the parser's buffers fit payloads up to this size.
constexpr std::size_t kept_capacity = 1024 * 1024;

thread_local std::unique_ptr<dom::parser> thread_parser;

// The last member `key` of `object`, as base::json::parse keeps a key given twice.
std::optional<dom::element> last_member(dom::object object, std::string_view key) {
  std::optional<dom::element> found;
  for (dom::key_value_pair member : object) {
    if (member.key == key) found = member.value;
  }
  return found;
}

// How a payload's decoding ended: the kind, and the message of a failure or of dropped items.
struct Decoded {
  InflateOutcome::Kind kind = InflateOutcome::Kind::Complete;
  std::string message;
};

Decoded decode_failed(std::string_view message) { return {InflateOutcome::Kind::Failed, std::string(message)}; }

// Decodes one compressed payload and hands each well-formed item's data with its time to
// `take`, in item order, while the parsed document lives; `take` returns false to fail the
// payload as unreadable.
template <class Take>
Decoded decode(std::string_view served, CompressedKind kind, Take&& take) {
  auto compressed = base::text::base64_decode(served);
  if (!compressed) {
    return decode_failed(decompress_failed);
  }
  auto text = inflate_raw(*compressed, max_inflated_bytes());
  if (!text || !base::text::is_utf8(*text)) {
    return decode_failed(decompress_failed);
  }
  if (!thread_parser) {
    thread_parser = std::make_unique<dom::parser>();
    // Arrays and objects nest at most base::json::max_level deep, as base::json::parse reads.
    if (thread_parser->allocate(64 * 1024, base::json::max_level + 1) != simdjson::SUCCESS) {
      thread_parser.reset();
      return decode_failed(parse_failed);
    }
  }
  struct Release {
    ~Release() {
      if (thread_parser && thread_parser->capacity() > kept_capacity) thread_parser.reset();
    }
  } release;
  dom::element document;
  if (thread_parser->parse(*text).get(document) != simdjson::SUCCESS) {
    return decode_failed(parse_failed);
  }
  const Layout keys = layout(kind);
  dom::object object;
  if (document.get(object) != simdjson::SUCCESS) {
    return decode_failed(root_missing);
  }
  const auto root = last_member(object, keys.root);
  if (!root || !root->is_array()) {
    return decode_failed(root_missing);
  }

  std::size_t dropped = 0;
  for (dom::element item : dom::array(*root)) {
    if (!item.is_object()) {
      ++dropped;
      continue;
    }
    std::optional<base::time::UtcDateTime> time;
    if (auto t = last_member(dom::object(item), keys.time); t && t->is_string()) {
      if (auto parsed = base::time::parse_rfc3339(std::string_view(*t))) {
        time = *parsed;
      }
    }
    const auto data = last_member(dom::object(item), keys.data);
    if (!time || !data) {
      ++dropped;
      continue;
    }
    if (!take(*data, *time)) return decode_failed(parse_failed);
  }
  if (dropped > 0) {
    return {InflateOutcome::Kind::Partial, fmt::format("Dropped {} malformed timing entries", dropped)};
  }
  return {};
}

// Gives `outcome` how its decoding ended: a failed one holds no samples, the others hold
// theirs sorted by time, equal times staying in item order.
template <class Outcome>
Outcome finish(Outcome outcome, Decoded decoded) {
  if (decoded.kind == InflateOutcome::Kind::Failed) {
    outcome = Outcome{};
  } else {
    std::stable_sort(outcome.entries.begin(), outcome.entries.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
  }
  outcome.kind = decoded.kind;
  outcome.message = std::move(decoded.message);
  return outcome;
}

}  // namespace

InflateText inflate_text(std::string_view served, CompressedKind kind) {
  InflateText outcome;
  Decoded decoded = decode(served, kind, [&](dom::element data, base::time::UtcDateTime time) {
    const std::size_t at = outcome.text.size();
    outcome.text += simdjson::minify(data);
    outcome.entries.push_back(InflateText::Entry{at, outcome.text.size() - at, time});
    return true;
  });
  return finish(std::move(outcome), std::move(decoded));
}

InflateTimes inflate_times(const nlohmann::json& payload, CompressedKind kind) {
  if (!payload.is_string()) return finish(InflateTimes{}, decode_failed(decompress_failed));
  return inflate_times(std::string_view(payload.get_ref<const std::string&>()), kind);
}

InflateTimes inflate_times(std::string_view served, CompressedKind kind) {
  InflateTimes outcome;
  Decoded decoded = decode(served, kind, [&](dom::element, base::time::UtcDateTime time) {
    outcome.entries.push_back(InflateTimes::Entry{time});
    return true;
  });
  return finish(std::move(outcome), std::move(decoded));
}

InflateOutcome inflate_frames(const nlohmann::json& payload, CompressedKind kind) {
  if (!payload.is_string()) return finish(InflateOutcome{}, decode_failed(decompress_failed));
  InflateOutcome outcome;
  // Each sample's value is built from the parsed document, as base::json::parse builds it.
  Decoded decoded = decode(payload.get_ref<const std::string&>(), kind, [&](dom::element data, base::time::UtcDateTime time) {
    auto value = base::json::to_json(data, base::json::max_level);
    if (!value) return false;
    outcome.entries.push_back(InflateEntry{std::move(*value), time});
    return true;
  });
  return finish(std::move(outcome), std::move(decoded));
}

}  // namespace data::race_state
