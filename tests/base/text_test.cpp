/*
 * Pins down what the text helpers accept, refuse and return, through tables of inputs and expected
 * results. The Base64 tests pass a decoder as a function pointer to two shared helpers, so the
 * standard and URL-safe forms go through the same checks. The UTF-8 and trim tables spell out raw
 * bytes, because character boundaries and malformed sequences are what they test. The decimal
 * tables centre on signs, leading zeros and the values on either side of the numeric limits.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <tuple>

namespace {

namespace text = base::text;
using Kind = base::text::Base64Error::Kind;
using Decode = base::expected<std::string, base::text::Base64Error> (*)(std::string_view);
using Encode = std::string (*)(std::string_view);

// Each text decodes to its bytes and, given an encoder, the bytes encode back to it.
void expect_round_trips(Decode decode, Encode encode,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> cases) {
  for (auto [encoded, bytes] : cases) {
    const auto decoded = decode(encoded);
    // A fatal assertion returns from this helper only: the remaining cases are skipped, but the
    // calling test goes on to its next statement.
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, bytes);
    if (encode) {
      EXPECT_EQ(encode(bytes), encoded);
    }
  }
}

// Compares the kind of error alone; its message and offset are checked separately where they
// matter.
void expect_refused(Decode decode, std::initializer_list<std::pair<std::string_view, Kind>> cases) {
  for (auto [encoded, kind] : cases) {
    const auto decoded = decode(encoded);
    ASSERT_FALSE(decoded.has_value()) << encoded;
    EXPECT_EQ(decoded.error().kind, kind) << encoded;
  }
}

TEST(Base64, DecodesCanonicalText) {
  // The last pair reaches the two symbols that are not letters or digits: bytes fb ff split into
  // the six-bit groups 62, 63 and 60, which are '+', '/' and '8'.
  expect_round_trips(text::base64_decode, text::base64_encode,
                     {{"", ""},
                      {"Zg==", "f"},
                      {"Zm8=", "fo"},
                      {"Zm9v", "foo"},
                      {"Zm9vYg==", "foob"},
                      {"Zm9vYmFy", "foobar"},
                      {"+/8=", "\xfb\xff"}});
}

TEST(Base64, RefusesNonCanonicalText) {
  // A last symbol may not carry bits that no byte uses. One byte fills two symbols with four bits
  // to spare: 'g' is 32, with those bits zero, while 'h' is 33 and sets one, so "Zh==" is refused.
  // Five symbols fail on length instead, as a lone sixth of a group holds too few bits for a byte.
  expect_refused(text::base64_decode, {
      {"Zg", Kind::InvalidPadding},       // padding left off
      {"Zm8", Kind::InvalidPadding},
      {"Zg=", Kind::InvalidPadding},      // too little
      {"Zm8==", Kind::InvalidPadding},    // too much
      {"Zm9v====", Kind::InvalidPadding},
      {"====", Kind::InvalidPadding},
      {"Zh==", Kind::InvalidLastSymbol},  // trailing bits set
      {"Zm9=", Kind::InvalidLastSymbol},
      {"Zm9vY", Kind::InvalidLength},
      {"Zm 9v", Kind::InvalidByte},       // whitespace
      {"Zm9v\n", Kind::InvalidByte},
      {"Zg==Zg==", Kind::InvalidByte},    // padding inside
      {"Zm9-", Kind::InvalidByte},        // URL-safe alphabet
  });
  // Offsets count from zero, and the byte is given as its decimal value: 32 is the space.
  EXPECT_EQ(text::base64_decode("Zm 9v").error().text(), "invalid byte 32, offset 2");
}

TEST(Base64Url, UnpaddedUrlSafeAlphabet) {
  // No encoder is passed, so only the decoding direction is checked here.
  expect_round_trips(text::base64url_decode, nullptr,
                     {{"", ""},
                      {"Zg", "f"},
                      {"Zm8", "fo"},
                      {"Zm9v", "foo"},
                      {"-_8", "\xfb\xff"},
                      {"eyJhbGciOiJSUzI1NiJ9", "{\"alg\":\"RS256\"}"}});
  // Padding is an invalid byte in this form, not a padding error as in the standard one.
  expect_refused(text::base64url_decode, {{"Zg==", Kind::InvalidByte},
                                          {"+/8", Kind::InvalidByte},
                                          {"Zh", Kind::InvalidLastSymbol},
                                          {"Zm9vY", Kind::InvalidLength}});
}

TEST(Utf8, Validation) {
  // The refused sequences sit just outside the rules: c0 af and e0 80 af are longer spellings of
  // '/', ed a0 80 would be U+D800, and f4 90 80 80 would be U+110000.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"ascii", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8f\x8e", true},  // é € 🏎
      {"\xf4\x8f\xbf\xbf", true},                      // U+10FFFF
      {"\xc3", false},                                 // cut short
      {"\xc0\xaf", false},                             // overlong
      {"\xe0\x80\xaf", false},
      {"\xed\xa0\x80", false},                         // surrogate
      {"\xf4\x90\x80\x80", false},                     // past U+10FFFF
      {"\x80", false},                                 // lone continuation
      {"a\xffz", false},
  };
  for (auto [bytes, valid] : cases) EXPECT_EQ(text::is_utf8(bytes), valid) << bytes;
}

TEST(Utf8, PrefixNeverSplitsACharacter) {
  const std::string_view car = "a\xf0\x9f\x8f\x8e\xc3\xa9";  // a 🏎 é
  // The limit counts bytes, and the characters take 1, 4 and 2. Limits 2 to 4 would cut the second
  // one, so the prefix falls back to "a"; 6 would halve the last. A limit past the end gives the
  // whole text.
  const std::pair<std::size_t, std::string_view> cases[] = {
      {0, ""}, {1, "a"}, {2, "a"}, {4, "a"}, {5, "a\xf0\x9f\x8f\x8e"}, {6, "a\xf0\x9f\x8f\x8e"}, {7, car}, {99, car},
  };
  for (auto [max, prefix] : cases) EXPECT_EQ(text::utf8_prefix(car, max), prefix) << max;
}

TEST(Trim, UnicodeWhiteSpace) {
  // Trimming has to work on decoded characters, not bytes: a0 is white space only as part of c2
  // a0, so the lone a0 in the last case stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xc2\xa0x\xc2\x85", "x"},                          // U+00A0, U+0085
      {"\xe3\x80\x80x\xe2\x80\xa8\xe2\x80\xa9", "x"},      // U+3000, U+2028, U+2029
      {"\xe1\x9a\x80\xe2\x80\x8a\xe2\x80\xafx\xe2\x81\x9f", "x"},  // U+1680 U+200A U+202F U+205F
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},                  // U+200B is not White_Space
      {" \xff ", "\xff"},                                  // malformed bytes are content
      {" \xa0", "\xa0"},
  };
  for (auto [input, trimmed] : cases) EXPECT_EQ(text::trim(input), trimmed) << input;
  EXPECT_EQ(text::trim_start(" a "), "a ");
  EXPECT_EQ(text::trim_end(" a "), " a");
}

TEST(Decimal, U8) {
  // One plus sign and any leading zeros are allowed, and the zeros do not count towards overflow.
  // A minus is refused even before zero.
  const std::pair<std::string_view, std::optional<std::uint8_t>> cases[] = {
      {"0", 0},      {"44", 44},         {"+1", 1},          {"01", 1},
      {"255", 255},  {"000255", 255},    {"256", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {"-", std::nullopt}, {"-0", std::nullopt}, {"-1", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1.0", std::nullopt}, {"++1", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (auto [input, value] : cases) EXPECT_EQ(text::parse_u8(input), value) << input;
}

TEST(Decimal, UnsignedUpToItsBound) {
  constexpr auto u64 = std::numeric_limits<std::uint64_t>::max();
  // Each row holds the text, the largest value allowed, and the result; the bound itself is
  // accepted.
  const std::tuple<std::string_view, std::uint64_t, std::optional<std::uint64_t>> cases[] = {
      {"18446744073709551615", u64, u64},      {"18446744073709551616", u64, std::nullopt},
      {"+4294967295", 4294967295, 4294967295}, {"4294967296", 4294967295, std::nullopt},
      {"00009999", 9999, 9999},                {"10000", 9999, std::nullopt},
      {"-1", u64, std::nullopt},               {"", u64, std::nullopt},
  };
  for (auto [input, max, value] : cases) EXPECT_EQ(text::parse_unsigned(input, max), value) << input;
}

TEST(Decimal, I64) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // The minimum has a magnitude one above the maximum, so it cannot be parsed as a positive int64
  // and then negated.
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"-5", -5},
      {"+5", 5},
      {"007", 7},
      {"9223372036854775807", max},
      {"-9223372036854775808", min},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1e3", std::nullopt},
      {"5.0", std::nullopt},
  };
  for (auto [input, value] : cases) EXPECT_EQ(text::parse_i64(input), value) << input;
}

}  // namespace
