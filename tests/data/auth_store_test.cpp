/*
 * Tests the life of the token file auth.json with the system keyring replaced by protectors
 * defined here. A save turns the token into a record, seals it through the protector and writes
 * the file; a load reads the file, opens the seal if there is one, parses the record and verifies
 * the token against the fake account server; a reset removes the file, its temporaries and the
 * key. The fixture gives each test its own config folder, account and protector. The tests at the
 * end need no fixture and cover the error texts and the seal itself.
 */
#include "data/auth.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "auth_tokens.hpp"
#include "base/log.hpp"
#include "fakes/run.hpp"
#include "support/named_pipe.hpp"

namespace {

using namespace auth_test;
using data::auth::Error;
using Kind = data::auth::Error::Kind;
namespace protect = data::auth::protect;
namespace fs = std::filesystem;

// Being fixed, the key lets a test seal or open file content directly, without going through save
// or load.
constexpr std::string_view FAKE_KEY = "0123456789abcdef0123456789abcdef";

// Seals with a fixed key; can be told to fail.
class FixedProtector final : public protect::Protector {
 public:
  // Affects protect and forget only; unprotect ignores it, so sealed content can still be opened
  // while it is set.
  bool fail = false;
  base::expected<std::string, std::string> protect(std::string_view plain) const override {
    if (fail) return base::unexpected(std::string("no secret service"));
    // The name before :: is looked up among namespaces and types only, so this reaches the
    // namespace although the method has the same name.
    return protect::seal(FAKE_KEY, plain);
  }
  base::expected<std::string, std::string> unprotect(std::string_view sealed) const override {
    return protect::open(FAKE_KEY, sealed);
  }
  bool recognises(std::string_view bytes) const override { return protect::is_sealed(bytes); }
  // The call is counted before the failure check, so failed calls count too.
  base::expected<void, std::string> forget() const override {
    ++forgotten;
    if (fail) return base::unexpected(std::string("no secret service"));
    return {};
  }
  mutable int forgotten = 0;
};

// A file that cannot be opened gives an empty string, so the result does not tell a missing file
// from an empty one.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates the folder first and replaces any earlier content. The stream is a temporary, so the
// file is closed and its bytes written out when the statement ends.
void write(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

class AuthStore : public testing::Test {
 protected:
  base::expected<std::string, Error> load() { return load_with(protector); }
  base::expected<std::string, Error> load_with(const protect::Protector& p) { return fakes::run(data::auth::load(p)); }
  fs::path file() const { return home.folder() / "auth.json"; }

  test_support::ConfigHome home;
  AccountService account;
  FixedProtector protector;
};

TEST_F(AuthStore, SaveSealsAndLoadReadsBack) {
  // A quotation mark and a backslash survive the escaping; such a token would fail the
  // verification of a load, so its record is read back through the seal directly.
  std::string stored = token() + "\"\\";
  ASSERT_TRUE(fakes::run(data::auth::save(std::string(stored), protector)));
  std::string bytes = read(file());
  EXPECT_EQ(bytes.find(token()), std::string::npos) << "no plain copy of the token";
  // The plain forms begin with one of these two characters, so sealed bytes must begin with
  // something else to be told apart from them.
  ASSERT_NE(bytes.front(), '{');
  ASSERT_NE(bytes.front(), '[');
  auto plain = protect::open(FAKE_KEY, bytes);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, base::record::write(data::auth::StoredAuth{stored}));
  EXPECT_EQ(base::record::read<data::auth::StoredAuth>(*plain)->subscription_token, stored);

  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Replaces the record above, whose token would not pass verification, so that a full load can
  // follow.
  ASSERT_TRUE(fakes::run(data::auth::save(std::string(token()), protector)));
  auto got = load();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, token());
}

