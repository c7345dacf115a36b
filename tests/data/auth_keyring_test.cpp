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
  auto saved = fakes::run(data::auth::save(token()));
  ASSERT_TRUE(saved) << saved.error().display();

  std::ifstream in(home.folder() / "auth.json", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(data::auth::protect::is_sealed(bytes));
  EXPECT_EQ(bytes.find(token()), std::string::npos);

  auto got = fakes::run(data::auth::load());
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, token());
  ASSERT_TRUE(fakes::run(data::auth::reset()));
  EXPECT_FALSE(fs::exists(home.folder() / "auth.json"));
  // The key went with the file: the old sealed bytes can no longer be opened.
  std::ofstream(home.folder() / "auth.json", std::ios::binary) << bytes;
  auto orphan = fakes::run(data::auth::load());
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), data::auth::Error::keyring("the keyring holds no token key"));
  EXPECT_TRUE(fakes::run(data::auth::reset())) << "no key left is success";
}

TEST(AuthKeyring, WithoutASecretServiceNothingIsWritten) {
  if (session_bus()) GTEST_SKIP() << "a session bus is present";
  test_support::ConfigHome home;
  test_support::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  auto saved = fakes::run(data::auth::save(token()));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, data::auth::Error::Kind::Keyring);
  EXPECT_FALSE(fs::exists(home.folder() / "auth.json"));
}

}  // namespace
