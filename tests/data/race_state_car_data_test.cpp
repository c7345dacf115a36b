/*
 * Checks that car and position data come out the same from three sources: a parsed JSON value, a
 * frame holding plain text, and a frame naming one sample of a compressed payload. The two table
 * tests send each case through all three, with as_text and as_served wrapping the case's text in
 * frames. Most of the tests after each table call the JSON readers alone and pin exact values. The
 * last car data test moves between several compressed payloads to show that what a frame reads
 * does not depend on which frame was read before it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>

#include "data/race_state/car_data.hpp"
#include "race_state_compressed.hpp"

namespace {

using data::race_state::F1Car;
using data::race_state::F1CarPosition;
using data::race_state::parse_car_data;
using data::race_state::parse_positions;

// json::parse throws on malformed text, so the cases must all be valid JSON; they differ only in
// whether the content fits.
nlohmann::json parsed(const char* text) { return nlohmann::json::parse(text); }

// A replay frame's update: the text itself.
data::race_state::FrameData as_text(const char* text) {
  // The frame takes the shared string along with the text it refers to, which here is the whole
  // string.
  auto block = std::make_shared<const std::string>(text);
  return data::race_state::FrameData(block, *block);
}

// A live frame's update: sample 1 of a compressed payload kept as served, the data given
// beside a sample of other cars before it.
data::race_state::FrameData as_served(const char* data, data::race_state::CompressedKind kind) {
  // The kind decides the key names. "Entries" is the outer array for car data, but the inner map
  // of one sample for positions, so the two layouts cannot be swapped.
  const bool cars = kind == data::race_state::CompressedKind::CarData;
  // This sample is left open: the data under test and the closing brace are added when the payload
  // is put together.
  const std::string sample = cars ? R"({"Utc":"2024-07-05T12:00:00.1Z","Cars":)" : R"({"Timestamp":"2024-07-05T12:00:00.1Z","Entries":)";
  // Car 7 appears in no table case, so reading the wrong sample shows up as a wrong car. Its time
  // is a tenth of a second earlier, which makes it sample 0 in time order as well as in the text.
  const std::string other = cars ? R"({"Utc":"2024-07-05T12:00:00Z","Cars":{"7":[[0,0,0,0,0,0]]}})"
                                 : R"({"Timestamp":"2024-07-05T12:00:00Z","Entries":{"7":["OnTrack",0,0,0]}})";
  // For car data `{}` the text becomes {"Entries":[{..."Cars":{"7":...}},{..."Cars":{}}]} before
  // it is compressed.
  auto block = std::make_shared<const std::string>(
      test::compressed(std::string(cars ? R"({"Entries":[)" : R"({"Position":[)") + other + "," + sample + data + "}]}"));
  return data::race_state::FrameData(block, *block, kind, 1);
}

// Both tables share this row type. It lists no expected values for a case that reads, because the
// test then compares the readers with each other; exact values are pinned in the separate tests.
struct ReadCase {
  const char* data;
  const char* error;  // empty: reads
};

class CarDataTable : public testing::TestWithParam<ReadCase> {};

// A frame holding the text reads the same cars, or fails the same way leaving the cars.
TEST_P(CarDataTable, ReadsOrFailsWithReason) {
  auto cars = parse_car_data(parsed(GetParam().data));
  // The map starts with car 99, which no case contains. A successful read must remove it, so even
  // `{}` has to end in an empty map, and a failed read must leave it as the only car.
  data::race_state::CarDataMap from_text{{"99", F1Car{}}};
  auto replaced = data::race_state::replace_car_data(from_text, as_text(GetParam().data));
  data::race_state::CarDataMap from_served{{"99", F1Car{}}};
  auto served = data::race_state::replace_car_data(
      from_served, as_served(GetParam().data, data::race_state::CompressedKind::CarData));
  if (*GetParam().error == '\0') {
    // ASSERT leaves the test at once, so the values below are not taken from a failed result.
    ASSERT_TRUE(cars.has_value()) << cars.error().text();
    ASSERT_TRUE(replaced.has_value()) << replaced.error().text();
    EXPECT_EQ(from_text, *cars);
    ASSERT_TRUE(served.has_value()) << served.error().text();
    EXPECT_EQ(from_served, *cars);
  } else {
    ASSERT_FALSE(cars.has_value());
    EXPECT_EQ(cars.error().message, GetParam().error);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message, GetParam().error);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(from_text, (data::race_state::CarDataMap{{"99", F1Car{}}}));
    ASSERT_FALSE(served.has_value());
    EXPECT_EQ(served.error().message, GetParam().error);
  }
}

// Channels may be an object or an array of six numbers, and the car itself may be an array holding
// the channels. Unlisted channels such as 1 and 46 are ignored, but a missing 45 is an error.
// 250.0 fails although it is whole, and 2147483648 and -2147483649 lie one step outside i32.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarDataTable,
    testing::Values(
        ReadCase{R"({})", ""},
        ReadCase{R"({"1":{"Channels":{"0":1,"1":9,"2":2,"3":3,"4":4,"5":5,"45":8,"46":0}}})", ""},
        ReadCase{R"({"1":{"Channels":[1,2,3,4,5,8]}})", ""},
        ReadCase{R"({"1":[[1,2,3,4,5,8]]})", ""},
        // Numbers out of order and one given twice: the last counts.
        ReadCase{R"({"2":{"Channels":{"0":1,"2":2,"3":3,"4":4,"5":5,"45":8}},"1":{"Channels":{"0":7,"2":2,"3":3,"4":4,"5":5,"45":8}},"2":{"Channels":{"0":9,"2":2,"3":3,"4":4,"5":5,"45":0}}})", ""},
        ReadCase{R"({"1":{"Channels":{"0":1,"2":2,"3":250.0,"4":4,"5":5,"45":8}}})",
                 "invalid type: floating point `250.0`, expected i32"},
        ReadCase{R"({"1":{"Channels":{"0":2147483648,"2":2,"3":3,"4":4,"5":5,"45":8}}})",
                 "invalid value: integer `2147483648`, expected i32"},
        ReadCase{R"({"1":{"Channels":{"0":-2147483649,"2":2,"3":3,"4":4,"5":5,"45":8}}})",
                 "invalid value: integer `-2147483649`, expected i32"},
        ReadCase{R"({"1":{"Channels":{"0":"12","2":2,"3":3,"4":4,"5":5,"45":8}}})",
                 "invalid type: string, expected i32"},
        ReadCase{R"({"1":{"Channels":{"0":1,"2":2,"3":3,"4":4,"5":5}}})", "missing field `45`"},
        ReadCase{R"({"1":{"Other":{}}})", "missing field `Channels`"},
        ReadCase{R"({"1":{"Channels":[1,2,3,4,5]}})",
                 "invalid length 5, expected struct F1Car with 6 elements"},
        ReadCase{R"({"1":[]})", "invalid length 0, expected struct F1CarChannels with 1 element"},
        ReadCase{R"({"1":5})", "invalid type: integer `5`, expected struct F1CarChannels"},
        ReadCase{R"(null)", "invalid type: null, expected a map"},
        ReadCase{R"("eJyrVkrLz1eyUoo")", "invalid type: string, expected a map"},
        ReadCase{R"([])", "invalid type: sequence, expected a map"}));

// Only the start of the message is fixed here: rfind with position 0 can match nowhere but at the
// beginning, and returns 0 when it does.
TEST(CarData, LongerArrayFails) {
  auto cars = parse_car_data(parsed(R"({"1":{"Channels":[1,2,3,4,5,6,7]}})"));
  ASSERT_FALSE(cars.has_value());
  EXPECT_EQ(cars.error().message.rfind("invalid length 7, expected ", 0), 0u);
}

// Cars are keyed by the text of the number, so "1" and "01" stay two cars. The values of F1Car
// follow the channels in the order 0, 2, 3, 4, 5, 45.
TEST(CarData, KeepsChannelsAndTheRacingNumberAsWritten) {
  auto cars = parse_car_data(parsed(
      R"({"1":{"Channels":{"0":11000,"2":300,"3":8,"4":99,"5":0,"45":12}},
          "01":{"Channels":{"0":1,"2":2,"3":3,"4":4,"5":5,"45":6}}})"));
  ASSERT_TRUE(cars.has_value());
  ASSERT_EQ(cars->size(), 2u);
  EXPECT_EQ(cars->at("1"), (F1Car{11000, 300, 8, 99, 0, 12}));
  EXPECT_EQ(cars->at("01"), (F1Car{1, 2, 3, 4, 5, 6}));
}

// The zeros in the first Channels object would show if it won or if the two were merged.
TEST(CarData, RepeatedChannelsKeyReadsTheLastOne) {
  auto cars = parse_car_data(parsed(
      R"({"4":{"Channels":{"0":0,"2":0,"3":0,"4":0,"5":0,"45":0},
               "Channels":{"0":1,"2":2,"3":3,"4":4,"5":5,"45":6}}})"));
  ASSERT_TRUE(cars.has_value());
  EXPECT_EQ(cars->at("4"), (F1Car{1, 2, 3, 4, 5, 6}));
}

// Uses the smallest and largest i32 in both forms, the ends that the table's failing cases step
// over by one. The unknown member "Extra" beside Channels must not disturb the object form.
TEST(CarData, ObjectAndArrayFormsReadTheSameLimits) {
  auto object = parse_car_data(parsed(
      R"({"1":{"Channels":{"0":-2147483648,"2":2147483647,"3":0,"4":4,"5":5,"45":6},"Extra":[1]}})"));
  auto array = parse_car_data(parsed(R"({"1":[[-2147483648,2147483647,0,4,5,6]]})"));
  ASSERT_TRUE(object.has_value()) << object.error().text();
  ASSERT_TRUE(array.has_value()) << array.error().text();
  EXPECT_EQ(*object, *array);
  EXPECT_EQ(object->at("1"), (F1Car{INT32_MIN, INT32_MAX, 0, 4, 5, 6}));
}

class PositionTable : public testing::TestWithParam<ReadCase> {};

// read_positions gives a list of pairs while parse_positions gives a map, so the lists are turned
// into maps before they are compared.
TEST_P(PositionTable, ReadsOrFailsWithReason) {
  auto positions = parse_positions(parsed(GetParam().data));
  auto from_text = data::race_state::read_positions(as_text(GetParam().data));
  auto served = data::race_state::read_positions(as_served(GetParam().data, data::race_state::CompressedKind::Position));
  if (*GetParam().error == '\0') {
    ASSERT_TRUE(served.has_value()) << served.error().text();
    EXPECT_EQ(data::race_state::PositionMap(served->begin(), served->end()), *positions);
    ASSERT_TRUE(positions.has_value()) << positions.error().text();
    ASSERT_TRUE(from_text.has_value()) << from_text.error().text();
    EXPECT_EQ(data::race_state::PositionMap(from_text->begin(), from_text->end()), *positions);
    // Order is by the text of the racing number. is_sorted accepts equal neighbours, so it would
    // not notice a number listed twice.
    EXPECT_TRUE(std::is_sorted(from_text->begin(), from_text->end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    // Building a map hides duplicates, so the list's own size is checked too: the case with 44
    // given twice must yield two pairs, not three.
    EXPECT_EQ(from_text->size(), positions->size());
  } else {
    ASSERT_FALSE(positions.has_value());
    EXPECT_EQ(positions.error().message, GetParam().error);
    ASSERT_FALSE(from_text.has_value());
    EXPECT_EQ(from_text.error().message, GetParam().error);
    ASSERT_FALSE(served.has_value());
    EXPECT_EQ(served.error().message, GetParam().error);
  }
}

// Coordinates are i64: 9223372036854775807 reads and one more fails. An empty status is accepted,
// but a number in its place is not. In the case with 44 given twice, the last one, status C with X
// 3, counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionTable,
    testing::Values(
        ReadCase{R"({"44":{"Status":"","X":-1234,"Y":0,"Z":9223372036854775807}})", ""},
        ReadCase{R"({"44":{"Status":"A","X":1,"Y":0,"Z":0},"1":{"Status":"B","X":2,"Y":0,"Z":0},"44":{"Status":"C","X":3,"Y":0,"Z":0}})", ""},
        ReadCase{R"({"44":{"Status":"OnTrack","X":12.5,"Y":0,"Z":0}})",
                 "invalid type: floating point `12.5`, expected i64"},
        ReadCase{R"({"44":{"Status":"OnTrack","X":9223372036854775808,"Y":0,"Z":0}})",
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{R"({"44":{"Status":7,"X":1,"Y":0,"Z":0}})",
                 "invalid type: integer `7`, expected a string"},
        ReadCase{R"({"44":["OnTrack",1,2]})",
                 "invalid length 3, expected struct F1CarPosition with 4 elements"},
        ReadCase{R"({"44":true})", "invalid type: boolean `true`, expected struct F1CarPosition"},
        ReadCase{R"(null)", "invalid type: null, expected a map"}));

// In the array form the place decides the meaning: status first, then X, Y and Z.
TEST(Positions, ArrayFormReadsStatusAndCoordinates) {
  auto positions = parse_positions(parsed(R"({"44":["OnTrack",-1234,5,6]})"));
  ASSERT_TRUE(positions.has_value());
  EXPECT_EQ(positions->at("44"), (F1CarPosition{"OnTrack", -1234, 5, 6}));
}

// Members are found by name, so Z may come first. X and Z sit at the two ends of i64.
TEST(Positions, ObjectFormReadsStatusAndCoordinatesAtTheLimits) {
  auto positions = parse_positions(parsed(
      R"({"44":{"Z":9223372036854775807,"Status":"OffTrack","X":-9223372036854775808,"Y":0}})"));
  ASSERT_TRUE(positions.has_value()) << positions.error().text();
  EXPECT_EQ(positions->at("44"), (F1CarPosition{"OffTrack", INT64_MIN, 0, INT64_MAX}));
}

// The samples of compressed payloads read in any order, one payload after another and back,
// each read as its own; a sample the payload does not hold reads as null.
TEST(CarData, CompressedSamplesReadAsServedInAnyOrder) {
  using data::race_state::CompressedKind;
  // The later sample is written first in the text. payload(1, 2) holds 2 at 12:00:01 and then 1 at
  // 12:00:00, so entry 0 gives 1 only if entries are numbered by time.
  const auto payload = [](int first, int second) {
    return std::make_shared<const std::string>(test::compressed(
        R"({"Entries":[{"Utc":"2024-07-05T12:00:01Z","Cars":{"1":[[)" + std::to_string(second) +
        R"(,0,0,0,0,0]]}},{"Utc":"2024-07-05T12:00:00Z","Cars":{"1":[[)" + std::to_string(first) + R"(,0,0,0,0,0]]}}]})"));
  };
  const auto a = payload(1, 2), b = payload(3, 4);
  // Each call starts from an empty map, so no car can be left over from an earlier read. -1 stands
  // for a failed read or a missing car 1, and no payload here contains it.
  const auto rpm = [](const std::shared_ptr<const std::string>& block, std::uint32_t entry) {
    data::race_state::CarDataMap cars;
    const auto read = data::race_state::replace_car_data(cars, data::race_state::FrameData(block, *block, CompressedKind::CarData, entry));
    return read && cars.contains("1") ? cars.at("1").channel_0 : -1;
  };
  // Position samples taking turns with them, as a replay reads the two kinds.
  const auto positions = std::make_shared<const std::string>(test::compressed(
      R"({"Position":[{"Timestamp":"2024-07-05T12:00:00Z","Entries":{"1":["OnTrack",5,0,0]}}]})"));
  const auto x = [&] {
    const auto read = data::race_state::read_positions(data::race_state::FrameData(positions, *positions, CompressedKind::Position, 0));
    return read && read->size() == 1 ? read->front().second.X : -1;
  };
  // In time order: the earlier sample is entry 0.
  EXPECT_EQ(rpm(a, 0), 1);
  EXPECT_EQ(x(), 5);
  EXPECT_EQ(rpm(a, 1), 2);
  // Same entry number as the read before, but another payload: a result remembered by entry alone
  // would give 2 here instead of 4.
  EXPECT_EQ(rpm(b, 1), 4);
  EXPECT_EQ(x(), 5);
  // Goes back to the first payload after the second and the position payload have been read.
  EXPECT_EQ(rpm(a, 0), 1);
  EXPECT_EQ(rpm(b, 0), 3);
  // The payload holds entries 0 and 1, so 2 is the first one past the end; the next check uses an
  // index far beyond it.
  EXPECT_EQ(data::race_state::FrameData(a, *a, CompressedKind::CarData, 2).value(), nullptr);
  EXPECT_EQ(data::race_state::FrameData(a, *a, CompressedKind::CarData, 1u << 31).value(), nullptr);
  // The value is the sample's "Cars" member alone, without the time or the object around it.
  EXPECT_EQ(data::race_state::FrameData(a, *a, CompressedKind::CarData, 1).value(),
            nlohmann::json::parse(R"({"1":[[2,0,0,0,0,0]]})"));
}

}  // namespace
