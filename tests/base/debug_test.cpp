#include "base/debug.hpp"

#include <gtest/gtest.h>

namespace {

namespace debug = base::debug;

// An error type in the shape modules give theirs.
struct Inner {
  std::string message;
  debug::Value debug_value() const { return debug::tuple("Request", {message}); }
};

TEST(DebugForm, QuotesAndEscapesTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"caf\xc3\xa9 \xe2\x80\x8b", "\"caf\xc3\xa9 \\u{200b}\""},  // é kept, zero-width space escaped
      {"it's", "\"it's\""},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(debug::quoted(text), expected);
}

TEST(DebugForm, CompactLayout) {
  const std::pair<debug::Value, std::string> cases[] = {
      {debug::unit("NotFound"), "NotFound"},
      {debug::tuple("Parse", {"missing field `channel`"}), R"(Parse("missing field `channel`"))"},
      {debug::tuple("Status", {404, std::string("x"), true}), R"(Status(404, "x", true))"},
      {debug::record("TransportError", {{"message", "closed"}, {"code", -1}}),
       R"(TransportError { message: "closed", code: -1 })"},
      {debug::record("Empty", {}), "Empty"},
      {debug::tuple("Http", {Inner{"timed out"}}), R"(Http(Request("timed out")))"},
      {debug::list({1, 2}), "[1, 2]"},
      {debug::list({}), "[]"},
      {debug::tuple("T", {std::optional<int>{}, std::optional<int>{3}}), "T(None, Some(3))"},
      {debug::tuple("F", {5.0, 0.25}), "F(5.0, 0.25)"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(debug::compact(value), expected);
}

TEST(DebugForm, AlternateLayout) {
  EXPECT_EQ(debug::pretty(debug::tuple("Parse", {"expected value at line 1 column 1"})),
            "Parse(\n    \"expected value at line 1 column 1\",\n)");
  EXPECT_EQ(debug::pretty(debug::unit("Disconnected")), "Disconnected");
  EXPECT_EQ(debug::pretty(debug::record(
                "ClientError", {{"message", "a\nb"}, {"inner", Inner{"x"}}, {"ids", debug::list({1})}})),
            "ClientError {\n"
            "    message: \"a\\nb\",\n"
            "    inner: Request(\n"
            "        \"x\",\n"
            "    ),\n"
            "    ids: [\n"
            "        1,\n"
            "    ],\n"
            "}");
}

}  // namespace
