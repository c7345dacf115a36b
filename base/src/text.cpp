/*
 * Turns bytes into text forms and back: Base64, hex, percent-encoding, UTF-8 and decimal integers.
 * The public Base64 functions share one encoder and one decoder and differ in alphabet, table and
 * padding. Trimming and validation walk the text one code point at a time through decode_utf8, and
 * the integer parsers strip a sign and leave limits to one digit loop. The string views returned
 * point into the caller's text, which has to outlive them.
 */
#include "base/text.hpp"

#include <array>
#include <fmt/format.h>
#include <limits>

namespace base::text {

namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverts an alphabet so that decoding costs one lookup per byte. -1 marks a byte outside the
// alphabet, and the highest index, 63, fits the signed type.
constexpr std::array<std::int8_t, 256> reverse(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kStandardReverse = reverse(kStandard);
constexpr auto kUrlSafeReverse = reverse(kUrlSafe);

// Checks run in a fixed order: foreign bytes, length, padding, then leftover bits. A text with
// several faults reports the earliest of these, and no output is built before the first three
// pass.
expected<std::string, Base64Error> decode(std::string_view encoded,
                                          const std::array<std::int8_t, 256>& table,
                                          bool padded) {
  std::size_t body = encoded.size();
  // Just the trailing '=' run is cut off. One in the middle, or any at all when `padded` is false,
  // stays in the body and is refused as an invalid byte.
  if (padded) {
    while (body > 0 && encoded[body - 1] == '=') --body;
  }
  for (std::size_t i = 0; i < body; ++i) {
    const auto byte = static_cast<unsigned char>(encoded[i]);
    if (table[byte] < 0) return unexpected(Base64Error{Base64Error::Kind::InvalidByte, i, byte});
  }
  // A lone final symbol holds 6 bits, too few for a byte; two or three final symbols give one or
  // two bytes.
  if (body % 4 == 1) return unexpected(Base64Error{Base64Error::Kind::InvalidLength});
  // A body of 6 symbols needs (4 - 2) % 4 = 2 signs; a body of 8 needs none, as the outer % 4
  // turns 4 into 0.
  if (padded && encoded.size() - body != (4 - body % 4) % 4)
    return unexpected(Base64Error{Base64Error::Kind::InvalidPadding});

  std::string out;
  out.reserve(body / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(table[static_cast<unsigned char>(encoded[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Bits left over after the last whole byte must be zero in a canonical encoding.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    // With "QR==" the symbols are 16 and 17, so the four spare bits are 0001 and 'R' at offset 1
    // is reported; "QQ==" passes. Spare bits imply a non-empty body, so `body - 1` is valid.
    const auto byte = static_cast<unsigned char>(encoded[body - 1]);
    return unexpected(Base64Error{Base64Error::Kind::InvalidLastSymbol, body - 1, byte});
  }
  return out;
}

std::string encode(std::string_view bytes, std::string_view alphabet, bool padded) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                            static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  out += alphabet[(v >> 18) & 0x3F];
  out += alphabet[(v >> 12) & 0x3F];
  if (rest == 2) out += alphabet[(v >> 6) & 0x3F];
  if (padded) out.append(3 - rest, '=');
  return out;
}

}  // namespace

std::string Base64Error::text() const {
  switch (kind) {
    case Kind::InvalidByte:
      return fmt::format("invalid byte {}, offset {}", byte, offset);
    case Kind::InvalidLength:
      return "invalid length";
    case Kind::InvalidLastSymbol:
      return fmt::format("invalid last symbol {}, offset {}", byte, offset);
    case Kind::InvalidPadding:
      return "invalid padding";
  }
  return "invalid base64";
}

void append_hex(std::string& out, unsigned char byte, HexCase digits) {
  const char* alphabet = digits == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += alphabet[byte >> 4];
  out += alphabet[byte & 0xF];
}

// Works byte by byte, so a two-byte UTF-8 character becomes two escapes, such as %C3%A9. A '%' is
// escaped too unless `kept` lists it, so text already encoded gets encoded again.
void append_percent_encoded(std::string& out, std::string_view text, std::string_view kept) {
  for (char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved || kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      append_hex(out, static_cast<unsigned char>(c), HexCase::upper);
    }
  }
}

std::optional<CodePoint> decode_utf8(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return CodePoint{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;
  // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 pass 0x10FFFF, so
  // they fail here.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  // Catches what the lead byte let through: E0 80 80 gives 0, below `least`, and ED A0 80 gives
  // the surrogate 0xD800.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return CodePoint{cp, length};
}

expected<std::string, Base64Error> base64_decode(std::string_view encoded) {
  return decode(encoded, kStandardReverse, true);
}

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard, true); }

expected<std::string, Base64Error> base64url_decode(std::string_view encoded) {
  return decode(encoded, kUrlSafeReverse, false);
}

std::string_view skip_utf8_mark(std::string_view text) {
  if (text.starts_with(UTF8_MARK)) text.remove_prefix(UTF8_MARK.size());
  return text;
}

bool is_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto one = decode_utf8(bytes);
    if (!one) return false;
    bytes.remove_prefix(one->length);
  }
  return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // If the byte at the cut continues a sequence, the cut moves back to that sequence's start: a
  // two-byte character with `max_bytes` 1 gives an empty result. `text[end]` exists because the
  // text is longer than `max_bytes`.
  std::size_t end = max_bytes;
  // Continuation bytes are 10xxxxxx; a sequence is at most four bytes long.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) --end;
  return text.substr(0, end);
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  while (true) {
    const auto one = decode_utf8(text);
    if (!one || !is_white_space(one->value)) return text;
    text.remove_prefix(one->length);
  }
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last sequence.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const auto one = decode_utf8(text.substr(start));
    // The sequence has to fill the whole tail: in a space followed by a stray continuation byte
    // the space decodes with length 1 of 2, and nothing is cut.
    if (!one || one->length != text.size() - start || !is_white_space(one->value))
      return text;
    text.remove_suffix(one->length);
  }
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

namespace {

// One or more ASCII digits and nothing else, at most `max`.
std::optional<std::uint64_t> digits(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `value` cannot wrap. With `max` 255 and 25 read so far, a 6
    // gives (255 - 6) / 10 = 24 and fails, while a 5 gives 25 and passes.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return digits(text, max);
}

std::optional<std::uint8_t> parse_u8(std::string_view text) {
  auto value = parse_unsigned(text, std::numeric_limits<std::uint8_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  // The magnitude is unsigned, so that the minimum value is representable.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  auto value = digits(text, limit);
  if (!value) return std::nullopt;
  // Negated while unsigned: for the minimum, 0 - 2^63 is 2^63 again, and the cast makes it the
  // minimum, where negating a signed value would overflow.
  if (negative) return static_cast<std::int64_t>(0 - *value);
  return static_cast<std::int64_t>(*value);
}

}  // namespace base::text
