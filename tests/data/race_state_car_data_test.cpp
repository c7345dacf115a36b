#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "data/race_state/car_data.hpp"

namespace {

using data::race_state::F1Car;
using data::race_state::F1CarPosition;
using data::race_state::parse_car_data;
using data::race_state::parse_positions;

nlohmann::json parsed(const char* text) { return nlohmann::json::parse(text); }

struct ReadCase {
  const char* data;
  const char* error;  // empty: reads
};

class CarDataTable : public testing::TestWithParam<ReadCase> {};

TEST_P(CarDataTable, ReadsOrFailsWithReason) {
  auto cars = parse_car_data(parsed(GetParam().data));
  if (*GetParam().error == '\0') {
    EXPECT_TRUE(cars.has_value()) << cars.error().text();
  } else {
    ASSERT_FALSE(cars.has_value());
    EXPECT_EQ(cars.error().message, GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarDataTable,
    testing::Values(
        ReadCase{R"({})", ""},
        ReadCase{R"({"1":{"Channels":{"0":1,"1":9,"2":2,"3":3,"4":4,"5":5,"45":8,"46":0}}})", ""},
        ReadCase{R"({"1":{"Channels":[1,2,3,4,5,8]}})", ""},
        ReadCase{R"({"1":[[1,2,3,4,5,8]]})", ""},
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

TEST(CarData, LongerArrayFails) {
  auto cars = parse_car_data(parsed(R"({"1":{"Channels":[1,2,3,4,5,6,7]}})"));
  ASSERT_FALSE(cars.has_value());
  EXPECT_EQ(cars.error().message.rfind("invalid length 7, expected ", 0), 0u);
}

TEST(CarData, KeepsChannelsAndTheRacingNumberAsWritten) {
  auto cars = parse_car_data(parsed(
      R"({"1":{"Channels":{"0":11000,"2":300,"3":8,"4":99,"5":0,"45":12}},
          "01":{"Channels":{"0":1,"2":2,"3":3,"4":4,"5":5,"45":6}}})"));
  ASSERT_TRUE(cars.has_value());
  ASSERT_EQ(cars->size(), 2u);
  EXPECT_EQ(cars->at("1"), (F1Car{11000, 300, 8, 99, 0, 12}));
  EXPECT_EQ(cars->at("01"), (F1Car{1, 2, 3, 4, 5, 6}));
}

TEST(CarData, RepeatedChannelsKeyReadsTheLastOne) {
  auto cars = parse_car_data(parsed(
      R"({"4":{"Channels":{"0":0,"2":0,"3":0,"4":0,"5":0,"45":0},
               "Channels":{"0":1,"2":2,"3":3,"4":4,"5":5,"45":6}}})"));
  ASSERT_TRUE(cars.has_value());
  EXPECT_EQ(cars->at("4"), (F1Car{1, 2, 3, 4, 5, 6}));
}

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

TEST_P(PositionTable, ReadsOrFailsWithReason) {
  auto positions = parse_positions(parsed(GetParam().data));
  if (*GetParam().error == '\0') {
    EXPECT_TRUE(positions.has_value()) << positions.error().text();
  } else {
    ASSERT_FALSE(positions.has_value());
    EXPECT_EQ(positions.error().message, GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionTable,
    testing::Values(
        ReadCase{R"({"44":{"Status":"","X":-1234,"Y":0,"Z":9223372036854775807}})", ""},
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

TEST(Positions, ArrayFormReadsStatusAndCoordinates) {
  auto positions = parse_positions(parsed(R"({"44":["OnTrack",-1234,5,6]})"));
  ASSERT_TRUE(positions.has_value());
  EXPECT_EQ(positions->at("44"), (F1CarPosition{"OnTrack", -1234, 5, 6}));
}

TEST(Positions, ObjectFormReadsStatusAndCoordinatesAtTheLimits) {
  auto positions = parse_positions(parsed(
      R"({"44":{"Z":9223372036854775807,"Status":"OffTrack","X":-9223372036854775808,"Y":0}})"));
  ASSERT_TRUE(positions.has_value()) << positions.error().text();
  EXPECT_EQ(positions->at("44"), (F1CarPosition{"OffTrack", INT64_MIN, 0, INT64_MAX}));
}

}  // namespace
