/*
 * Checks the debug text of values against tables of exact results: quoted escapes a text, and
 * compact lays out names, tuples and records on one line, however they are nested.
 */
#include "base/debug.hpp"

#include <gtest/gtest.h>

namespace {

namespace debug = base::debug;

// An error type in the shape modules give theirs.
struct Inner {
  std::string message;
  // Lets an Inner stand as a field of the tuples below: Inner{"x"} prints as Request("x").
  debug::Value debug_value() const { return debug::tuple("Request", {message}); }
};

TEST(DebugForm, QuotesAndEscapesTexts) {
  // The length 5 keeps the zero byte and the x after it, where a plain literal would end. A byte
  // that is not valid UTF-8 becomes U+FFFD, written here as ef bf bd.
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
  // A record without fields prints its bare name, without braces.
  const std::pair<debug::Value, std::string> cases[] = {
      {debug::unit("NotFound"), "NotFound"},
      {debug::tuple("Parse", {std::string("missing field `channel`")}),
       R"(Parse("missing field `channel`"))"},
      {debug::tuple("Status", {404, std::string("x")}), R"(Status(404, "x"))"},
      {debug::record("TransportError", {{"message", std::string("closed")}, {"code", -1}}),
       R"(TransportError { message: "closed", code: -1 })"},
      {debug::record("Empty", {}), "Empty"},
      {debug::tuple("Http", {Inner{"timed out"}}), R"(Http(Request("timed out")))"},
      {debug::record("ClientError", {{"inner", debug::tuple("Http", {Inner{"x"}})}}),
       R"(ClientError { inner: Http(Request("x")) })"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(debug::compact(value), expected);
}

}  // namespace
