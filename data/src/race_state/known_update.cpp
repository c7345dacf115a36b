#include "data/race_state/known_update.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "base/json.hpp"

namespace data::race_state {

namespace {

// A text that a frame's size cannot hold: far beyond any stream's or message's cap.
bool too_long(std::string_view text) { return text.size() > std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

FrameData::FrameData(std::shared_ptr<const std::string> block, std::string_view text) {
  if (too_long(text)) {
    // Read at once into the value; should it fail, the update is null.
    auto value = base::json::parse(text);
    *this = FrameData(value ? std::move(*value) : nlohmann::json());
    return;
  }
  padded_ = std::size_t(block->data() + block->size() - text.data()) >= text.size() + base::json::padding;
  data_ = std::shared_ptr<const void>(std::move(block), text.data());
  size_ = static_cast<std::uint32_t>(text.size());
  form_ = static_cast<std::uint32_t>(Form::Text);
}

FrameData::FrameData(std::shared_ptr<const std::string> block, std::string_view served, CompressedKind kind,
                     std::uint32_t entry) {
  if (too_long(served) || entry > max_entry) {
    // Inflated at once into the value; a sample the payload does not hold is null.
    const InflateText payload = inflate_text(served, kind);
    nlohmann::json value;
    if (entry < payload.entries.size()) {
      if (auto read = base::json::parse(payload.sample(payload.entries[entry]))) value = std::move(*read);
    }
    *this = FrameData(std::move(value));
    return;
  }
  data_ = std::shared_ptr<const void>(std::move(block), served.data());
  size_ = static_cast<std::uint32_t>(served.size());
  entry_ = entry;
  form_ = static_cast<std::uint32_t>(Form::Compressed);
  kind_ = static_cast<std::uint32_t>(kind);
}

const nlohmann::json* FrameData::held() const {
  static const nlohmann::json null;
  if (form() != Form::Value) return nullptr;
  return data_ ? static_cast<const nlohmann::json*>(data_.get()) : &null;
}

nlohmann::json FrameData::value() const {
  if (const nlohmann::json* value = held()) return *value;
  // The text was checked when it was read; should it fail all the same, the update is null.
  auto value = with_text([](std::string_view text, bool) { return base::json::parse(text); });
  return value ? std::move(*value) : nlohmann::json();
}

// The samples of one payload are read one after another, and in a replay the samples of
// the two kinds take turns, so each thread keeps the last payload inflated of each kind
// for the next sample. It holds no share of the block: a replay closed frees its blocks.
std::string_view FrameData::inflated() const {
  struct Last {
    std::weak_ptr<const void> served;
    const void* at = nullptr;
    std::uint32_t size = 0;
    InflateText payload;
  };
  thread_local std::array<Last, 2> last_of_kind;
  Last& last = last_of_kind[kind_];
  const bool same = last.at == data_.get() && last.size == size_ && !last.served.owner_before(data_) && !data_.owner_before(last.served);
  if (!same) {
    last.payload = inflate_text(text(), static_cast<CompressedKind>(kind_));
    last.payload.text.append(base::json::padding, ' ');
    last.served = data_;
    last.at = data_.get();
    last.size = size_;
  }
  if (entry_ >= last.payload.entries.size()) return {};
  return last.payload.sample(last.payload.entries[entry_]);
}

std::string debug_string(const KnownUpdate& frame) {
  return fmt::format("KnownUpdate {{ topic: {}, data: {}, timestamp: {} }}",
                     frame.topic.debug_name(),
                     frame.data.read([](const nlohmann::json& value) { return base::json::write(value); }),
                     base::time::debug_string(frame.timestamp));
}

}  // namespace data::race_state
