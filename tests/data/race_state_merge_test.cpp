#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "data/race_state/merge.hpp"

namespace {

using nlohmann::json;

struct MergeCase {
  const char* target;
  const char* update;
  const char* expected;
};

class MergeTable : public testing::TestWithParam<MergeCase> {};

// The update as a value, and as the text a replay's frame holds, merged from its parsed form;
// and that text with over a megabyte of blanks after it, within a block that has the reader's
// padding after it, read whole into a value whose pieces are moved into the target.
TEST_P(MergeTable, GivesExpectedValue) {
  const auto& c = GetParam();
  json target = json::parse(c.target);
  const json update = json::parse(c.update);
  data::race_state::merge(target, update);
  EXPECT_EQ(target, json::parse(c.expected)) << "target " << c.target << " update " << c.update;

  json from_text = json::parse(c.target);
  auto text = std::make_shared<const std::string>(c.update);
  data::race_state::merge(from_text, data::race_state::FrameData(text, *text));
  EXPECT_EQ(from_text, json::parse(c.expected)) << "target " << c.target << " update text " << c.update;

  json from_large_text = json::parse(c.target);
  const std::string large = c.update + std::string(1024 * 1024, ' ');
  auto padded = std::make_shared<const std::string>(large + std::string(base::json::padding, '7'));
  const data::race_state::FrameData large_update(padded, std::string_view(*padded).substr(0, large.size()));
  ASSERT_TRUE(large_update.padded());
  data::race_state::merge(from_large_text, large_update);
  EXPECT_EQ(from_large_text, json::parse(c.expected)) << "target " << c.target << " large update " << c.update;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTable,
    testing::Values(
        MergeCase{R"({"A":1})", R"({"B":2})", R"({"A":1,"B":2})"},
        MergeCase{R"({"A":{"x":1,"y":2}})", R"({"A":{"y":3}})", R"({"A":{"x":1,"y":3}})"},
        MergeCase{R"({"A":1})", R"({"A":null})", R"({"A":null})"},
        MergeCase{R"({"L":[10,20]})", R"({"L":{"1":25}})", R"({"L":[10,25]})"},
        MergeCase{R"({"L":[10,20]})", R"({"L":{"5":30}})", R"({"L":[10,20,30]})"},
        MergeCase{R"({"L":[10,20,30]})", R"({"L":{"10":{"a":1},"2":{"b":2}}})",
                  R"({"L":[10,20,{"b":2},{"a":1}]})"},
        MergeCase{R"({"L":[{"a":1}]})", R"({"L":{"-1":1,"":2,"x":3,"1.0":4,"+":5,"-":6," 0":7}})",
                  R"({"L":[{"a":1}]})"},
        MergeCase{R"([1,2])", R"({"+1":9})", R"([1,9])"},
        MergeCase{R"([1,2])", R"({"001":9})", R"([1,9])"},
        MergeCase{R"([1])", R"({"18446744073709551616":9})", R"([1])"},
        MergeCase{R"([1])", R"({"18446744073709551615":9})", R"([1,9])"},
        MergeCase{R"({"L":[1,2]})", R"({"L":[3]})", R"({"L":[3]})"},
        MergeCase{R"("text")", R"({})", R"({})"},
        MergeCase{R"([1])", R"({})", R"([1])"},
        MergeCase{R"({"a":1})", R"({})", R"({"a":1})"},
        MergeCase{R"(5)", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
        MergeCase{R"(null)", R"([1])", R"([1])"},
        // Nine elements patched at 9 and 10: both are appended, in numeric order.
        MergeCase{R"([0,1,2,3,4,5,6,7,8])", R"({"10":"ten","9":"nine"})",
                  R"([0,1,2,3,4,5,6,7,8,"nine","ten"])"},
        // An element appended by a lower index is addressed by a higher one of the same update.
        MergeCase{R"([[]])", R"({"1":{"x":1},"2":{"y":2}})", R"([[],{"x":1},{"y":2}])"},
        // Keys naming one index apply in byte order: "+1" sorts before "01" and "1".
        MergeCase{R"([0,{}])", R"({"1":{"c":3},"01":{"b":2},"+1":{"a":1}})",
                  R"([0,{"a":1,"b":2,"c":3}])"},
        MergeCase{R"([0,0])", R"({"1":"c","01":"b","+1":"a"})", R"([0,"c"])"},
        // A key given twice keeps its last value, wherever it stands in the text.
        MergeCase{R"({"a":{"x":0}})", R"({"b":1,"a":{"c":2},"a":{"d":3}})", R"({"a":{"d":3,"x":0},"b":1})"},
        MergeCase{R"([0,1])", R"({"1":"b","0":"a","1":"c"})", R"(["a","c"])"},
        MergeCase{R"({"s":"old text"})", R"({"s":"new"})", R"({"s":"new"})"},
        MergeCase{R"({"s":"old"})", R"({"s":{"t":1}})", R"({"s":{"t":1}})"}));

// A stored object that holds drivers is never replaced by another kind: the topic's value,
// its Lines, a driver in Lines, or a driver keyed by racing number at the top. The whole
// update is refused, also the members of it that would have merged.
struct RefusedCase {
  const char* update;
  const char* merged;  // null: refused, the stored value stays
};

class ReshapeTable : public testing::TestWithParam<RefusedCase> {};

TEST_P(ReshapeTable, UpdateThatWouldReplaceDriversIsRefusedWhole) {
  const auto& c = GetParam();
  const json stored = json::parse(
      R"({"Lines":{"1":{"Position":"1"},"44":{"Position":"2"}},"Withheld":false,"Sessions":[{"a":1}],)"
      R"("16":{"Tla":"LEC"},"_kf":true})");
  const json update = json::parse(c.update);
  const json expected = c.merged ? json::parse(c.merged) : stored;
  auto text = std::make_shared<const std::string>(c.update);
  const std::string large = c.update + std::string(1024 * 1024, ' ');
  auto padded = std::make_shared<const std::string>(large + std::string(base::json::padding, '7'));
  const data::race_state::FrameData forms[] = {
      update, data::race_state::FrameData(text, *text),
      data::race_state::FrameData(padded, std::string_view(*padded).substr(0, large.size()))};
  for (const auto& form : forms) {
    json target = stored;
    EXPECT_EQ(data::race_state::merge(target, form), c.merged != nullptr) << c.update;
    EXPECT_EQ(target, expected) << c.update;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReshapeTable,
    testing::Values(RefusedCase{"[]", nullptr}, RefusedCase{R"("text")", nullptr}, RefusedCase{"42", nullptr},
                    RefusedCase{"null", nullptr}, RefusedCase{R"({"Lines":[]})", nullptr},
                    RefusedCase{R"({"Lines":42})", nullptr},
                    RefusedCase{R"({"Lines":{"1":{"Position":"3"},"44":"out"}})", nullptr},
                    RefusedCase{R"({"Withheld":true,"16":[]})", nullptr},
                    RefusedCase{R"({"16":null})", nullptr},
                    // Of a key given twice the last counts, as in the update's value.
                    RefusedCase{R"({"Lines":[],"Lines":{"1":{"Position":"3"}}})",
                                R"({"Lines":{"1":{"Position":"3"},"44":{"Position":"2"}},"Withheld":false,)"
                                R"("Sessions":[{"a":1}],"16":{"Tla":"LEC"},"_kf":true})"},
                    RefusedCase{R"({"Lines":{"1":{"Position":"3"}},"Lines":[]})", nullptr},
                    // Members that hold no drivers keep the plain rules.
                    RefusedCase{R"({"Withheld":{"x":1},"Sessions":[],"_kf":[1]})",
                                R"({"Lines":{"1":{"Position":"1"},"44":{"Position":"2"}},"Withheld":{"x":1},)"
                                R"("Sessions":[],"16":{"Tla":"LEC"},"_kf":[1]})"},
                    RefusedCase{R"({"Lines":{"1":{"Position":"3"},"99":5},"16":{"Tla":"SAI"},"300":[]})",
                                R"({"Lines":{"1":{"Position":"3"},"44":{"Position":"2"},"99":5},"Withheld":false,)"
                                R"("Sessions":[{"a":1}],"16":{"Tla":"SAI"},"300":[],"_kf":true})"}));

TEST(Merge, StoresCopiesAndLeavesTheUpdateUnchanged) {
  json target = json::object();
  const json update = json::parse(R"({"Lines":{"1":{"Sectors":[{"Value":"30.1"}]}}})");
  data::race_state::merge(target, update);
  target["Lines"]["1"]["Sectors"][0]["Value"] = "changed";
  EXPECT_EQ(update["Lines"]["1"]["Sectors"][0]["Value"], "30.1");
}

}  // namespace