TEST_F(AuthStore, ReadForms) {
  std::string t = token();
  std::string sealed = *protect::seal(FAKE_KEY, R"({"subscription_token":")" + t + "\"}");
  std::string damaged = sealed;
  // Flips one bit in the middle, far behind the leading mark, so the bytes are still recognised as
  // sealed but no longer open.
  damaged[damaged.size() / 2] ^= 1;
  struct Case {
    const char* name;
    std::string content;
    std::optional<Kind> kind;  // none: the token is read
  } cases[] = {
      {"plain", R"({"subscription_token":")" + t + "\"}", std::nullopt},
      {"extra members", " {\"a\":[1,{}],\"subscription_token\":\"" + t + "\",\"b\":null}\n",
       std::nullopt},
      {"array", "[\"" + t + "\"]", std::nullopt},
      {"sealed", sealed, std::nullopt},
      {"sealed but damaged", damaged, Kind::Keyring},
      {"sealed and cut short", sealed.substr(0, 12), Kind::Keyring},
      {"empty", "", Kind::Parsing},
      {"white space", " \n\t", Kind::Parsing},
      {"number", "5", Kind::Parsing},
      {"empty object", "{}", Kind::Parsing},
      {"empty array", "[]", Kind::Parsing},
      {"two elements", "[\"" + t + "\",\"x\"]", Kind::Parsing},
      {"key in another case", "{\"Subscription_token\":\"" + t + "\"}", Kind::Parsing},
      {"key twice", "{\"subscription_token\":\"" + t + "\",\"subscription_token\":\"x\"}",
       Kind::Parsing},
      {"token not a string", R"({"subscription_token":5})", Kind::Parsing},
      {"trailing text", "{\"subscription_token\":\"" + t + "\"} x", Kind::Parsing},
      {"not UTF-8", "{\"subscription_token\":\"\xff\"}", Kind::Keyring},
  };
  // Two kinds of failure are kept apart: Keyring when the bytes cannot be turned into text, as
  // with a broken seal or invalid UTF-8, and Parsing when the text is not a record with exactly
  // one token.
  for (const auto& c : cases) {
    write(file(), c.content);
    std::size_t before = account.requests();
    auto got = load();
    // This holds for accepted content too: loading a plain file does not seal it; only a save
    // does.
    EXPECT_EQ(read(file()), c.content) << c.name << ": the file is left as it was";
    if (!c.kind) {
      // The message is evaluated only when the check fails, so error() is not called on a result
      // that holds a token.
      EXPECT_TRUE(got) << c.name << ": " << got.error().display();
      if (got) {
        EXPECT_EQ(*got, t) << c.name;
      }
      // Needed because c.kind is empty here and the checks below dereference it.
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, *c.kind) << c.name << ": " << got.error().display();
    // A record that cannot be read must fail before verification, which is the step that contacts
    // the server.
    EXPECT_EQ(account.requests(), before) << c.name << ": no request";
  }
}

TEST_F(AuthStore, LoadFailures) {
  auto missing = load();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "no auth for formula 1 was found by keyring");

  // Puts a folder where the file belongs: something is there but cannot be read, so the error is
  // Keyring and not NotFound.
  fs::create_directories(file());
  auto folder = load();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, Kind::Keyring);
  // Clears the path, since write() could not open a file where a folder stands.
  fs::remove(file());

  auto expired = claims();
  expired["exp"] = now() - 3600;
  write(file(), "[\"" + token(expired) + "\"]");
  auto old = load();
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error(), Error::invalid("invalid jwt error: ExpiredSignature"));
  // An expired login is reported but not deleted; removing the file is left to reset.
  EXPECT_TRUE(fs::exists(file()));

  write(file(), "[\"" + rs256(key_a(), {{"alg", "RS256"}}, base::json::write(claims())) + "\"]");
  // The token lacks a kid. A login reports this as Kind::Verify, while a load wraps the same text
  // in Kind::Invalid.
  EXPECT_EQ(load().error(), Error::invalid("error during verification"));
}

TEST_F(AuthStore, VerificationAtLoadHasADeadline) {
  // The key set never arrives, so only the limit set on the next line can end the load.
  account.server.route("GET", "/static/jwks.json", fakes::Reply::silent());
  test_support::ScopedVariable deadline("CORVANE_AUTH_VERIFY_TIMEOUT", "1");
  write(file(), "[\"" + token() + "\"]");
  auto got = load();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Invalid);
  // The kind is Invalid, yet the text carries the whole display form of the inner request error,
  // prefix included.
  EXPECT_TRUE(got.error().text.starts_with("f1 api error: ")) << got.error().text;
}

TEST_F(AuthStore, SaveReplacesAPlainFileAndWritesNothingWhenSealingFails) {
  write(file(), "[\"old\"]");
  protector.fail = true;
  auto failed = fakes::run(data::auth::save(std::string(token()), protector));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::keyring("no secret service"));
  EXPECT_EQ(read(file()), "[\"old\"]");
  // A single entry in the folder, the old file, shows that the failed save left no temporary
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.folder()), fs::directory_iterator()), 1);

  protector.fail = false;
  ASSERT_TRUE(fakes::run(data::auth::save(std::string(token()), protector)));
  EXPECT_TRUE(protect::is_sealed(read(file())));
}

// A token file kept as a link stays one: its target gets the sealed token and is owner-only,
// whatever mode it had.
TEST_F(AuthStore, SaveWritesThroughALinkAndKeepsTheTokenOwnerOnly) {
  const fs::path target = home.root() / "dotfiles" / "auth.json";
  write(target, "[\"old\"]");
  ::chmod(target.c_str(), 0644);
  fs::create_directories(home.folder());
  // A relative target is resolved from the folder that holds the link, not from the working
  // directory.
  fs::create_symlink("../dotfiles/auth.json", file());
  ASSERT_TRUE(fakes::run(data::auth::save(std::string(token()), protector)));
  // is_symlink looks at the entry itself. A save that renamed its temporary over this path would
  // have replaced the link with a regular file.
  ASSERT_TRUE(fs::is_symlink(file()));
  EXPECT_TRUE(protect::is_sealed(read(target)));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto got = load();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, token());
}

