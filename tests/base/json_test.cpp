/*
 * Checks base::json in both directions, text to value and value to text. Faults are compared as
 * whole strings, a message followed by line and column, so wording and position are both fixed
 * here. The in-place check and the on-demand read are held against parse as the reference, so a
 * change in what parse accepts changes what those two must do. Two small builders supply the
 * nested input for the depth limit, and the last test compares the process's memory before and
 * after large inputs.
 */
#include "base/json.hpp"
#include "base/heap.hpp"
#include "base/record.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace {

using nlohmann::json;

// `inner` may be empty, which leaves the innermost array empty: depth 2 gives "[[]]", and around
// "1" it gives "[[1]]".
std::string nested_arrays(std::size_t depth, std::string_view inner) {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Each level opens with the five bytes `{"a":`, on which an expected column below relies. `inner`
// must be a value, since an empty one would leave the innermost key without any.
std::string nested_objects(std::size_t depth, std::string_view inner) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += R"({"a":)";
  s += inner;
  return s + std::string(depth, '}');
}

std::string error_text(std::string_view input) {
  auto r = base::json::parse(input);
  return r ? "ok" : r.error().text();
}

TEST(JsonParse, KeepsNumberKindsAndOrdersKeysByBytes) {
  auto r = base::json::parse(" \t\r\n{\"b\":1,\"B\":[true,null,1.5,-2,18446744073709551615],\"a\":{}} \n");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(base::json::write(*r), R"({"B":[true,null,1.5,-2,18446744073709551615],"a":{},"b":1})");
  const json& list = (*r)["B"];
  // In nlohmann::json is_number_integer is also true for unsigned numbers, so the second test is
  // what shows that 1 is held as signed.
  EXPECT_TRUE((*r)["b"].is_number_integer() && !(*r)["b"].is_number_unsigned());
  EXPECT_TRUE(list[2].is_number_float());
  EXPECT_EQ(list[3].get<std::int64_t>(), -2);
  EXPECT_TRUE(list[4].is_number_unsigned());
  EXPECT_EQ(list[4].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
}

TEST(JsonParse, DuplicateKeyKeepsTheLastValueAndStringsDecode) {
  auto r = base::json::parse(R"({"a":1,"a":{"x":"\u00e9\ud83d\ude00\n"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::parse(R"({"a":{"x":"é😀\n"}})"));
}

TEST(JsonParse, ErrorsNameTheFaultAndItsPlace) {
  struct Case {
    std::string input;
    std::string error;
  };
  // Columns count from 1 and start again after a newline, so column 0 means that nothing has been
  // read on that line. In "[1,]" the fault is placed at the bracket, column 4, while input that
  // ends too early is placed at its last byte: "tru" gives column 3. A bad UTF-8 sequence is
  // placed at its first byte.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n", "EOF while parsing a value at line 2 column 0"},
      {"{} x", "trailing characters at line 1 column 4"},
      {std::string("[1]  \0", 6), "trailing characters at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"2000000000000000e9223372036854775807", "number out of range at line 1 column 36"},
      {"18446744073709551616", "number out of range at line 1 column 20"},
      {"-9223372036854775809", "number out of range at line 1 column 20"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"ab\xff\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.input), c.error) << c.input;
}

TEST(JsonParse, SmallNumbersReadAsZero) {
  // The second text has 16 digits after the point, so folding them into the exponent gives
  // -9223372036854775823, which is below the int64 minimum. It must still come out as zero and not
  // wrap to a huge number.
  for (const char* text : {"1e-400", "0.0000000000000001e-9223372036854775807"}) {
    auto r = base::json::parse(text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(r->get<double>(), 0.0) << text;
  }
}

// Arrays and objects may nest down to level 127, the outermost value being level 1.
TEST(JsonParse, DepthLimit) {
  EXPECT_EQ(error_text(nested_arrays(127, "1")), "ok");
  EXPECT_EQ(error_text(nested_arrays(127, "")), "ok");
  EXPECT_EQ(error_text(nested_arrays(128, "")), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(error_text(nested_objects(127, "true")), "ok");
  // The 128th brace follows 127 openings of five bytes each, so its column is 127 * 5 + 1 = 636.
  EXPECT_EQ(error_text(nested_objects(128, "true")),
            "recursion limit exceeded at line 1 column 636");
  // The first fault in the text is named, also beyond the parser's own bound.
  EXPECT_EQ(error_text("[\n" + nested_arrays(127, "") + "x"),
            "recursion limit exceeded at line 2 column 127");
  EXPECT_EQ(error_text(nested_arrays(5000, "")), "recursion limit exceeded at line 1 column 128");
  // A document larger than the parser's first allocation keeps the limit.
  std::string big = nested_arrays(128, "1") + std::string(200'000, ' ');
  EXPECT_EQ(error_text(big), "recursion limit exceeded at line 1 column 128");
  auto deep = base::json::parse(nested_arrays(127, "1"));
  ASSERT_TRUE(deep);
  const json* v = &*deep;
  // v points into `deep`, which has to stay alive. Const indexing has no range check, so the loop
  // may take only as many steps as there are arrays; after 127 it stands on the innermost 1.
  for (int i = 0; i < 127; ++i) v = &(*v)[0];
  EXPECT_EQ(*v, 1);
}

// Checking text where it lies gives parse's verdict, whatever the bytes after the text hold:
// digits after a root number, a quote after an open string, spaces after a bare word.
TEST(JsonCheckInPlace, AgreesWithParseWhateverFollows) {
  const std::string texts[] = {
      "12", "-1.5e3", "1.", "tru", "true", R"("abc)", R"({"a":[1,{"b":null}]})", "{} x", "[1,]", " ",
      std::string("[1] \0", 5), nested_arrays(127, ""), nested_arrays(128, ""), nested_objects(128, "1"),
      "\"ab\xff\"",
  };
  for (const std::string& text : texts) {
    for (char after : {'7', '"', ' ', '\0', ']'}) {
      // Running past the end of the text would change its meaning: "12" followed by 7s would be a
      // longer number, and an open string followed by quotes would look closed. `buffer` must
      // outlive the view taken from it.
      std::string buffer = text + std::string(base::json::padding, after);
      auto checked = base::json::check_in_place(std::string_view(buffer).substr(0, text.size()));
      const std::string verdict = checked ? "ok" : checked.error().text();
      EXPECT_EQ(verdict, error_text(text)) << text << " followed by " << int(after);
    }
  }
}

// Reading a checked text on demand gives the value parse gives, read where it lies or
// copied: number kinds, escapes, key order, the last of a key given twice, every kind at the
// root, a root number with many blanks after it, the deepest nesting.
TEST(JsonReadChecked, GivesParsesValue) {
  const std::string texts[] = {
      R"({"b":1,"B":[true,null,1.5,-2,18446744073709551615,9223372036854775807,-0,1e-400],"a":{}})",
      R"({"a":1,"a":{"x":"\u00e9\ud83d\ude00\n"},"":[[],{}]})",
      R"( "text" )", "12", "-1.5e3", "null", "false", "[]", nested_arrays(127, "1"), nested_objects(126, "[]"),
      "7" + std::string(4096, ' '),
  };
  for (const std::string& text : texts) {
    const auto parsed = base::json::parse(text);
    ASSERT_TRUE(parsed) << text;
    // The padding is all 7s, so a root number such as "12" would grow if the end of the view were
    // not respected. The copied read gets the text without this padding.
    std::string padded = text + std::string(base::json::padding, '7');
    const auto in_place = base::json::read_checked(std::string_view(padded).substr(0, text.size()), true);
    const auto copied = base::json::read_checked(text, false);
    ASSERT_TRUE(in_place && copied) << text;
    // The written texts are compared because == on json values takes 1 and 1.0 as equal, whereas
    // the text keeps them apart.
    EXPECT_EQ(base::json::write(*in_place), base::json::write(*parsed)) << text;
    EXPECT_EQ(base::json::write(*copied), base::json::write(*parsed)) << text;
    EXPECT_EQ(in_place->type(), parsed->type());
  }
  EXPECT_TRUE((*base::json::read_checked("[9223372036854775808]", false))[0].is_number_unsigned());
  EXPECT_TRUE((*base::json::read_checked("[-1]", false))[0].is_number_integer());
  EXPECT_FALSE(base::json::read_checked(R"({"a":})", false));
  EXPECT_FALSE(base::json::read_checked(nested_arrays(128, ""), false));
}

// Releasing empties arrays and objects at every level, whatever they hold, and leaves
// scalars as they are.
TEST(JsonRelease, EmptiesTheValue) {
  json value = json::parse(R"({"a":[{"b":[1,[2,{}]]},"x"],"c":{"d":null}})");
  base::json::release(value);
  // The outer value keeps its kind: an object ends as {} and a list as [], not as null.
  EXPECT_EQ(value, json::object());
  json list = json::parse(R"([[[]],{"e":[3]}])");
  base::json::release(list);
  EXPECT_EQ(list, json::array());
  json number = 5;
  base::json::release(number);
  EXPECT_EQ(number, 5);
}

TEST(JsonParse, TextIsCheckedAsUtf8) {
  auto r = base::json::parse("\"\xC3\xA9\"");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get<std::string>(), "é");
  auto e = base::json::parse("[\"\xC3\x28\"]");
  ASSERT_FALSE(e);
  // C3 opens a two-byte sequence that 28 cannot continue. The fault is placed at the C3, after the
  // bracket and the quote.
  EXPECT_EQ(e.error().text(), "invalid unicode code point at line 1 column 3");
}

TEST(JsonWrite, FloatsRoundTripExactly) {
  const double values[] = {0.1,  1.0 / 3.0, 1e100, 5e-324, std::numeric_limits<double>::max(),
                           -0.0, 123456789.125, 1.0,   -2.5e-8};
  for (double d : values) {
    std::string text = base::json::write(json(d));
    auto back = base::json::parse(text);
    ASSERT_TRUE(back) << text;
    ASSERT_TRUE(back->is_number_float()) << text;
    double r = back->get<double>();
    // == would take -0.0 and 0.0 as equal; comparing the bytes also checks the sign of zero.
    EXPECT_EQ(std::memcmp(&r, &d, sizeof d), 0) << text;
  }
  EXPECT_EQ(base::json::write(json(1.0)), "1.0");
}

TEST(JsonWrite, CompactAndNeverThrows) {
  // The least int64 is built as a difference because 9223372036854775808 does not fit a long long.
  json v = {{"z", {1, -9223372036854775807LL - 1, 18446744073709551615ULL}},
            {"n", std::nan("")},
            {"s", "a\"\\\n\x01/é"},
            {"bad", "\xff"}};
  // NaN has no JSON form and becomes null, and the stray byte FF becomes U+FFFD, written as EF BF
  // BD. The slash and é need no escape and stay as they are.
  EXPECT_EQ(base::json::write(v),
            "{\"bad\":\"\xEF\xBF\xBD\",\"n\":null,\"s\":\"a\\\"\\\\\\n\\u0001/é\","
            "\"z\":[1,-9223372036854775808,18446744073709551615]}");
}

// The resident size of this process in bytes, from /proc/self/statm.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A thread's parser that grew for one large input gives that memory back afterwards, on the
// program's heap settings. Kept, the 50 MB input below holds about 290 MB.
TEST(JsonParse, ALargeInputLeavesNoGrownParserBehind) {
  ASSERT_TRUE(base::heap::configure());
  constexpr std::size_t mib = 1024 * 1024;
  const std::string large(50 * mib, '[');
  // After this small parse, whatever the thread's parser holds for ordinary input is already part
  // of `before`. So is `large`, which is filled by now and stays alive through both readings.
  ASSERT_TRUE(base::json::parse("[1]"));
  const std::size_t before = resident_bytes();
  EXPECT_FALSE(base::json::parse(large));
  EXPECT_FALSE(base::record::read<std::vector<int>>(large));
  const std::size_t after = resident_bytes();
  // The margin absorbs ordinary heap changes and is still far below what a grown parser would
  // keep.
  EXPECT_LT(after, before + 16 * mib) << "resident before " << before / mib << " MiB, after " << after / mib
                                      << " MiB";
  EXPECT_EQ(base::json::parse("[1,2]").value(), json::parse("[1,2]"));
}

}  // namespace
