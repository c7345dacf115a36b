/*
 * Checks how raw race-state JSON is read into race-control messages and team-radio captures, and
 * which entries are dropped on the way. The race-control tests start from one valid flag message,
 * lay a case's members over it and read it back alone, so the result's size shows whether it was
 * kept. The view tests pass a whole state keyed by topic and look at order and at missing or
 * wrong-shaped topics. The radio tests join the session's path, the driver list and the captures,
 * then try the address building by itself.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "data/race_state/race_control.hpp"
#include "data/race_state/team_radio.hpp"

namespace {

using namespace data::race_state;
using base::time::NaiveDateTime;
using nlohmann::json;

// Members of `extra` replace those of a valid message whole, and "{}" changes nothing. A null in
// `extra` is stored as a null value and doesn't remove the key.
json flag_message(const char* extra) {
  json message = json::parse(R"({"Utc":"2024-07-05T12:00:00","Category":"Flag","Flag":"YELLOW",
    "Scope":"Sector","Sector":7,"Message":"YELLOW IN TRACK SECTOR 7"})");
  message.update(json::parse(extra));
  return message;
}

// The message goes in as a list of one, so a dropped message gives an empty result and no error.
std::vector<RaceControlMessage> read(const json& message) {
  return race_control_messages(json::array({message}));
}

TEST(RaceControl, FlagMessages) {
  auto messages = read(flag_message("{}"));
  ASSERT_EQ(messages.size(), 1u);
  // The variant's index is compared with the enumerator's number, so the alternatives of `details`
  // must stand in the order of RaceControlCategory.
  EXPECT_EQ(messages[0].details.index(), std::size_t(RaceControlCategory::Flag));
  EXPECT_EQ(messages[0].utc, *NaiveDateTime::from_civil(2024, 7, 5, 12));
  EXPECT_EQ(messages[0].message, "YELLOW IN TRACK SECTOR 7");
  EXPECT_EQ(std::get<RaceControlMessage::Flag>(messages[0].details),
            (RaceControlMessage::Flag{RaceControlFlag::Yellow, RaceControlScope::Sector, 7}));

  struct Case {
    const char* extra;
    std::optional<RaceControlMessage::Flag> flag;
  };
  using F = RaceControlFlag;
  // A sector that is null or 300 is lost while the message stays, and so is a scope of unknown
  // text. A null scope or an unreadable flag drops the whole message. A flag may also be an object
  // whose one key is the name, but only with null as its value.
  const std::vector<Case> cases = {
      {R"({"Sector":null})", RaceControlMessage::Flag{F::Yellow, RaceControlScope::Sector, std::nullopt}},
      {R"({"Sector":300})", RaceControlMessage::Flag{F::Yellow, RaceControlScope::Sector, std::nullopt}},
      {R"({"Scope":"Pitlane"})", RaceControlMessage::Flag{F::Yellow, std::nullopt, 7}},
      {R"({"Flag":"DOUBLE YELLOW","Scope":"Track"})", RaceControlMessage::Flag{F::DoubleYellow, RaceControlScope::Track, 7}},
      {R"({"Flag":{"BLACK AND WHITE":null}})", RaceControlMessage::Flag{F::BlackAndWhite, RaceControlScope::Sector, 7}},
      {R"({"Flag":"CHEQUERED"})", RaceControlMessage::Flag{F::Chequered, RaceControlScope::Sector, 7}},
      {R"({"Flag":"yellow"})", std::nullopt},
      {R"({"Flag":"PURPLE"})", std::nullopt},
      {R"({"Flag":{"YELLOW":1}})", std::nullopt},
      {R"({"Flag":null})", std::nullopt},
      {R"({"Scope":null})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read_back = read(flag_message(c.extra));
    // This must stop the test on a wrong size, since element 0 is read next.
    ASSERT_EQ(read_back.size(), c.flag ? 1u : 0u) << c.extra;
    if (c.flag) {
      EXPECT_EQ(std::get<RaceControlMessage::Flag>(read_back[0].details), *c.flag) << c.extra;
    }
  }
  // A null laid over the message can't stand for a missing key, so Scope is erased to cover that
  // case too.
  json no_scope = flag_message("{}");
  no_scope.erase("Scope");
  EXPECT_TRUE(read(no_scope).empty());
}

TEST(RaceControl, CategoriesAndTimes) {
  // Names match by exact case: "flag" counts as Other, as do unknown names, while a category that
  // isn't text drops the message. Drs also needs a Status it knows. The time must be whole seconds
  // without a zone, so ".5" and "Z" both drop the message.
  const std::vector<std::pair<const char*, std::optional<RaceControlCategory>>> cases = {
      {R"({"Category":"Driver"})", RaceControlCategory::Driver},
      {R"({"Category":"Other"})", RaceControlCategory::Other},
      {R"({"Category":"Drs","Status":"DISABLED"})", RaceControlCategory::Drs},
      {R"({"Category":"Drs","Status":"OFF"})", std::nullopt},
      {R"({"Category":"Drs"})", std::nullopt},
      {R"({"Category":"flag"})", RaceControlCategory::Other},
      {R"({"Category":"SafetyCar"})", RaceControlCategory::Other},
      {R"({"Category":"CarEvent"})", RaceControlCategory::Other},
      {R"({"Category":1})", std::nullopt},
      {R"({"Category":"Other","Message":null})", std::nullopt},
      {R"({"Category":"Other","Utc":"2024-07-05T12:00:00.5"})", std::nullopt},
      {R"({"Category":"Other","Utc":"2024-07-05T12:00:00Z"})", std::nullopt},
  };
  for (const auto& [extra, category] : cases) {
    auto messages = read(flag_message(extra));
    ASSERT_EQ(messages.size(), category ? 1u : 0u) << extra;
    if (category) {
      EXPECT_EQ(messages[0].details.index(), std::size_t(*category)) << extra;
    }
  }
  EXPECT_EQ(std::get<RaceControlMessage::Drs>(read(flag_message(R"({"Category":"Drs","Status":"DISABLED"})"))[0].details).status,
            RaceControlStatus::Disabled);
}

TEST(RaceControl, ViewIsNewestFirstAndStable) {
  json raw = {{"RaceControlMessages", {{"Messages", json::array()}}}};
  // A reference into `raw`, so the later erase and push also change what the second view reads.
  auto& list = raw["RaceControlMessages"]["Messages"];
  list.push_back(flag_message(R"({"Message":"a","Utc":"2024-07-05T12:00:00"})"));
  list.push_back("not a message");
  list.push_back(flag_message(R"({"Message":"b","Utc":"2024-07-05T12:00:05"})"));
  list.push_back(flag_message(R"({"Message":"c","Utc":"2024-07-05T12:00:05"})"));
  list.push_back(flag_message(R"({"Message":"d","Utc":"2024-07-05T11:59:59"})"));
  auto view = race_control_view(raw);
  ASSERT_TRUE(view);
  std::string order;
  for (const auto& message : *view) {
    order += message.message;
  }
  // b and c share 12:00:05 and keep their list order, then come a at 12:00:00 and d at 11:59:59.
  // The text entry is skipped.
  EXPECT_EQ(order, "bcad");

  // In time order already, as sent: equal times still keep the order given.
  list.erase(list.begin() + 4);
  // With d gone from index 4 the times only rise, yet simply reversing the list would give "ecba",
  // with c wrongly before b.
  list.push_back(flag_message(R"({"Message":"e","Utc":"2024-07-05T12:00:10"})"));
  view = race_control_view(raw);
  ASSERT_TRUE(view);
  order.clear();
  for (const auto& message : *view) {
    order += message.message;
  }
  EXPECT_EQ(order, "ebca");

  // Messages of the wrong kind, a missing topic and a root that is no object each give no view,
  // which differs from an empty one.
  EXPECT_FALSE(race_control_view(json::parse(R"({"RaceControlMessages":{"Messages":{}}})")));
  EXPECT_FALSE(race_control_view(json::object()));
  EXPECT_FALSE(race_control_view(json::array()));
}

// Only the first two captures can be shown. The others, in order, have a time without an offset, a
// driver without TeamColour, a number not in DriverList, a number that isn't text, and no Path.
json radio_state() {
  return json::parse(R"({
    "SessionInfo":{"Path":"2024/2024-07-07_British_Grand_Prix/2024-07-05_Practice_1/"},
    "DriverList":{"1":{"Tla":"VER","TeamColour":"3671C6"},"44":{"Tla":"HAM"}},
    "TeamRadio":{"Captures":[
      {"Utc":"2024-07-05T11:20:29.722Z","RacingNumber":"1","Path":"TeamRadio/MAXVER01_1_20240705_122015.mp3"},
      {"Utc":"2024-07-05T13:21:00+01:00","RacingNumber":"1","Path":"TeamRadio/b.mp3"},
      {"Utc":"2024-07-05T11:22:00","RacingNumber":"1","Path":"TeamRadio/c.mp3"},
      {"Utc":"2024-07-05T11:23:00Z","RacingNumber":"44","Path":"TeamRadio/d.mp3"},
      {"Utc":"2024-07-05T11:24:00Z","RacingNumber":"16","Path":"TeamRadio/e.mp3"},
      {"Utc":"2024-07-05T11:25:00Z","RacingNumber":1,"Path":"TeamRadio/f.mp3"},
      {"Utc":"2024-07-05T11:26:00Z","RacingNumber":"1"}]}})");
}

TEST(TeamRadio, ViewKeepsNamedCapturesNewestFirst) {
  auto view = team_radio_view(radio_state(), "https://example.test/static");
  ASSERT_TRUE(view);
  ASSERT_EQ(view->size(), 2u);
  // 13:21 at +01:00 is 12:21 UTC, later than the first capture's 11:20:29, so the second capture
  // leads.
  EXPECT_EQ((*view)[0], (TeamRadioCapture{"VER", "3671C6",
                                          "https://example.test/static/2024/2024-07-07_British_Grand_Prix/"
                                          "2024-07-05_Practice_1/TeamRadio/b.mp3",
                                          *base::time::UtcDateTime::from_civil(2024, 7, 5, 12, 21)}))
      << "the offset is converted to UTC";
  EXPECT_EQ((*view)[1].utc, *base::time::UtcDateTime::from_civil(2024, 7, 5, 11, 20, 29, 722'000'000));

  for (const char* topic : {"SessionInfo", "DriverList", "TeamRadio"}) {
    json raw = radio_state();
    raw[topic] = json::array();
    EXPECT_FALSE(team_radio_view(raw, "https://example.test/static")) << topic;
  }
}

TEST(TeamRadio, ClipAddressesAreCheckedAndEncoded) {
  const std::string base = "https://example.test/static";
  // Session and clip are joined with no slash added, hence "sTeamRadio". Slashes stay, while a
  // space, "%", "+" and the two UTF-8 bytes of "é" are percent-encoded. Parent steps, a leading
  // slash, "?", "#", a backslash, a line break or an empty clip give no address.
  const std::vector<std::tuple<const char*, const char*, std::optional<std::string>>> cases = {
      {"2024/s/", "TeamRadio/a.mp3", base + "/2024/s/TeamRadio/a.mp3"},
      {"2024/s", "TeamRadio/a.mp3", base + "/2024/sTeamRadio/a.mp3"},
      {"2024/s/", "Team Radio/a%b+é.mp3", base + "/2024/s/Team%20Radio/a%25b%2B%C3%A9.mp3"},
      {"2024/s/", "../../secret", std::nullopt},
      {"2024/../s/", "a.mp3", std::nullopt},
      {"/2024/s/", "a.mp3", std::nullopt},
      {"2024/s/", "/a.mp3", std::nullopt},
      {"2024/s/", "a.mp3?x=1", std::nullopt},
      {"2024/s/", "a.mp3#x", std::nullopt},
      {"2024\\s/", "a.mp3", std::nullopt},
      {"2024/s/", "a\n.mp3", std::nullopt},
      {"2024/s/", "", std::nullopt},
  };
  for (const auto& [session, clip, url] : cases) {
    EXPECT_EQ(audio_url(base, session, clip), url) << session << " + " << clip;
  }
  json raw = radio_state();
  // Index 1 is b.mp3, one of the two captures otherwise kept, so the size falls from 2 to 1.
  raw["TeamRadio"]["Captures"][1]["Path"] = "../b.mp3";
  EXPECT_EQ(team_radio_view(raw, base)->size(), 1u) << "an unsafe clip path drops its capture";
}

}  // namespace
