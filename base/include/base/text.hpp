#pragma once
// Text helpers: strict base64 and base64url, hex digits and percent-encoding, UTF-8
// validation, Unicode white-space trimming and strict decimal integers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace base::text {

// Why a base64 text was refused.
struct Base64Error {
  enum class Kind {
    InvalidByte,        // a byte outside the alphabet (whitespace included), or misplaced "="
    InvalidLength,      // a length no valid encoding has
    InvalidLastSymbol,  // the last symbol carries bits that must be zero
    InvalidPadding,     // padding missing, or more than the length needs
  };
  Kind kind;
  std::size_t offset = 0;  // of the offending byte (InvalidByte, InvalidLastSymbol)
  unsigned char byte = 0;
  std::string text() const;
  bool operator==(const Base64Error&) const = default;
};

// Standard alphabet ("+", "/") with canonical "=" padding: the length is a multiple of four,
// padding is exactly what the length needs, and unused bits of the last symbol are zero.
// Returns the decoded bytes.
expected<std::string, Base64Error> base64_decode(std::string_view encoded);
std::string base64_encode(std::string_view bytes);

// URL-safe alphabet ("-", "_") without padding, as in JSON Web Tokens: "=" is refused, the
// length may not leave a single symbol over, and unused bits of the last symbol are zero.
expected<std::string, Base64Error> base64url_decode(std::string_view encoded);

// Lower-case hex digits ("0f"), or upper-case ("0F") as percent-encoding writes them.
enum class HexCase { lower, upper };

// Appends `byte` as two hex digits.
void append_hex(std::string& out, unsigned char byte, HexCase digits = HexCase::lower);

// Appends `text` with every byte other than the unreserved characters of a URL (ASCII
// letters and digits, "-", ".", "_", "~") and those in `kept` written as "%XX".
void append_percent_encoded(std::string& out, std::string_view text, std::string_view kept = {});

// A code point decoded from UTF-8 and the number of bytes it took.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

// The code point at the start of `bytes`; none when `bytes` is empty or starts with a
// malformed sequence.
std::optional<CodePoint> decode_utf8(std::string_view bytes);

// The UTF-8 byte-order mark (U+FEFF) that some editors and servers put before a text.
inline constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";

// `text` past one leading UTF-8 byte-order mark, as readers of outside text take it.
std::string_view skip_utf8_mark(std::string_view text);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view bytes);

// The longest start of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// sequence (a cut at a byte that continues one moves back to where that sequence begins).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Whether `code_point` has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` (UTF-8) without leading and trailing White_Space characters; bytes that are not
// valid UTF-8 count as content.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The one decimal parser. Decimal text to an unsigned value: an optional "+", then one or
// more ASCII digits (leading zeros allowed), at most `max`; anything else (empty, a sign
// alone, "-", spaces) gives none.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// The same, at most 255.
std::optional<std::uint8_t> parse_u8(std::string_view text);

// Decimal text to i64: an optional "+" or "-", then one or more ASCII digits, within the
// range; anything else gives none.
std::optional<std::int64_t> parse_i64(std::string_view text);

}  // namespace base::text
