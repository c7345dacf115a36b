/*
 * Turns the hub's JSON records into typed values and builds the records sent to it. Small structs
 * name the fields of a record, and codecs handle the shapes that need more than a field list: the
 * numeric message type, the invocation triple and the combined record. Outgoing messages end in
 * the record separator, while the readers parse one record at a time, so received text has to be
 * split or stripped first. Reading failures are returned as JSON errors, not thrown.
 */
#include "gobbet/protocol.hpp"

#include <openssl/rand.h>

#include <fmt/format.h>

#include <array>
#include <random>

#include "base/record.hpp"
#include "base/text.hpp"
#include "gobbet/transport.hpp"

namespace gobbet {

struct HandshakeResponse {
  std::optional<std::string> error;
};

struct RoutingData {
  MessageType type = MessageType::Invocation;
};

// Kept apart from RoutingData so that arguments are parsed only once the type is known to be an
// invocation. Other record types may then carry arguments of another shape without failing.
struct Arguments {
  std::optional<Invocation> arguments;
};

struct InvocationMessage {
  int type = 1;
  std::string invocationId;
  std::string target;
  nlohmann::json arguments;
};

constexpr auto describe(base::record::Tag<HandshakeResponse>) {
  return base::record::fields("HandshakeResponse",
                              base::record::field("error", &HandshakeResponse::error));
}

constexpr auto describe(base::record::Tag<RoutingData>) {
  return base::record::fields("RoutingData", base::record::field("type", &RoutingData::type));
}

constexpr auto describe(base::record::Tag<Arguments>) {
  return base::record::fields("Arguments", base::record::field("arguments", &Arguments::arguments));
}

constexpr auto describe(base::record::Tag<Completion>) {
  using base::record::field;
  return base::record::fields("Completion", field("type", &Completion::type),
                              field("headers", &Completion::headers),
                              field("invocationId", &Completion::invocationId),
                              field("result", &Completion::result),
                              field("error", &Completion::error));
}

constexpr auto describe(base::record::Tag<InvocationMessage>) {
  using base::record::field;
  return base::record::fields("InvocationMessage", field("type", &InvocationMessage::type),
                              field("invocationId", &InvocationMessage::invocationId),
                              field("target", &InvocationMessage::target),
                              field("arguments", &InvocationMessage::arguments));
}

}  // namespace gobbet

