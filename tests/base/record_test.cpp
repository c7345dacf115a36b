/*
 * Checks the reading of JSON text into C++ types and the writing back. A type is tied to its JSON
 * form by a `describe` overload taking Tag<T>; Embedded has its own Codec instead. The types below
 * are therefore part of the tests: the order of their fields fixes the written text, the array
 * form and which missing field is named first. Expected errors include line and column, so
 * changing an input's length or a member's name means counting the columns again.
 */
#include "base/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using base::record::field;
using base::record::Tag;

enum class Edition { eu, asia, usa, latam };
// The order of the variants is also the order in which the error for an unknown name lists them.
constexpr auto describe(Tag<Edition>) {
  using base::record::variant;
  return base::record::enumeration("Edition", variant("eu", Edition::eu),
                                   variant("asia", Edition::asia), variant("usa", Edition::usa),
                                   variant("latam", Edition::latam));
}

// The initial values do not make members optional: leaving one out of the input is still an error,
// as none of the fields is marked `defaulted`. Member{} has to go on matching default_file.
struct Member {
  bool activated = false;
  bool with_team_handicaps = false;
  std::int64_t score = 5;
  std::int64_t score_offset = 15;
  Edition edition = Edition::eu;
  bool operator==(const Member&) const = default;
};
// A record may also be given as an array, whose values are taken in this order, so
// [true,true,-3,0,"asia"] puts -3 in score. Swapping two fields here changes both that meaning and
// the written text.
constexpr auto describe(Tag<Member>) {
  return base::record::fields("Member", field("activated", &Member::activated),
                              field("with_team_handicaps", &Member::with_team_handicaps),
                              field("score", &Member::score),
                              field("score_offset", &Member::score_offset),
                              field("edition", &Member::edition));
}

// The exact text of Member{}, 90 bytes long. Cases that append to it count on from there: with "
// x" added, the x is at column 92.
constexpr std::string_view default_file =
    R"({"activated":false,"with_team_handicaps":false,"score":5,"score_offset":15,"edition":"eu"})";

