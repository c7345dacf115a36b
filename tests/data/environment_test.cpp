/*
 * Checks the build constants, the settings read from environment variables and the search for the
 * per-user folder. The table tests set variables through ScopedVariable objects, whose values hold
 * just for the enclosing block, so a check has to run while its objects are alive. The folder
 * tests then go down the chain one step at a time: XDG_CONFIG_HOME, HOME, the account's entry, and
 * at last a user id with no account, tried in a child process.
 */
#include "data/environment.hpp"
#include "data/version/update.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/environment.hpp"

namespace {

namespace environment = data::environment;

using test_support::ScopedVariable;

TEST(Environment, BuildFacts) {
  EXPECT_EQ(environment::VERSION, "0.1.0");
  ASSERT_EQ(environment::BUILD_HASH.size(), 7u);
  // Lower-case hex digits pass; a capital letter or an added suffix fails.
  for (char c : environment::BUILD_HASH) {
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << environment::BUILD_HASH;
  }
}

struct SettingCase {
  const char* variable;
  std::function<std::string()> read;
  const char* fallback;
  const char* override_value;
  const char* overridden;
};

TEST(Environment, SettingsHaveDefaultsAndOverridesReadAtEachCall) {
  const SettingCase cases[] = {
      {"CORVANE_LIVETIMING_HOST", environment::livetiming_host, "livetiming.formula1.com",
       "127.0.0.1:4443", "127.0.0.1:4443"},
      {"CORVANE_LIVETIMING_HOST", environment::STATIC_URL, "https://livetiming.formula1.com/static",
       "127.0.0.1:4443", "https://127.0.0.1:4443/static"},
      {"CORVANE_LIVETIMING_HOST", environment::STATIC_BASE,
       "https://livetiming.formula1.com/static", "localhost", "https://localhost/static"},
      {"CORVANE_TV_ORIGIN", environment::tv_origin, "https://f1tv.formula1.com",
       "https://127.0.0.1:9", "https://127.0.0.1:9"},
      {"CORVANE_ACCOUNT_URL", environment::account_url, "https://api.formula1.com",
       "https://127.0.0.1:8", "https://127.0.0.1:8"},
      {"CORVANE_SUBSCRIBER_SESSION_URL", environment::subscriber_session_url, "",
       "https://127.0.0.1:7", "https://127.0.0.1:7"},
      {"CORVANE_SERVER_URL", environment::SERVER_URL, "", "https://127.0.0.1:6/api",
       "https://127.0.0.1:6/api"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    {
      // The inner block ends this scope before the same variable is set again below.
      ScopedVariable unset(c.variable, nullptr);
      EXPECT_EQ(c.read(), c.fallback);
    }
    ScopedVariable set(c.variable, c.override_value);
    // The reader has already returned the fallback in this process, so a value cached by that call
    // would fail here.
    EXPECT_EQ(c.read(), c.overridden);
  }
}

struct FolderCase {
  const char* xdg;
  const char* home;
  const char* expected;
};

TEST(Environment, UserFolderFollowsXdgThenHomeAndIsNotCached) {
  // An unset, empty or relative XDG_CONFIG_HOME gives way to HOME with ".config" added. The last
  // row holds the byte 0xFF, which is never valid UTF-8, so the path has to pass through as raw
  // bytes.
  const FolderCase cases[] = {
      {"/x/conf", "/home/u", "/x/conf/corvane"},
      {"/x/conf/", "/home/u", "/x/conf/corvane"},
      {nullptr, "/home/u", "/home/u/.config/corvane"},
      {"", "/home/u", "/home/u/.config/corvane"},
      {"relative/conf", "/home/u", "/home/u/.config/corvane"},
      {"/x/\xf0\x9f\x8f\x8e\xff", "/home/u", "/x/\xf0\x9f\x8f\x8e\xff/corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedVariable home("HOME", c.home);
    // Both sides are normalized, so spare separators in a path make no difference.
    EXPECT_EQ(environment::user_folder().value().lexically_normal(),
              std::filesystem::path(c.expected).lexically_normal());
  }
}

// Without HOME (a service, `env -i`) the folder is found from the account, as a login sets
// HOME.
TEST(Environment, WithoutVariablesTheAccountsHomeServes) {
  // A relative path counts as no path, and with HOME gone the account entry is what remains.
  ScopedVariable xdg("XDG_CONFIG_HOME", "relative");
  ScopedVariable home("HOME", nullptr);
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(environment::user_folder().value(), std::filesystem::path(account->pw_dir) / ".config" / "corvane");
}

// An account without a home folder gets an error saying so, not the end of the program.
TEST(EnvironmentDeathTest, AnAccountWithoutAHomeGetsAnErrorNotTheEnd) {
  // This style starts the test program anew for the child, so the lines before EXPECT_EXIT run
  // again there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (::geteuid() != 0) GTEST_SKIP() << "only root can take a user id that has no account";
  ScopedVariable xdg("XDG_CONFIG_HOME", nullptr);
  ScopedVariable home("HOME", nullptr);
  // The first id from the top that names no account.
  uid_t stranger = 2000000000;
  while (::getpwuid(stranger) != nullptr) --stranger;
  // Runs in the child, as giving up root cannot be undone. Exit code 3 marks a failed switch of
  // user, which the expected code 0 rules out.
  auto look_up = [stranger] {
    if (::setuid(stranger) != 0) ::_exit(3);
    auto folder = environment::user_folder();
    // The update's downloads live there too: they fail with the same reason.
    auto installs = data::version::update::install_dir();
    // Goes to stderr because that is the stream the death test matches. The exit code is 0 just
    // when both lookups failed.
    std::fprintf(stderr, "%s\n", installs ? installs->c_str() : installs.error().text().c_str());
    ::_exit(folder || installs ? 1 : 0);
  };
  EXPECT_EXIT(look_up(), testing::ExitedWithCode(0),
              "I/O error: no per-user folder: neither XDG_CONFIG_HOME nor HOME is an absolute path, and the user "
              "has no home folder");
}

}  // namespace