// A file too large for a token is refused unread, and the next save keeps it beside.
TEST_F(AuthStore, FileLargerThanATokenIsRefusedAndKeptAsideBySave) {
  // 65536 letters plus the two brackets and two quotation marks make 65540 bytes, just above the
  // limit of 65536.
  const std::string large = "[\"" + std::string(64 * 1024, 'x') + "\"]";
  write(file(), large);
  auto refused = load();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::keyring("the file is larger than 65536 bytes"));
  EXPECT_EQ(read(file()), large);
  ASSERT_TRUE(fakes::run(data::auth::save(std::string(token()), protector)));
  EXPECT_EQ(read(home.folder() / "auth.json.unreadable"), large);
  auto got = load();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, token());
}

// A named pipe in place of auth.json is refused at once, without waiting for a writer, stays
// where it is, and the next login's save keeps it aside.
TEST_F(AuthStore, NamedPipeIsRefusedAtOnceAndKeptAsideBySave) {
  fs::create_directories(home.folder());
  const test_support::NamedPipe pipe(file());
  ASSERT_TRUE(pipe.made());
  // Optional because the result is only assigned inside the lambda, and stays empty if the load
  // does not finish in time.
  std::optional<base::expected<std::string, Error>> refused;
  ASSERT_TRUE(pipe.ends_within(std::chrono::seconds(2), [&] { refused = load(); })) << "the load waited on the named pipe";
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error(), Error::keyring("the file is a named pipe, not a regular file"));
  EXPECT_TRUE(test_support::NamedPipe::at(file()));
  std::optional<base::expected<void, Error>> saved;
  // The save gets the same limit, as opening the pipe could block it just like the load.
  ASSERT_TRUE(pipe.ends_within(std::chrono::seconds(2),
                               [&] { saved = fakes::run(data::auth::save(std::string(token()), protector)); }));
  ASSERT_TRUE(*saved) << saved->error().display();
  // It is still a pipe under the new name, so it was moved and not copied; a copy would have had
  // to read from it.
  EXPECT_TRUE(test_support::NamedPipe::at(home.folder() / "auth.json.unreadable"));
  auto got = load();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, token());
}

// The crash cases of config.json: a save killed before its rename leaves the old token whole
// and a temporary written in part, which the next start removes.
TEST_F(AuthStore, LoadKeepsTheTokenASaveCutShortLeftAndRemovesItsTemporary) {
  ASSERT_TRUE(fakes::run(data::auth::save(std::string(token()), protector)));
  const std::string sealed = read(file());
  write(home.folder() / "auth.json.Q7wE9r.tmp", sealed.substr(0, sealed.size() / 2));
  // Shares the auth.json prefix but lacks the .tmp ending, so the clean-up must pass it over.
  write(home.folder() / "auth.json.backup", "the user's own");
  auto got = load();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, token());
  EXPECT_EQ(read(file()), sealed);
  EXPECT_FALSE(fs::exists(home.folder() / "auth.json.Q7wE9r.tmp"));
  EXPECT_TRUE(fs::exists(home.folder() / "auth.json.backup"));
}

TEST_F(AuthStore, ResetRemovesTheFileItsTemporariesAndTheKey) {
  EXPECT_TRUE(fakes::run(data::auth::reset(protector))) << "no file is success";
  ASSERT_TRUE(fakes::run(data::auth::save(std::string(token()), protector)));
  // What a save cut short leaves beside the file; other files stay.
  write(home.folder() / "auth.json.Ab3xYz.tmp", "CVTOKEN");
  write(home.folder() / "config.json", "{}");
  // Discards what the earlier calls counted, so that the check below sees the next reset alone.
  protector.forgotten = 0;
  EXPECT_TRUE(fakes::run(data::auth::reset(protector)));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(home.folder() / "auth.json.Ab3xYz.tmp"));
  EXPECT_TRUE(fs::exists(home.folder() / "config.json"));
  EXPECT_EQ(protector.forgotten, 1);

  // The file is already gone, yet a key that cannot be forgotten still makes the reset fail.
  protector.fail = true;
  auto unreachable = fakes::run(data::auth::reset(protector));
  EXPECT_EQ(unreachable, base::unexpected(Error::keyring("no secret service")));
  protector.fail = false;

  // The inner folder matters: an empty folder could be deleted like a file, while one with content
  // makes the removal fail. The protector works again by now, so the error comes from the file.
  fs::create_directories(file() / "inside");
  auto failed = fakes::run(data::auth::reset(protector));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::Keyring);
}

