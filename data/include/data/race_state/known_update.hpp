#pragma once
// The frame: one timestamped update of one topic, and the order every frame list keeps.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/time.hpp"
#include "data/race_state/inflate.hpp"
#include "data/race_state/topic.hpp"

namespace data::race_state {

// A frame's update: a JSON value, or the compact text of the value in a block that the
// frames of one update or stream run share, read into a value only when the frame is
// applied; or one sample of a compressed payload kept as served, inflated when it is read.
// Small, as a replay holds hundreds of thousands: one shared pointer and two words. Copies
// share what they hold, which nothing changes.
class FrameData {
 public:
  FrameData() = default;
  template <class Value>
    requires(!std::same_as<std::remove_cvref_t<Value>, FrameData> &&
             std::constructible_from<nlohmann::json, Value &&>)
  FrameData(Value&& value) : data_(std::make_shared<const nlohmann::json>(std::forward<Value>(value))) {}
  // `text` lies within `block` and is JSON that `base::json::parse` reads.
  FrameData(std::shared_ptr<const std::string> block, std::string_view text);
  // Sample `entry`, counted in the order `inflate_text` gives them, of the compressed payload
  // whose base64 text `served` lies within `block`.
  FrameData(std::shared_ptr<const std::string> block, std::string_view served, CompressedKind kind,
            std::uint32_t entry);

  // The update as a JSON value.
  nlohmann::json value() const;
  // The value when it is held as one, else null.
  const nlohmann::json* held() const;
  // The text when it is held as text, else empty; a compressed sample's served text.
  std::string_view text() const {
    return form() == Form::Value ? std::string_view() : std::string_view(static_cast<const char*>(data_.get()), size_);
  }
  // Whether the text is followed in its block by `base::json::padding` bytes, so that it
  // can be read where it lies.
  bool padded() const { return padded_ != 0; }
  bool compressed() const { return form() == Form::Compressed; }

  // Calls `use` with the update's compact text and whether it is padded: the text held, or a
  // compressed sample inflated (empty when it no longer inflates). Not for a held value.
  template <class Use>
  decltype(auto) with_text(Use&& use) const {
    if (!compressed()) return use(text(), padded());
    const std::string_view sample = inflated();
    return use(sample, !sample.empty());
  }

  // Calls `use` with the value: the held one, or the text read into a temporary.
  template <class Use>
  decltype(auto) read(Use&& use) const {
    if (const nlohmann::json* value = held()) return use(*value);
    return use(value());
  }

  bool operator==(const FrameData& other) const { return value() == other.value(); }

 private:
  enum class Form : std::uint8_t { Value, Text, Compressed };
  // The largest sample number a frame holds; a payload has far fewer samples than it takes
  // bytes of its 64 MiB cap.
  static constexpr std::uint32_t max_entry = (1u << 27) - 1;

  Form form() const { return static_cast<Form>(form_); }

  // A compressed sample's text, followed by padding; valid until the thread inflates
  // another payload of its kind.
  std::string_view inflated() const;

  // The value, or null: a held JSON value; else the first byte of the text, the pointer
  // sharing the ownership of its block.
  std::shared_ptr<const void> data_;
  std::uint32_t size_ = 0;
  std::uint32_t entry_ : 27 = 0;
  std::uint32_t form_ : 2 = static_cast<std::uint32_t>(Form::Value);
  std::uint32_t kind_ : 1 = 0;  // CompressedKind
  std::uint32_t padded_ : 1 = 0;
};

struct KnownUpdate {
  Topic topic;
  FrameData data;
  base::time::UtcDateTime timestamp;
};

// "KnownUpdate { topic: CarData, data: {...}, timestamp: 2024-07-05T11:30:00.123Z }".
std::string debug_string(const KnownUpdate& frame);

// Frames order by timestamp alone.
inline bool earlier(const KnownUpdate& a, const KnownUpdate& b) { return a.timestamp < b.timestamp; }

// Index of the first element strictly later than `time` in a time-ordered list, reading
// each element's time through `time_of`.
template <class Frames, class TimeOf>
std::size_t later_than(const Frames& frames, const base::time::UtcDateTime& time, TimeOf time_of) {
  auto at = std::upper_bound(frames.begin(), frames.end(), time,
                             [&](const auto& t, const auto& f) { return t < time_of(f); });
  return static_cast<std::size_t>(at - frames.begin());
}

// Index of the first frame strictly later than `time` in a time-ordered list.
template <class Frames>
std::size_t later_than(const Frames& frames, const base::time::UtcDateTime& time) {
  return later_than(frames, time, [](const KnownUpdate& f) -> const auto& { return f.timestamp; });
}

// Orders a whole list by time, keeping the arrival order of equal times.
template <class Frames>
void sort_in_order(Frames& frames) {
  std::stable_sort(frames.begin(), frames.end(), earlier);
}

}  // namespace data::race_state
