/*
 * A flush times out while a save made earlier has not yet run, and succeeds at once when that save
 * has finished or its coroutine was destroyed unstarted.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "data/config.hpp"
#include "fakes/run.hpp"
#include "support/environment.hpp"

namespace {

using namespace std::chrono_literals;
namespace config = data::config;

TEST(ConfigFlush, WaitsForSavesMadeButNotYetRun) {
  test_support::ConfigHome home;
  config::Config onboarded;
  onboarded.onboarded = true;
  auto saving = config::save(onboarded);
  EXPECT_FALSE(config::flush(10ms)) << "a save counts from the moment it is made";
  // No context runs before this line, so the 10 ms wait above had nothing to finish the save.
  auto result = fakes::run(std::move(saving));
  EXPECT_TRUE(result);
  EXPECT_TRUE(config::flush(0ms));

  // A save dropped without running no longer holds the exit up.
  { auto dropped = config::remove(); }
  EXPECT_TRUE(config::flush(0ms));
}

}  // namespace
