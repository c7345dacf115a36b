#pragma once
// The records of the SignalR JSON hub protocol as the client writes and reads them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace gobbet {

// A record's "type"; only 1 to 8 are read.
enum class MessageType : std::uint8_t {
  Invocation = 1,
  StreamItem = 2,
  Completion = 3,
  StreamInvocation = 4,
  CancelInvocation = 5,
  Ping = 6,
  Close = 7,
  Ack = 8,
};

// The server's reply to an invocation.
struct Completion {
  MessageType type = MessageType::Completion;
  std::optional<std::map<std::string, std::string>> headers;
  std::string invocationId;
  std::optional<nlohmann::json> result;
  std::optional<std::string> error;
};

// The arguments (name, data, time) of an invocation from the server.
struct Invocation {
  std::string name;
  nlohmann::json data;
  base::time::UtcDateTime timestamp;
};

// The handshake for the JSON protocol, version 1, with its separator: 32 bytes.
std::string handshake_request();

// An invocation record with its separator; `arguments` is a JSON array.
std::string invocation_message(std::string_view invocation_id, std::string_view target,
                               const nlohmann::json& arguments);

// A new version-4 UUID in its 36-character form.
std::string new_invocation_id();

// The text without its trailing separators.
std::string_view strip_separators(std::string_view text);

// The handshake reply (one JSON value): the server's "error" text when it refused.
base::expected<std::optional<std::string>, base::json::Error> read_handshake_response(
    std::string_view text);

// One record's type.
base::expected<MessageType, base::json::Error> read_message_type(std::string_view record);

// A completion record.
base::expected<Completion, base::json::Error> read_completion(std::string_view record);

// A received record: its type and, for an invocation, its arguments (none when absent
// or null).
struct Record {
  MessageType type = MessageType::Invocation;
  std::optional<Invocation> arguments;
};

// One record, parsed once: its type, and its arguments when it is an invocation. Other
// records' members are not examined.
base::expected<Record, base::json::Error> read_record(std::string_view record);

}  // namespace gobbet