TEST(Record, ReadsAStrictRecord) {
  struct Case {
    std::string input;
    std::optional<Member> expected;  // else the error
    std::string error;
  };
  const Member asia{true, true, -3, 0, Edition::asia};
  // Unknown members are skipped and names are case-sensitive, so "Activated" does not fill
  // activated. A missing field is placed at the closing brace, a duplicate at the end of its
  // second key, and a scalar of the wrong kind at its last byte: in {"score":5.0} the number takes
  // columns 10 to 12. 9223372036854775808 is read as a number and then refused as i64, while
  // 99999999999999999999 fits no 64-bit type and fails as a number.
  const Case cases[] = {
      {std::string(default_file), Member{}, ""},
      {"\n{ \"edition\" : \"asia\", \"extra\": {\"x\":[1,{\"y\":null}],\"s\":\"}]\\\"\"},\r\n"
       " \"score\":-3, \"score_offset\":0, \"with_team_handicaps\":true, \"activated\":true,"
       " \"n\": 1.5e3, \"Activated\": 7 }\r\n\t",
       asia, ""},
      {R"([true,true,-3,0,"asia"])", asia, ""},
      {R"({"activated":true,"with_team_handicaps":true,"score":-3,"score_offset":0,"edition":{"asia":null}})",
       asia, ""},
      {R"({"activated":true,"with_team_handicaps":true,"score":-3,"score_offset":0,"edition":"a\u0073ia"})",
       asia, ""},
      // form and framing
      {"", {}, "EOF while parsing a value at line 1 column 0"},
      {" \n ", {}, "EOF while parsing a value at line 2 column 1"},
      {std::string(default_file) + " x", {}, "trailing characters at line 1 column 92"},
      {"\xEF\xBB\xBF" + std::string(default_file), {}, "expected value at line 1 column 1"},
      {R"({"activated":false,})", {}, "trailing comma at line 1 column 20"},
      {"5", {}, "invalid type: integer `5`, expected struct Member at line 1 column 1"},
      {R"("x")", {}, "invalid type: string, expected struct Member at line 1 column 3"},
      {"null", {}, "invalid type: null, expected struct Member at line 1 column 4"},
      // members
      {R"({"activated":false,"with_team_handicaps":false,"score":5,"score_offset":15})", {},
       "missing field `edition` at line 1 column 75"},
      {R"({"with_team_handicaps":false,"score":5,"score_offset":15})", {},
       "missing field `activated` at line 1 column 57"},
      {R"({"Activated":false,"with_team_handicaps":false,"score":5,"score_offset":15,"edition":"eu"})",
       {}, "missing field `activated` at line 1 column 90"},
      {R"({"score":1,"score":2})", {}, "duplicate field `score` at line 1 column 18"},
      {R"([true,false,1,2])", {}, "invalid length 4, expected struct Member with 5 elements at line 1 column 16"},
      {R"([true,false,1,2,"usa",3])", {},
       "invalid length 6, expected fewer elements in array at line 1 column 24"},
      {R"([true,false,1,2,"usa"] [])", {}, "trailing characters at line 1 column 24"},
      // booleans
      {R"({"activated":1})", {}, "invalid type: integer `1`, expected a boolean at line 1 column 14"},
      {R"({"activated":"true"})", {}, "invalid type: string, expected a boolean at line 1 column 19"},
      {R"({"activated":null})", {}, "invalid type: null, expected a boolean at line 1 column 17"},
      // integers
      {R"({"score":5.0})", {}, "invalid type: floating point `5.0`, expected i64 at line 1 column 12"},
      {R"({"score":5e0})", {}, "invalid type: floating point `5.0`, expected i64 at line 1 column 12"},
      {R"({"score":"5"})", {}, "invalid type: string, expected i64 at line 1 column 12"},
      {R"({"score":null})", {}, "invalid type: null, expected i64 at line 1 column 13"},
      {R"({"score":9223372036854775808})", {},
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      {R"({"score":99999999999999999999})", {}, "number out of range at line 1 column 29"},
      {"{\n  \"score\": 5.5\n}", {}, "invalid type: floating point `5.5`, expected i64 at line 2 column 14"},
      // the edition
      {R"({"edition":"EU"})", {}, "unknown variant, expected one of `eu`, `asia`, `usa`, `latam` at line 1 column 15"},
      {R"({"edition":" eu"})", {}, "unknown variant, expected one of `eu`, `asia`, `usa`, `latam` at line 1 column 16"},
      {R"({"edition":""})", {}, "unknown variant, expected one of `eu`, `asia`, `usa`, `latam` at line 1 column 13"},
      {R"({"edition":{"gold":null}})", {}, "unknown variant, expected one of `eu`, `asia`, `usa`, `latam` at line 1 column 18"},
      {R"({"edition":{"usa":1}})", {}, "invalid type: integer `1`, expected unit variant at line 1 column 19"},
      {R"({"edition":{}})", {}, "invalid value: map, expected map with a single key at line 1 column 13"},
      {R"({"edition":{"eu":null,"usa":null}})", {},
       "invalid value: map, expected map with a single key at line 1 column 33"},
      {R"({"edition":{"usa" null}})", {}, "expected `:` at line 1 column 19"},
      {R"({"edition":5})", {}, "invalid type: integer `5`, expected enum Edition at line 1 column 12"},
      {R"({"edition":null})", {}, "invalid type: null, expected enum Edition at line 1 column 15"},
  };
  for (const auto& c : cases) {
    auto r = base::record::read<Member>(c.input);
    if (c.expected) {
      ASSERT_TRUE(r) << c.input << "\n" << r.error().text();
      EXPECT_EQ(*r, *c.expected) << c.input;
    } else {
      EXPECT_EQ(r ? "ok" : r.error().text(), c.error) << c.input;
    }
  }
}

TEST(Record, WritesFieldsInDeclarationOrder) {
  EXPECT_EQ(base::record::write(Member{}), default_file);
  EXPECT_EQ(default_file.size(), 90u);
  Member c{true, false, -9223372036854775807LL - 1, 0, Edition::usa};
  std::string text = base::record::write(c);
  EXPECT_EQ(text,
            R"({"activated":true,"with_team_handicaps":false,"score":-9223372036854775808,"score_offset":0,"edition":"usa"})");
  auto back = base::record::read<Member>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
  // No variant has the value 7, so null is written. Reading does not take null as an Edition, so
  // such a value does not survive a round trip.
  EXPECT_EQ(base::record::write(static_cast<Edition>(7)), "null");
}

template <class T>
struct One {
  T v{};
};
template <class T>
constexpr auto describe(Tag<One<T>>) {
  return base::record::fields("One", field("v", &One<T>::v));
}

// Wraps the number as {"v":number} and reads it as One<T>. An error is returned as its message
// alone, so the expected text needs no column; a success is written back, which turns -0 into 0.
template <class T>
std::string read_one(std::string_view number) {
  auto r = base::record::read<One<T>>("{\"v\":" + std::string(number) + "}");
  if (!r) return r.error().message;
  std::string out;
  base::record::write(r->v, out);
  return out;
}

TEST(Record, IntegerWidths) {
  struct Case {
    std::string (*read)(std::string_view);
    std::string input;
    std::string result;  // the value written back, or the error message
  };
  // A number that fits 64 bits but not T is an invalid value, as 128 is for i8, while
  // 18446744073709551616 fails before T matters. Floats are refused even when whole, and 1E2 is
  // reported by its value, 100.0, not as it was spelled.
  const Case cases[] = {
      {read_one<std::int8_t>, "-128", "-128"},
      {read_one<std::int8_t>, "127", "127"},
      {read_one<std::int8_t>, "-129", "invalid value: integer `-129`, expected i8"},
      {read_one<std::int8_t>, "128", "invalid value: integer `128`, expected i8"},
      {read_one<std::uint8_t>, "255", "255"},
      {read_one<std::uint8_t>, "256", "invalid value: integer `256`, expected u8"},
      {read_one<std::uint8_t>, "-1", "invalid value: integer `-1`, expected u8"},
      {read_one<std::uint8_t>, "-0", "0"},
      {read_one<std::int16_t>, "-32768", "-32768"},
      {read_one<std::int16_t>, "32768", "invalid value: integer `32768`, expected i16"},
      {read_one<std::uint16_t>, "65535", "65535"},
      {read_one<std::uint16_t>, "65536", "invalid value: integer `65536`, expected u16"},
      {read_one<std::int32_t>, "-2147483648", "-2147483648"},
      {read_one<std::int32_t>, "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {read_one<std::uint32_t>, "4294967295", "4294967295"},
      {read_one<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {read_one<std::int64_t>, "-9223372036854775808", "-9223372036854775808"},
      {read_one<std::int64_t>, "9223372036854775807", "9223372036854775807"},
      {read_one<std::uint64_t>, "18446744073709551615", "18446744073709551615"},
      {read_one<std::uint64_t>, "18446744073709551616", "number out of range"},
      {read_one<std::uint64_t>, "-1", "invalid value: integer `-1`, expected u64"},
      {read_one<std::uint8_t>, "1.0", "invalid type: floating point `1.0`, expected u8"},
      {read_one<std::uint8_t>, "1E2", "invalid type: floating point `100.0`, expected u8"},
      {read_one<std::uint8_t>, "\"7\"", "invalid type: string, expected u8"},
      {read_one<std::uint8_t>, "true", "invalid type: boolean `true`, expected u8"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.result) << c.input;
}

struct Lap {
  std::uint16_t number = 0;
  // Leaving this out and giving null both read as no value, which is written as null.
  std::optional<std::string> time;
  bool operator==(const Lap&) const = default;
};
constexpr auto describe(Tag<Lap>) {
  return base::record::fields("Lap", field("number", &Lap::number), field("time", &Lap::time));
}

struct Driver {
  std::string name;
  std::vector<Lap> laps;
  std::map<std::string, std::uint8_t> positions;
  nlohmann::json extra;
  // Marked `defaulted` below, so it keeps this 3 when the input leaves it out; unlike an optional
  // member it does not accept null.
  std::int32_t points = 3;
  std::optional<Edition> channel;
};
constexpr auto describe(Tag<Driver>) {
  return base::record::fields("Driver", field("name", &Driver::name), field("laps", &Driver::laps),
                              field("positions", &Driver::positions),
                              field("extra", &Driver::extra),
                              field("points", &Driver::points, base::record::defaulted),
                              field("channel", &Driver::channel));
}

TEST(Record, NestedRecordsContainersAndOptionalMembers) {
  // The three laps use the object form, the array form with null, and an object without time.
  // `points` is missing and the members are out of declared order.
  auto r = base::record::read<Driver>(
      R"({"laps":[{"number":1,"time":"1:31.2"},[2,null],{"number":3}],"name":"VER",)"
      R"("positions":{"2":1,"10":4},"extra":{"b":[1,2.5,"x"],"a":null},"channel":null})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->name, "VER");
  EXPECT_EQ(r->laps, (std::vector<Lap>{{1, "1:31.2"}, {2, std::nullopt}, {3, std::nullopt}}));
  EXPECT_EQ(r->positions, (std::map<std::string, std::uint8_t>{{"10", 4}, {"2", 1}}));
  EXPECT_EQ(r->extra, nlohmann::json::parse(R"({"a":null,"b":[1,2.5,"x"]})"));
  EXPECT_EQ(r->points, 3);
  EXPECT_FALSE(r->channel);
  // Members go back to declared order, `points` is written although the input had none, and map
  // keys sort as strings, so "10" comes before "2".
  EXPECT_EQ(base::record::write(*r),
            R"({"name":"VER","laps":[{"number":1,"time":"1:31.2"},{"number":2,"time":null},)"
            R"({"number":3,"time":null}],"positions":{"10":4,"2":1},"extra":{"a":null,"b":[1,2.5,"x"]},)"
            R"("points":3,"channel":null})");
}

TEST(Record, FaultsInsideNestedValuesArePlacedAtTheValue) {
  struct Case {
    std::string input;
    std::string error;
  };
  // These are 37 bytes, so what a row adds starts at column 38. In the first row the string "2"
  // ends at byte 34 of the addition, which is column 71.
  const std::string head = R"({"name":"x","extra":0,"positions":{},)";
  // The skipped member has brackets and an escaped quote inside its strings, so a skip that only
  // counted brackets would end in the wrong place and miss the fault in `laps`. A repeated map key
  // is a fault here, whereas base::json::parse keeps the last value.
  const Case cases[] = {
      {head + R"("laps":[{"number":1},{"number":"2"}]})",
       "invalid type: string, expected u16 at line 1 column 71"},
      {head + R"("skip":{"s":"]}\"[{","t":[{"u":"}"}]},"laps":[[1,"a",3]]})",
       "invalid length 3, expected fewer elements in array at line 1 column 92"},
      {head + R"("laps":[[1,5]]})", "invalid type: integer `5`, expected a string at line 1 column 49"},
      {R"({"name":"x","extra":0,"laps":[],"positions":{"1":2,"1":3}})",
       "duplicate key in map at line 1 column 54"},
      {R"({"name":"x","extra":0,"laps":[],"positions":{"1":2},"points":null})",
       "invalid type: null, expected i32 at line 1 column 65"},
      {R"({"name":"x","laps":[],"positions":{}})", "missing field `extra` at line 1 column 37"},
      {R"({"name":"x","extra":0,"laps":{},"positions":{}})",
       "invalid type: map, expected a sequence at line 1 column 31"},
  };
  for (const auto& c : cases) {
    auto r = base::record::read<Driver>(c.input);
    EXPECT_EQ(r ? "ok" : r.error().text(), c.error) << c.input;
  }
}

