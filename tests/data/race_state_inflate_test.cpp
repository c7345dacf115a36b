/*
 * Checks the path from a base64 payload to timed entries: decode, inflate, parse, find the root
 * array for the kind, then sort its items by time. Failure at any stage gives a fixed message and
 * no entries, while bad single items are dropped and make the result Partial.
 * expect_times_of_entries runs inflate_times on the same payload and requires the same outcome and
 * order, since frames refer to a sample by its place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "data/race_state/inflate.hpp"
#include "race_state_compressed.hpp"

namespace {

using data::race_state::CompressedKind;
using data::race_state::inflate_frames;
using data::race_state::InflateOutcome;
using Kind = InflateOutcome::Kind;
using nlohmann::json;

// Each text names the stage that stopped. The first also covers a payload that is not a string,
// bad base64 and text that is not UTF-8.
constexpr const char* decompress_failed = "Failed to decompress timing frame";
constexpr const char* parse_failed = "Failed to parse decompressed timing payload";
constexpr const char* root_missing = "Timing payload is missing expected root entries";

// A depth of 2 gives [[]], which is valid JSON at any depth, so only a depth limit can reject it.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct FailCase {
  const char* name;
  json payload;
  CompressedKind kind;
  const char* message;
};

// The times alone come as the entries do, in the same order: a frame names its sample by
// its place among them.
void expect_times_of_entries(const json& payload, CompressedKind kind, const InflateOutcome& outcome) {
  const auto times = data::race_state::inflate_times(payload, kind);
  EXPECT_EQ(times.kind, outcome.kind);
  EXPECT_EQ(times.message, outcome.message);
  // Guards the indexing in the loop below. In a helper, ASSERT returns only from the helper, so
  // the calling test goes on.
  ASSERT_EQ(times.entries.size(), outcome.entries.size());
  for (std::size_t i = 0; i < times.entries.size(); ++i) EXPECT_EQ(times.entries[i].time, outcome.entries[i].time) << i;
}

class InflateFailures : public testing::TestWithParam<FailCase> {};

TEST_P(InflateFailures, FailWithTheFixedText) {
  const auto outcome = inflate_frames(GetParam().payload, GetParam().kind);
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_EQ(outcome.message, GetParam().message);
  EXPECT_TRUE(outcome.entries.empty());
  expect_times_of_entries(GetParam().payload, GetParam().kind, outcome);
}

const std::string good_base64 = test::compressed(R"({"Entries":[]})");

// "YWI" lacks its padding. "YWJ=" has padding, but J is 001001 and its last two bits, unused here,
// are not zero; "YWI=" would be the proper form of "ab". 100 nested arrays still parse and fail
// only for lack of the root, while 200 fail in parsing, so the depth limit lies between them. The
// last case has a valid car data root but is read as positions.
INSTANTIATE_TEST_SUITE_P(
    Cases, InflateFailures,
    testing::Values(
        FailCase{"number", json(5), CompressedKind::CarData, decompress_failed},
        FailCase{"object", json::object(), CompressedKind::CarData, decompress_failed},
        FailCase{"bad_alphabet", json("ab-_"), CompressedKind::CarData, decompress_failed},
        FailCase{"padding_left_off", json("YWI"), CompressedKind::CarData, decompress_failed},
        FailCase{"trailing_bits", json("YWJ="), CompressedKind::CarData, decompress_failed},
        FailCase{"not_deflate", json(base::text::base64_encode("plain text")), CompressedKind::CarData,
                 decompress_failed},
        FailCase{"truncated_deflate",
                 json(base::text::base64_encode(
                     test::raw_deflate(R"({"Entries":[{"Utc":"2024-01-01T00:00:00Z","Cars":{}}]})")
                         .substr(0, 10))),
                 CompressedKind::CarData, decompress_failed},
        FailCase{"not_utf8", json(base::text::base64_encode(test::raw_deflate("\"\xff\""))),
                 CompressedKind::CarData, decompress_failed},
        FailCase{"not_json", json(test::compressed("{")), CompressedKind::CarData, parse_failed},
        FailCase{"trailing", json(test::compressed(R"({"Entries":[]} x)")), CompressedKind::CarData,
                 parse_failed},
        FailCase{"too_deep", json(test::compressed(nested(200))), CompressedKind::CarData,
                 parse_failed},
        FailCase{"deep_but_allowed", json(test::compressed(nested(100))), CompressedKind::CarData,
                 root_missing},
        FailCase{"empty_object", json(test::compressed("{}")), CompressedKind::CarData, root_missing},
        FailCase{"root_not_array", json(test::compressed(R"({"Entries":{}})")),
                 CompressedKind::CarData, root_missing},
        FailCase{"kind_decides_layout", json(test::compressed(R"({"Entries":[]})")),
                 CompressedKind::Position, root_missing}),
    [](const testing::TestParamInfo<FailCase>& info) { return info.param.name; });

// An empty array is a full result with nothing in it, unlike a missing root, which fails.
TEST(Inflate, EmptyRootArrayIsComplete) {
  const auto outcome = inflate_frames(json(good_base64), CompressedKind::CarData);
  EXPECT_EQ(outcome.kind, Kind::Complete);
  EXPECT_TRUE(outcome.entries.empty());
}

// 13:02:00.5+02:00 is 11:02:00.5 UTC, the same moment as the third and fourth items, so these
// three must keep their order in the text. A space or a small t may separate date and time, and a
// small z is accepted.
TEST(Inflate, EntriesComeSortedWithEqualTimesInItemOrder) {
  const json payload(test::compressed(R"({"Position":[
      {"Timestamp":"2024-06-22T13:02:00.5+02:00","Entries":{"n":2}},
      {"Timestamp":"2024-06-22T11:01:00.1234567891Z","Entries":{"n":1},"Other":true},
      {"Timestamp":"2024-06-22 11:02:00.5z","Entries":{"n":3}},
      {"Timestamp":"2024-06-22t11:02:00.5Z","Entries":null}]})"));
  const auto outcome = inflate_frames(payload, CompressedKind::Position);
  expect_times_of_entries(payload, CompressedKind::Position, outcome);
  ASSERT_EQ(outcome.kind, Kind::Complete);
  ASSERT_EQ(outcome.entries.size(), 4u);
  EXPECT_EQ(outcome.entries[0].data, json({{"n", 1}}));
  // Ten decimals were sent; the tenth is cut off, leaving 123456789 nanoseconds.
  EXPECT_EQ(outcome.entries[0].time,
            *base::time::UtcDateTime::from_civil(2024, 6, 22, 11, 1, 0, 123456789));
  EXPECT_EQ(outcome.entries[1].data, json({{"n", 2}}));
  EXPECT_EQ(outcome.entries[1].time, *base::time::UtcDateTime::from_civil(2024, 6, 22, 11, 2, 0, 500000000));
  EXPECT_EQ(outcome.entries[2].data, json({{"n", 3}}));
  // A data member that is null still makes an entry, while an item without the member is dropped,
  // as the next test shows.
  EXPECT_TRUE(outcome.entries[3].data.is_null());
}

// The five dropped items are a bare number, one without a time, one whose time is a number, one
// dated 30 February and one without Cars. The last item is good and must survive them.
TEST(Inflate, MalformedItemsAreDroppedAndCounted) {
  const json payload(test::compressed(R"({"Entries":[
      5, {"Cars":{}}, {"Utc":7,"Cars":{}}, {"Utc":"2024-02-30T00:00:00Z","Cars":{}},
      {"Utc":"2024-06-22T11:00:00Z"}, {"Utc":"2024-06-22T11:00:00Z","Cars":{"1":{}}}]})"));
  const auto outcome = inflate_frames(payload, CompressedKind::CarData);
  expect_times_of_entries(payload, CompressedKind::CarData, outcome);
  EXPECT_EQ(outcome.kind, Kind::Partial);
  EXPECT_EQ(outcome.message, "Dropped 5 malformed timing entries");
  ASSERT_EQ(outcome.entries.size(), 1u);
  EXPECT_EQ(outcome.entries[0].data, json::parse(R"({"1":{}})"));
}

TEST(Inflate, InflatedSizeIsCapped) {
  // About 200,000 bytes of one repeated letter compress to far less than the 100,000 limit, so
  // only the size after inflating can exceed it.
  const std::string big = R"({"Entries":[{"Utc":"2024-06-22T11:00:00Z","Cars":")" +
                          std::string(200000, 'a') + R"("}]})";
  ASSERT_EQ(setenv("CORVANE_INFLATE_MAX_BYTES", "100000", 1), 0);
  const auto capped = inflate_frames(json(test::compressed(big)), CompressedKind::CarData);
  // The variable belongs to the whole process, so it is cleared right after the call; left set, it
  // would cap the read below and any later test.
  ASSERT_EQ(unsetenv("CORVANE_INFLATE_MAX_BYTES"), 0);
  EXPECT_EQ(capped.kind, Kind::Failed);
  EXPECT_EQ(capped.message, decompress_failed);
  // The same payload now reads in full, which shows that the limit is looked up again after the
  // change and that the default is larger than this text.
  EXPECT_EQ(inflate_frames(json(test::compressed(big)), CompressedKind::CarData).kind,
            Kind::Complete);
}

}  // namespace
