#include "data/auth.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "auth_tokens.hpp"
#include "base/log.hpp"
#include "fakes/run.hpp"

namespace {

using namespace auth_test;
namespace fs = std::filesystem;

bool session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address && *address;
}

// The data.no_secret_service test: a session bus on which no Secret Service answers.
bool bus_without_service() { return std::getenv("CORVANE_TEST_NO_SECRET_SERVICE") != nullptr; }

// Runs under the data.keyring test, which starts a session bus with an unlocked keyring.
TEST(AuthKeyring, SavesLoadsAndResetsThroughTheSecretService) {
  if (!session_bus() || bus_without_service()) GTEST_SKIP() << "no Secret Service";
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

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs without a session bus, and under the data.no_secret_service test, whose session bus
// has no Secret Service: the login is kept with a key of the program's own, in a file only
// the user can read, and a warning says so once.
TEST(AuthKeyring, WithoutASecretServiceTheKeyIsAFileOfItsOwn) {
  if (session_bus() && !bus_without_service()) GTEST_SKIP() << "a session bus with a Secret Service";
  std::optional<test_support::ScopedVariable> no_bus;
  if (!bus_without_service()) no_bus.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  test_support::ConfigHome home;
  AccountService account;
  fs::create_directories(home.folder());
  fs::permissions(home.folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  base::log::Capture capture;
  for (int login = 0; login < 2; ++login) {
    auto saved = fakes::run(data::auth::save(token()));
    ASSERT_TRUE(saved) << saved.error().display();
  }
  const std::string bytes = read_bytes(home.folder() / "auth.json");
  EXPECT_TRUE(bytes.starts_with(data::auth::protect::FILE_SEAL_MAGIC));
  EXPECT_EQ(bytes.find(token()), std::string::npos);
  const fs::path key = home.folder() / "auth.key";
  ASSERT_TRUE(fs::exists(key));
  EXPECT_EQ(fs::file_size(key), data::auth::protect::KEY_SIZE);
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(home.folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  int warnings = 0;
  for (const auto& event : capture.events())
    warnings += event.level == base::log::Level::warn && event.message.find("no Secret Service") != std::string::npos &&
                event.message.find("owner-only permissions") != std::string::npos;
  EXPECT_EQ(warnings, 1) << "one warning a run names the weaker protection";

  auto got = fakes::run(data::auth::load());
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, token());
  ASSERT_TRUE(fakes::run(data::auth::reset()));
  EXPECT_FALSE(fs::exists(home.folder() / "auth.json"));
  EXPECT_FALSE(fs::exists(key)) << "the key went with the file";
}

// Runs under the data.keyring test: a file sealed with the key file's key, from a start
// without a Secret Service, opens at a start that has one; a new login uses the keyring.
TEST(AuthKeyring, AFileSealedWithTheFileKeyOpensOnceASecretServiceAnswers) {
  if (!session_bus() || bus_without_service()) GTEST_SKIP() << "no Secret Service";
  test_support::ConfigHome home;
  AccountService account;
  fs::create_directories(home.folder());
  const std::string key(data::auth::protect::KEY_SIZE, 'k');
  std::ofstream(home.folder() / "auth.key", std::ios::binary) << key;
  auto sealed = data::auth::protect::seal(key, R"({"subscription_token":")" + token() + "\"}",
                                          data::auth::protect::FILE_SEAL_MAGIC);
  ASSERT_TRUE(sealed);
  std::ofstream(home.folder() / "auth.json", std::ios::binary) << *sealed;
  auto got = fakes::run(data::auth::load());
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, token());

  ASSERT_TRUE(fakes::run(data::auth::save(token())));
  EXPECT_TRUE(data::auth::protect::is_sealed(read_bytes(home.folder() / "auth.json"))) << "sealed by the keyring";
  ASSERT_TRUE(fakes::run(data::auth::reset()));
}

}  // namespace