// Each tree that holds a list costs two nesting levels, its object and the list.
struct Tree {
  std::optional<std::vector<Tree>> c;
};
constexpr auto describe(Tag<Tree>) { return base::record::fields("Tree", field("c", &Tree::c)); }

// `k` trees, each holding the next in its list, around `leaf`.
std::string tree(std::size_t k, std::string_view leaf) {
  std::string s;
  for (std::size_t i = 0; i < k; ++i) s += R"({"c":[)";
  s += leaf;
  for (std::size_t i = 0; i < k; ++i) s += "]}";
  return s;
}

std::string arrays(std::size_t n, std::string_view inner) {
  return std::string(n, '[') + std::string(inner) + std::string(n, ']');
}

template <class T>
std::string outcome(const std::string& text) {
  auto r = base::record::read<T>(text);
  return r ? "ok" : r.error().text();
}

// Arrays and objects that are read may nest down to level 127, the outermost value being
// level 1; members that are skipped may nest far deeper.
TEST(Record, NestingLimitHoldsForWhatIsReadOnly) {
  const std::string driver = R"({"name":"x","laps":[],"positions":{},"extra":)";
  const std::string lap = R"({"junk":)";
  // 63 trees take 126 levels, so the leaf {} is level 127 and passes, but the list in {"c":[]} is
  // level 128, at column 63 * 6 + 6 = 384. A Driver is itself level 1, so `extra` has 126 left.
  // Skipped members have a bound of their own: the record, 4094 arrays and the innermost {} make
  // 4096 levels and pass, and one array more is refused at the innermost brace, column 8 + 4095 +
  // 1 = 4104.
  const std::string cases[][2] = {
      {outcome<Tree>(tree(63, "{}")), "ok"},
      {outcome<Tree>(tree(63, R"({"c":[]})")), "recursion limit exceeded at line 1 column 384"},
      {outcome<std::vector<Tree>>("[" + tree(63, "{}") + "]"),
       "recursion limit exceeded at line 1 column 380"},
      {outcome<Driver>(driver + arrays(126, "1") + "}"), "ok"},
      {outcome<Driver>(driver + arrays(127, "1") + "}"),
       "recursion limit exceeded at line 1 column 172"},
      {outcome<nlohmann::json>(arrays(127, "")), "ok"},
      {outcome<nlohmann::json>(arrays(128, "")), "recursion limit exceeded at line 1 column 128"},
      {outcome<Lap>(lap + arrays(4094, "{}") + R"(,"number":9})"), "ok"},
      {outcome<Lap>(lap + arrays(4095, R"({"a":1})") + R"(,"number":9})"),
       "recursion limit exceeded at line 1 column 4104"},
  };
  for (const auto& [result, expected] : cases) EXPECT_EQ(result, expected);
}

