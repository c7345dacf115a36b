/*
 * Checks that a setting comes from an environment variable named after its upper-cased key behind
 * a prefix, and that an unset, empty or malformed value leaves the default.
 */
#include "base/setting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Setting, EnvironmentOverridesTheDefault) {
  EXPECT_EQ(base::setting::variable("ca_file"), "CORVANE_CA_FILE");
  ::unsetenv("CORVANE_TEST_TEXT");
  EXPECT_EQ(base::setting::text("test_text", "fallback"), "fallback");
  ::setenv("CORVANE_TEST_TEXT", "", 1);
  EXPECT_EQ(base::setting::text("test_text", "fallback"), "fallback");
  ::setenv("CORVANE_TEST_TEXT", "given", 1);
  EXPECT_EQ(base::setting::text("test_text", "fallback"), "given");
  ::unsetenv("CORVANE_TEST_TEXT");
}

TEST(Setting, MalformedIntegersKeepTheDefault) {
  // The last entry is all digits but exceeds 64 bits, so overflow counts as malformed.
  for (const char* bad : {"", "12s", "x", "1.5", "99999999999999999999"}) {
    ::setenv("CORVANE_TEST_INT", bad, 1);
    EXPECT_EQ(base::setting::integer("test_int", 30), 30) << bad;
  }
  ::setenv("CORVANE_TEST_INT", "-7", 1);
  EXPECT_EQ(base::setting::integer("test_int", 30), -7);
  ::unsetenv("CORVANE_TEST_INT");
}

}  // namespace
