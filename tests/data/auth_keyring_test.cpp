#include "data/auth.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "auth_tokens.hpp"
#include "fakes/run.hpp"

namespace {

using namespace auth_test;
namespace fs = std::filesystem;

bool session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address && *address;
}

// Runs under the data.keyring test, which starts a session bus with an unlocked keyring.
TEST(AuthKeyring, SavesLoadsAndResetsThroughTheSecretService) {
  if (!session_bus()) GTEST_SKIP() << "no session bus";
  test_support::ConfigHome home;
  AccountService account;
  ASSERT_TRUE(data::auth::save(token())) << data::auth::save(token()).error().display();

  std::ifstream in(home.folder() / "auth.json", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(data::auth::protect::is_sealed(bytes));
  EXPECT_EQ(bytes.find(token()), std::string::npos);

  auto got = fakes::run(data::auth::load());
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, token());
  ASSERT_TRUE(fakes::run(data::auth::reset()));
  EXPECT_FALSE(fs::exists(home.folder() / "auth.json"));
}

TEST(AuthKeyring, WithoutASecretServiceNothingIsWritten) {
  if (session_bus()) GTEST_SKIP() << "a session bus is present";
  test_support::ConfigHome home;
  test_support::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  auto saved = data::auth::save(token());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, data::auth::Error::Kind::Keyring);
  EXPECT_FALSE(fs::exists(home.folder() / "auth.json"));
}

}  // namespace