TEST(Record, ErrorsNeverQuoteStringContent) {
  const std::string secret = "s3cr3t-token";
  const std::string inputs[] = {
      R"({"score":")" + secret + R"("})",
      R"({"edition":")" + secret + R"("})",
      R"({"edition":{")" + secret + R"(":null}})",
      R"({"activated":[")" + secret + R"("]})",
      R"({"x":")" + secret + "\x01\"}",
      R"({"x":")" + secret + R"(\q"})",
      R"({"x":")" + secret,
      R"(")" + secret + R"(")",
  };
  for (const auto& input : inputs) {
    auto r = base::record::read<Member>(input);
    ASSERT_FALSE(r) << input;
    // Searching for the first six characters alone also catches a shortened quotation.
    EXPECT_EQ(r.error().text().find("s3cr3t"), std::string::npos) << r.error().text();
  }
}

// A field whose string holds a JSON document of its own, read while the outer one is.
struct Embedded {
  Member config;
};
// `lap` is written after `inner`, so reading it back shows that the outer read goes on undisturbed
// once the embedded document is done.
struct Envelope {
  Embedded inner;
  Lap lap;
};
constexpr auto describe(Tag<Envelope>) {
  return base::record::fields("Envelope", field("inner", &Envelope::inner),
                              field("lap", &Envelope::lap));
}

}  // namespace

