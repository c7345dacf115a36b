#include "data/race_state/race_control.hpp"

#include <algorithm>
#include <array>

#include "data/race_state/json_read.hpp"
#include "data/race_state/session.hpp"

namespace data::race_state {

using namespace json_read;

namespace {

constexpr std::array<std::string_view, 8> flag_texts = {
    "BLACK AND WHITE", "BLUE", "CLEAR", "YELLOW", "GREEN", "DOUBLE YELLOW", "RED", "CHEQUERED"};
constexpr std::array<std::string_view, 3> scope_texts = {"Driver", "Track", "Sector"};
constexpr std::array<std::string_view, 2> status_texts = {"ENABLED", "DISABLED"};

template <typename Enum, std::size_t N>
std::optional<Enum> from_text(std::string_view wire, const std::array<std::string_view, N>& texts) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == wire) {
      return Enum(i);
    }
  }
  return std::nullopt;
}

// An enumeration as the record reader takes it: its text, or an object whose only member is
// the text with the value null.
template <typename Enum, std::size_t N>
std::optional<Enum> read_enum(const nlohmann::json* value,
                              const std::array<std::string_view, N>& texts) {
  if (!value) {
    return std::nullopt;
  }
  if (value->is_string()) {
    return from_text<Enum>(value->get_ref<const std::string&>(), texts);
  }
  if (value->is_object() && value->size() == 1 && value->begin().value().is_null()) {
    return from_text<Enum>(value->begin().key(), texts);
  }
  return std::nullopt;
}

std::optional<RaceControlMessage> read_message(const nlohmann::json& element) {
  const std::string* category = string_member(&element, "Category");
  const std::string* message = string_member(&element, "Message");
  const std::string* utc_text = string_member(&element, "Utc");
  if (!category || !message || !utc_text) {
    return std::nullopt;
  }
  auto utc = parse_timestamp(*utc_text);
  if (!utc) {
    return std::nullopt;
  }
  RaceControlMessage out{*utc, *message, RaceControlMessage::Other{}};
  if (*category == "Flag") {
    auto flag = read_enum<RaceControlFlag>(member(element, "Flag"), flag_texts);
    const std::string* scope = string_member(&element, "Scope");
    if (!flag || !scope) {
      return std::nullopt;
    }
    out.details = RaceControlMessage::Flag{*flag, from_text<RaceControlScope>(*scope, scope_texts),
                                           unsigned_integer<std::uint8_t>(member(element, "Sector"))};
  } else if (*category == "Driver") {
    out.details = RaceControlMessage::Driver{};
  } else if (*category == "Drs") {
    auto status = read_enum<RaceControlStatus>(member(element, "Status"), status_texts);
    if (!status) {
      return std::nullopt;
    }
    out.details = RaceControlMessage::Drs{*status};
  }
  // "Other" and every category this reader does not know ("SafetyCar", "CarEvent", ...) keep
  // their text and time as Other.
  return out;
}

}  // namespace


std::vector<RaceControlMessage> race_control_messages(const nlohmann::json& messages) {
  std::vector<RaceControlMessage> out;
  if (!messages.is_array()) {
    return out;
  }
  out.reserve(messages.size());
  for (const auto& element : messages) {
    if (auto message = read_message(element)) {
      out.push_back(std::move(*message));
    }
  }
  return out;
}

std::optional<std::vector<RaceControlMessage>> race_control_view(const nlohmann::json& raw) {
  const nlohmann::json* messages = array_member(member(raw, "RaceControlMessages"), "Messages");
  if (!messages) {
    return std::nullopt;
  }
  auto list = race_control_messages(*messages);
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.utc > b.utc; });
  return list;
}

}  // namespace data::race_state