// Blocks in every keyring call until it is let go.
class HangingProtector final : public protect::Protector {
 public:
  base::expected<std::string, std::string> protect(std::string_view plain) const override {
    wait();
    return protect::seal(FAKE_KEY, plain);
  }
  base::expected<std::string, std::string> unprotect(std::string_view sealed) const override {
    wait();
    return protect::open(FAKE_KEY, sealed);
  }
  bool recognises(std::string_view bytes) const override { return protect::is_sealed(bytes); }
  base::expected<void, std::string> forget() const override {
    wait();
    return {};
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    // Stays true from here on, so calls that arrive later pass straight through.
    open_ = true;
    changed_.notify_all();
  }
  // Whether every call that started has returned, waiting at most `limit`.
  bool idle(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return waiting_ == 0; });
  }

 private:
  // Counts the caller as waiting until open_ is set. The last notification wakes idle(), which
  // watches the count on the same condition variable.
  void wait() const {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
    changed_.notify_all();
  }
  // Mutable because the interface's methods are const but still have to lock, wait and count.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int waiting_ = 0;
  bool open_ = false;
};

TEST_F(AuthStore, AKeyringThatHangsFailsEachCallAtItsDeadline) {
  // The same value shows up in the expected text as 1 s.
  test_support::ScopedVariable limit("CORVANE_KEYRING_TIMEOUT", "1");
  HangingProtector hanging;
  const auto late = Error::keyring("the keyring did not answer within 1 s");
  EXPECT_EQ(fakes::run(data::auth::save(std::string(token()), hanging)), base::unexpected(late));
  EXPECT_EQ(fakes::run(data::auth::reset(hanging)), base::unexpected(late));
  // Uses the working protector to put a sealed file in place; without one the next load would end
  // as not found before it needed the keyring.
  ASSERT_TRUE(fakes::run(data::auth::save(std::string(token()), protector)));
  EXPECT_EQ(load_with(hanging), base::unexpected(late));

  hanging.let_go();
  // Calls given up at their deadline are still blocked inside hanging, a local object, so they
  // have to leave it before the test ends and destroys it.
  ASSERT_TRUE(hanging.idle(std::chrono::seconds(5)));
  // The save that was given up on never writes: the file holds the later save's token.
  EXPECT_EQ(load(), token());
}

TEST(AuthError, DisplayAndDebugForms) {
  struct Case {
    Error error;
    const char* display;
    const char* debug;
  } cases[] = {
      {Error::not_found(), "no auth for formula 1 was found by keyring", "NotFound"},
      {Error::keyring("t"), "keyring error: t", R"(Keyring("t"))"},
      {Error::from_http({base::http::Error::Kind::Connect, "refused"}), "f1 api error: refused",
       R"(F1Api("refused"))"},
      {Error::from_jwt("x"), "invalid jwt error: x", R"(Invalid("x"))"},
      {Error::verify(), "error during verification", "Verify"},
      {Error::from_json({"trailing characters", 1, 3}),
       "parsing error: trailing characters at line 1 column 3",
       R"(Parsing { message: "trailing characters at line 1 column 3" })"},
      {Error::from_json({"eof", 0, 0}), "parsing error: eof", R"(Parsing { message: "eof" })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(base::debug::compact(c.error), c.debug);
  }
}

TEST(AuthSeal, TamperedShortOrForeignDataFails) {
  std::string key2(FAKE_KEY);
  // Same length, one byte changed from 0 to X, so a failure to open comes from the key's value and
  // not its size.
  key2[0] = 'X';
  auto sealed = protect::seal(FAKE_KEY, "secret record");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(protect::open(FAKE_KEY, *sealed), "secret record");
  EXPECT_NE(*protect::seal(FAKE_KEY, "secret record"), *sealed) << "a fresh nonce every time";
  EXPECT_FALSE(protect::open(key2, *sealed));
  // Changes one bit in each byte in turn, on a fresh copy, so no part of the sealed data, its
  // leading mark included, can change unnoticed.
  for (std::size_t i = 0; i < sealed->size(); ++i) {
    std::string bent = *sealed;
    bent[i] ^= 0x20;
    EXPECT_FALSE(protect::open(FAKE_KEY, bent)) << "byte " << i;
  }
  // Losing just the last byte must be noticed, and so must a cut down to 20 bytes.
  EXPECT_FALSE(protect::open(FAKE_KEY, sealed->substr(0, sealed->size() - 1)));
  EXPECT_FALSE(protect::open(FAKE_KEY, sealed->substr(0, 20)));
}

}  // namespace