// A specialisation has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed above and opened again below. It must also come before the first read or
// write of an Envelope.
template <>
struct base::record::Codec<Embedded> {
  // The string codec first undoes the escaping, then `text` is read as a document of its own by a
  // nested call while the outer read is still under way. `out` is changed only when both succeed.
  static bool read(Value v, Embedded& out, Context& ctx) {
    std::string text;
    if (!Codec<std::string>::read(v, text, ctx)) return false;
    auto config = base::record::read<Member>(text);
    // Positions in the inner error count from the start of `text` and would mislead in the outer
    // document, so a fixed message is reported instead.
    if (!config) return ctx.fail("invalid embedded member");
    out.config = *config;
    return true;
  }
  static void write(const Embedded& in, std::string& out) {
    // The member becomes JSON text first and is then written as a string, so its quotes are
    // escaped: {"activated" turns into {\"activated\" in the outer text.
    Codec<std::string>::write(base::record::write(in.config), out);
  }
};

namespace {

TEST(Record, ReadsInsideAReadAndFromParsedValues) {
  Envelope e{{Member{true, true, 1, 2, Edition::asia}}, {4, "x"}};
  std::string text = base::record::write(e);
  auto back = base::record::read<Envelope>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->inner.config, e.inner.config);
  EXPECT_EQ(back->lap, e.lap);

  auto from_value = base::record::read_value<Lap>(nlohmann::json{{"number", 7}, {"time", nullptr}});
  ASSERT_TRUE(from_value);
  EXPECT_EQ(from_value->number, 7);
  // This value was never text. The column is the one the fault has in the compact form
  // {"number":-7}, where -7 ends at byte 12.
  auto bad = base::record::read_value<Lap>(nlohmann::json{{"number", -7}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid value: integer `-7`, expected u16 at line 1 column 12");
}

}  // namespace