namespace base::record {

// A number from 1 to 8.
template <>
struct Codec<gobbet::MessageType> {
  static bool read(Value v, gobbet::MessageType& out, Context& ctx) {
    std::uint8_t number = 0;
    if (!Codec<std::uint8_t>::read(v, number, ctx)) return false;
    // The range is checked before the cast, so switches over MessageType meet only the listed
    // values. 0 and 9 both fail here and leave the output as it was.
    if (number < 1 || number > 8)
      return ctx.fail(fmt::format("invalid value: {}, expected one of: 1, 2, 3, 4, 5, 6, 7, 8",
                                  number));
    out = static_cast<gobbet::MessageType>(number);
    return true;
  }
  static void write(gobbet::MessageType value, std::string& out) {
    Codec<std::uint8_t>::write(static_cast<std::uint8_t>(value), out);
  }
};

// The triple [name, data, RFC 3339 time].
template <>
struct Codec<gobbet::Invocation> {
  static bool read(Value v, gobbet::Invocation& out, Context& ctx) {
    if (!detail::expect_kind(v, Value::Kind::array, "a tuple of size 3", ctx)) return false;
    // With the length settled first, the index below can only be 0, 1 or 2, which is why the
    // default case can stand for the time. A pair or a list of four fails as a whole.
    if (v.size() != 3) return ctx.fail(fmt::format("invalid length {}, expected a tuple of size 3", v.size()));
    return v.each_element([&](std::size_t i, Value element) {
      switch (i) {
        // The call to within runs only when the element's read has failed, and is given the index
        // of that element.
        case 0: return Codec<std::string>::read(element, out.name, ctx) || ctx.within(i);
        case 1: return Codec<nlohmann::json>::read(element, out.data, ctx) || ctx.within(i);
        default: {
          std::string text;
          if (!Codec<std::string>::read(element, text, ctx)) return ctx.within(i);
          auto time = base::time::parse_rfc3339(text);
          if (!time)
            return ctx.fail(fmt::format("invalid date-time: {}", base::time::to_string(time.error()))) ||
                   ctx.within(i);
          out.timestamp = *time;
          return true;
        }
      }
    });
  }
  static void write(const gobbet::Invocation& value, std::string& out) {
    out += '[';
    Codec<std::string>::write(value.name, out);
    out += ',';
    json::write(value.data, out);
    out += ',';
    Codec<std::string>::write(base::time::format_rfc3339(value.timestamp, 9), out);
    out += ']';
  }
};

// The type as RoutingData reads it, then, for an invocation, the arguments as Arguments
// reads them, both from the one parsed value.
template <>
struct Codec<gobbet::Record> {
  static bool read(Value v, gobbet::Record& out, Context& ctx) {
    gobbet::RoutingData routing;
    if (!Codec<gobbet::RoutingData>::read(v, routing, ctx)) return false;
    out.type = routing.type;
    // The other types are complete with their type alone; their arguments stay unset. For an
    // invocation without arguments they also stay unset, so a consumer has to test the optional
    // before using it.
    if (out.type != gobbet::MessageType::Invocation) return true;
    gobbet::Arguments arguments;
    if (!Codec<gobbet::Arguments>::read(v, arguments, ctx)) return false;
    out.arguments = std::move(arguments.arguments);
    return true;
  }
};

}  // namespace base::record

namespace gobbet {

std::string handshake_request() {
  return std::string(R"({"protocol":"json","version":1})") + RECORD_SEPARATOR;
}

std::string invocation_message(std::string_view invocation_id, std::string_view target,
                               const nlohmann::json& arguments) {
  std::string out = base::record::write(InvocationMessage{
      1, std::string(invocation_id), std::string(target), arguments});
  out += RECORD_SEPARATOR;
  return out;
}

std::string new_invocation_id() {
  // Builds a random UUID of version 4 from 16 random bytes.
  std::array<unsigned char, 16> bytes{};
  // RAND_bytes fails only when OpenSSL cannot seed itself; the system's source stands in.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  // The high four bits of byte 6 carry the version and the low four stay random: 0xA7 becomes
  // 0x07, then 0x47.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 are the variant and must be binary 10: 0xC5 becomes 0x05, then
  // 0x85. The hex digit at this place is thus 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits: 32 digits
    // and 4 hyphens make the 36 characters reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    base::text::append_hex(out, bytes[i]);
  }
  return out;
}

// Removes separators from the end only; one between two records stays. The result is a view into
// the caller's text and must not outlive it. Text made of nothing but separators becomes empty.
std::string_view strip_separators(std::string_view text) {
  while (!text.empty() && text.back() == RECORD_SEPARATOR) text.remove_suffix(1);
  return text;
}

// There are two levels of failure: the outer error means the text could not be read, while a
// string inside a successful result is the error the server reported. An empty optional means the
// handshake was accepted.
base::expected<std::optional<std::string>, base::json::Error> read_handshake_response(
    std::string_view text) {
  auto response = base::record::read<HandshakeResponse>(text);
  if (!response) return base::unexpected(std::move(response).error());
  return std::move(response->error);
}

base::expected<MessageType, base::json::Error> read_message_type(std::string_view record) {
  auto routing = base::record::read<RoutingData>(record);
  if (!routing) return base::unexpected(std::move(routing).error());
  return routing->type;
}

base::expected<Completion, base::json::Error> read_completion(std::string_view record) {
  return base::record::read<Completion>(record);
}

base::expected<Record, base::json::Error> read_record(std::string_view record) {
  return base::record::read<Record>(record);
}

}  // namespace gobbet
