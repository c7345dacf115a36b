/*
 * Checks how the folder of recorded data is found: CORVANE_REALDATA_DIR names it, an empty value
 * falls back to shared/realdata beside the checkout, and a missing folder raises an error that
 * names both the folder and the setting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/environment.hpp"
#include "support/realdata.hpp"

namespace {

using test_support::ScopedVariable;

TEST(Realdata, TheSettingNamesTheFolderAndEmptyMeansBesideTheCheckout) {
  test_support::ConfigHome home;
  {
    ScopedVariable set{"CORVANE_REALDATA_DIR", home.root().c_str()};
    EXPECT_EQ(test_support::realdata(), home.root());
    EXPECT_EQ(test_support::realdata("a/b.txt"), home.root() / "a/b.txt");
  }
  // realdata_setting is asked here, not realdata, because the fallback folder need not exist and
  // realdata throws for a missing one.
  ScopedVariable empty{"CORVANE_REALDATA_DIR", ""};
  EXPECT_EQ(test_support::realdata_setting(),
            (std::filesystem::path(CORVANE_SOURCE_DIR).parent_path() / "shared" / "realdata"));
}

TEST(Realdata, AMissingFolderFailsWithOneLineNamingItAndTheSetting) {
  test_support::ConfigHome home;
  const auto missing = home.root() / "no-recordings";
  ScopedVariable set{"CORVANE_REALDATA_DIR", missing.c_str()};
  try {
    test_support::realdata("fastf1-test-data");
    FAIL() << "no error for a missing folder";
  } catch (const test_support::MissingRealdata& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(missing.string()), std::string::npos) << text;
    EXPECT_NE(text.find("CORVANE_REALDATA_DIR"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

}  // namespace
