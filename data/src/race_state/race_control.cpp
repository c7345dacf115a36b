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

// The members a message is read from, found in one walk over its object: the list grows
// with the session and is read whole whenever it changes or a replay seeks.
struct Fields {
  const std::string* category = nullptr;
  const std::string* message = nullptr;
  const std::string* utc = nullptr;
  const std::string* scope = nullptr;
  const nlohmann::json* flag = nullptr;
  const nlohmann::json* sector = nullptr;
  const nlohmann::json* status = nullptr;
};

const std::string* text_of(const nlohmann::json& value) {
  return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

Fields fields_of(const nlohmann::json& element) {
  Fields fields;
  if (!element.is_object()) {
    return fields;
  }
  for (const auto& [key, value] : element.get_ref<const nlohmann::json::object_t&>()) {
    if (key == "Category") {
      fields.category = text_of(value);
    } else if (key == "Message") {
      fields.message = text_of(value);
    } else if (key == "Utc") {
      fields.utc = text_of(value);
    } else if (key == "Scope") {
      fields.scope = text_of(value);
    } else if (key == "Flag") {
      fields.flag = &value;
    } else if (key == "Sector") {
      fields.sector = &value;
    } else if (key == "Status") {
      fields.status = &value;
    }
  }
  return fields;
}

std::optional<RaceControlMessage> read_message(const nlohmann::json& element) {
  const Fields fields = fields_of(element);
  if (!fields.category || !fields.message || !fields.utc) {
    return std::nullopt;
  }
  auto utc = parse_timestamp(*fields.utc);
  if (!utc) {
    return std::nullopt;
  }
  RaceControlMessage out{*utc, *fields.message, RaceControlMessage::Other{}};
  const std::string& category = *fields.category;
  if (category == "Flag") {
    auto flag = read_enum<RaceControlFlag>(fields.flag, flag_texts);
    if (!flag || !fields.scope) {
      return std::nullopt;
    }
    out.details = RaceControlMessage::Flag{*flag, from_text<RaceControlScope>(*fields.scope, scope_texts),
                                           unsigned_integer<std::uint8_t>(fields.sector)};
  } else if (category == "Driver") {
    out.details = RaceControlMessage::Driver{};
  } else if (category == "Drs") {
    auto status = read_enum<RaceControlStatus>(fields.status, status_texts);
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

std::optional<std::vector<RaceControlMessage>> race_control_list(const nlohmann::json& raw) {
  const nlohmann::json* messages = array_member(member(raw, "RaceControlMessages"), "Messages");
  if (!messages) {
    return std::nullopt;
  }
  return race_control_messages(*messages);
}

// The list nearly always comes oldest first, as the messages were sent: reversed, with each
// run of equal times turned back, it is in order without a sort.
std::vector<RaceControlMessage> newest_first(std::vector<RaceControlMessage> list) {
  const auto earlier = [](const auto& a, const auto& b) { return a.utc < b.utc; };
  if (!std::is_sorted(list.begin(), list.end(), earlier)) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.utc > b.utc; });
    return list;
  }
  std::reverse(list.begin(), list.end());
  for (auto run = list.begin(); run != list.end();) {
    const auto end = std::find_if(run, list.end(), [&](const auto& m) { return m.utc != run->utc; });
    std::reverse(run, end);
    run = end;
  }
  return list;
}

std::optional<std::vector<RaceControlMessage>> race_control_view(const nlohmann::json& raw) {
  auto list = race_control_list(raw);
  if (!list) {
    return std::nullopt;
  }
  return newest_first(std::move(*list));
}

}  // namespace data::race_state
