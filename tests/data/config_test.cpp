/*
 * Exercises the config store on real files: what a load accepts, refuses, logs and leaves alone,
 * what a save writes or keeps aside, and what a removal may delete. Store calls return coroutines,
 * which the tests drive to their end with run(), or on a thread pool where the order of starting
 * matters. The usual path is to place bytes at config.json, run one operation, then compare both
 * its result and what is on disk. Errors are compared by kind and often by exact text, so wording
 * is part of what is checked. The last tests let saves, removals and a reader overlap.
 */
#include "base/debug.hpp"
#include "data/config.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "data/environment.hpp"
#include "support/environment.hpp"
#include "support/named_pipe.hpp"

namespace {

namespace config = data::config;
namespace fs = std::filesystem;
using config::Channel;
using config::Config;
using Kind = config::Error::Kind;

// The exact bytes of a default config: compact, keys in field order, no newline at the end. It is
// both the expected output of a first load and valid input for other tests, so changing a default
// means changing it here too.
constexpr std::string_view DEFAULT_FILE =
    R"({"onboarded":false,"with_formula1_login":false,"delay":5,"delay_window":15,"channel":"ga"})";

// Runs one operation of the store to completion on a single-threaded run time.
template <class T>
T run(boost::asio::awaitable<T> operation) {
  // The context is local, and context.run() returns only when the operation has ended, so the
  // lambda may capture out and operation by reference. The optional lets T be a type without a
  // default constructor.
  boost::asio::io_context context;
  std::optional<T> out;
  boost::asio::co_spawn(
      context, [&]() -> boost::asio::awaitable<void> { out = co_await std::move(operation); },
      boost::asio::detached);
  context.run();
  return std::move(*out);
}

// Returns the bytes unchanged. A file that cannot be opened yields an empty string, the same as an
// empty file, so tests that care about the difference check existence separately.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Creates missing parent folders and replaces earlier content. The stream is a temporary, so it is
// flushed and closed by the end of its statement, before the operation under test opens the file.
void write_file(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own ConfigHome.
// file() only composes the path; neither the file nor its folder need exist yet.
class ConfigStore : public testing::Test {
 protected:
  std::filesystem::path file() const { return home.folder() / "config.json"; }
  test_support::ConfigHome home;
};

TEST_F(ConfigStore, FirstLoadWritesTheDefaultFile) {
  auto loaded = run(config::load());
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(loaded.has_value()) << base::debug::compact(loaded.error());
  EXPECT_EQ(*loaded, Config{});
  // Guards the constant itself against an accidental edit: the five fields with their punctuation
  // take 19 + 28 + 10 + 18 + 15 = 90 bytes.
  EXPECT_EQ(DEFAULT_FILE.size(), 90u);
  EXPECT_EQ(read_file(file()), DEFAULT_FILE);
  // Only config.json is left behind: the temporary file was renamed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.folder()), {}), 1);
}

// One input file and its outcome. error_part is looked up only when expected is empty; its default
// \"\" is found in every text, so such a case checks the kind alone.
struct ReadCase {
  const char* name;
  std::string text;
  std::optional<Config> expected;  // none: Parse
  const char* error_part = "";
};

// The cases share one config.json, which is overwritten before each load. Comparing the bytes
// afterwards shows that neither a successful nor a failed load normalises the file.
TEST_F(ConfigStore, LoadReadsByTheRecordRulesAndNeverRewrites) {
  Config beta;
  beta.channel = Channel::beta;
  // Differs from the defaults in every field, so a field that was skipped while reading would show
  // up. It also proves that a negative delay and a window of 0 are accepted.
  Config custom{true, true, -30, 0, Channel::dev};
  const ReadCase cases[] = {
      {"defaults", std::string(DEFAULT_FILE), Config{}},
      {"other order, extra keys, whitespace",
       " {\"channel\" :\"dev\",\n\t\"delay_window\":0,\"x\":{\"y\":[1,{\"z\":null}]},\r\n"
       "\"delay\":-30,\"with_formula1_login\":true,\"onboarded\":true} \n",
       custom},
      {"array form", R"([true,true,-30,0,"dev"])", custom},
      {"channel as unit object", R"({"onboarded":false,"with_formula1_login":false,"delay":5,)"
                                 R"("delay_window":15,"channel":{"beta":null}})",
       beta},
      {"channel with an escape", R"([false,false,5,15,"b\u0065ta"])", beta},
      {"empty", "", std::nullopt, "EOF while parsing a value"},
      {"whitespace only", " \n\t", std::nullopt, "EOF while parsing a value"},
      // As some editors write the file; only one mark is read past.
      {"byte-order mark", "\xEF\xBB\xBF" R"([true,true,-30,0,"dev"])", custom},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + std::string(DEFAULT_FILE), std::nullopt},
      {"trailing characters", std::string(DEFAULT_FILE) + "x", std::nullopt,
       "trailing characters"},
      {"trailing comma", R"({"onboarded":false,"with_formula1_login":false,"delay":5,)"
                         R"("delay_window":15,"channel":"ga",})",
       std::nullopt},
      {"a string at the top", R"("ga")", std::nullopt, "struct Config"},
      {"missing channel", R"({"onboarded":false,"with_formula1_login":false,"delay":5,)"
                          R"("delay_window":15})",
       std::nullopt, "missing field `channel`"},
      {"first missing named", R"({"with_formula1_login":false,"delay":5,"delay_window":15})",
       std::nullopt, "missing field `onboarded`"},
      {"key twice", R"({"onboarded":false,"onboarded":true,"with_formula1_login":false,)"
                    R"("delay":5,"delay_window":15,"channel":"ga"})",
       std::nullopt, "duplicate field `onboarded`"},
      {"four values", R"([false,false,5,15])", std::nullopt,
       "invalid length 4, expected struct Config with 5 elements"},
      {"six values", R"([false,false,5,15,"ga",1])", std::nullopt},
      {"boolean as number", R"([0,false,5,15,"ga"])", std::nullopt},
      {"boolean as null", R"([null,false,5,15,"ga"])", std::nullopt},
      {"delay with fraction", R"([false,false,5.0,15,"ga"])", std::nullopt},
      {"delay with exponent", R"([false,false,5e0,15,"ga"])", std::nullopt},
      {"delay as string", R"([false,false,"5",15,"ga"])", std::nullopt},
      {"delay past i64", R"([false,false,9223372036854775808,15,"ga"])", std::nullopt},
      {"channel in capitals", R"([false,false,5,15,"GA"])", std::nullopt, "`ga`, `beta`"},
      {"channel with a space", R"([false,false,5,15," dev"])", std::nullopt},
      {"channel empty", R"([false,false,5,15,""])", std::nullopt},
      {"channel unit object with value", R"([false,false,5,15,{"dev":1}])", std::nullopt},
      {"channel empty object", R"([false,false,5,15,{}])", std::nullopt},
      {"channel two members", R"([false,false,5,15,{"dev":null,"ga":null}])", std::nullopt},
      {"channel as number", R"([false,false,5,15,1])", std::nullopt},
      {"channel as null", R"([false,false,5,15,null])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file(), c.text);
    auto loaded = run(config::load());
    if (c.expected) {
      ASSERT_TRUE(loaded.has_value()) << base::debug::compact(loaded.error());
      EXPECT_EQ(*loaded, *c.expected);
    } else {
      // An ASSERT that fails returns from the whole test, so the remaining cases are skipped; the
      // trace above names the case that stopped it.
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().kind, Kind::Parse) << base::debug::compact(loaded.error());
      EXPECT_NE(loaded.error().text.find(c.error_part), std::string::npos)
          << loaded.error().text;
    }
    EXPECT_EQ(read_file(file()), c.text);
  }
}

// Every file that cannot be used is logged once at warn, is not written over by the load,
// and is kept beside as config.json.unreadable by the first save, in place of an older one.
TEST_F(ConfigStore, UnreadableFileIsLoggedAndKeptAsideByTheFirstSave) {
  const fs::path kept = home.folder() / "config.json.unreadable";
  struct Case {
    const char* name;
    std::function<void()> make;
    Kind kind;
  };
  // The lambdas run inside the loop, one per case, because all of them build their input at the
  // same path. The large file is 1048577 bytes, a single byte over 1 MB, and the folder has a
  // child so that it can be recognised after being moved.
  const Case cases[] = {
      {"not a valid config", [&] { write_file(file(), "{\"onboarded\":\"secret-value\"}"); }, Kind::Parse},
      {"not UTF-8", [&] { write_file(file(), "{\"onboarded\":\xff}"); }, Kind::LoadConfigFile},
      {"larger than 1 MB", [&] { write_file(file(), std::string(1024 * 1024 + 1, '[')); }, Kind::LoadConfigFile},
      {"a folder", [&] { fs::create_directories(file() / "inside"); }, Kind::LoadConfigFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Something must already be at the destination to show that it is replaced. In the last case a
    // folder has to take the place of this plain file.
    write_file(kept, "an older one");
    c.make();
    // Empty stands for the folder case from here on. None of the other inputs is empty, so
    // original.empty() tells the two apart below.
    const std::string original = fs::is_directory(file()) ? "" : read_file(file());
    base::log::Capture capture;
    auto loaded = run(config::load());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, c.kind) << base::debug::compact(loaded.error());
    auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, base::log::Level::warn);
    EXPECT_EQ(events[0].target, "data::config");
    // The error is the only field of the event, in the same compact form a caller would print.
    ASSERT_EQ(events[0].fields.size(), 1u);
    EXPECT_EQ(events[0].fields[0].name, "err");
    EXPECT_EQ(events[0].fields[0].value, base::debug::compact(loaded.error()));
    // The first case has this text as a value in its file. A parse error may say what was expected
    // but must not copy the user's content into the log.
    EXPECT_FALSE(capture.contains("secret-value"));

    Config onboarded;
    onboarded.onboarded = true;
    ASSERT_TRUE(run(config::save(onboarded)).has_value());
    EXPECT_EQ(config::from_json(read_file(file())), onboarded);
    if (original.empty()) {
      // The folder was moved whole, with its child still inside.
      EXPECT_TRUE(fs::is_directory(kept / "inside"));
    } else {
      EXPECT_EQ(read_file(kept), original);
    }
    // Only the first save keeps a file aside.
    ASSERT_TRUE(run(config::save(Config{})).has_value());
    // The second save finds the good file written by the first and must overwrite it without
    // moving it. In the folder case a wrong move would leave a plain file at this path, which the
    // next check would notice.
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(fs::is_directory(kept), original.empty());
    // The kept item may be a folder with content, hence remove_all. config.json is a regular file
    // by now and must go as well, since the last case could not create a folder where a file
    // stands.
    fs::remove_all(kept);
    fs::remove(file());
  }
  // A readable file is written over as always, and nothing is kept.
  ASSERT_TRUE(run(config::load()).has_value());
  // The first load finds no file and writes the defaults; this one reads a file that is already
  // there.
  ASSERT_TRUE(run(config::load()).has_value());
  ASSERT_TRUE(run(config::save(Config{})).has_value());
  EXPECT_FALSE(fs::exists(kept));
}

// A config.json written by the previous release holds its five fields only: it loads with
// their values, and every field added since takes its default.
TEST_F(ConfigStore, FileOfThePreviousReleaseLoads) {
  write_file(file(), R"({"onboarded":true,"with_formula1_login":true,"delay":30,"delay_window":60,"channel":"beta"})");
  // Starts from the defaults and sets the five stored fields only, so any further field is
  // compared with its default value.
  Config expected;
  expected.onboarded = true;
  expected.with_formula1_login = true;
  expected.delay = 30;
  expected.delay_window = 60;
  expected.channel = Channel::beta;
  auto loaded = run(config::load());
  ASSERT_TRUE(loaded.has_value()) << base::debug::compact(loaded.error());
  EXPECT_EQ(*loaded, expected);
}

TEST_F(ConfigStore, LoadRemovesWhatASaveCutShortLeftBeside) {
  Config saved{true, false, 7, 8, Channel::beta};
  ASSERT_TRUE(run(config::save(saved)).has_value());
  // A save killed before its rename leaves its temporary, written in part.
  write_file(home.folder() / "config.json.Xy12Ab.tmp", R"({"onboarded":tr)");
  // Shares the config.json. prefix with the temporary but not its .tmp ending, so a clean-up that
  // matched on the prefix alone would delete it.
  write_file(home.folder() / "config.json.backup", "the user's own");
  auto loaded = run(config::load());
  ASSERT_TRUE(loaded.has_value()) << base::debug::compact(loaded.error());
  EXPECT_EQ(*loaded, saved);
  EXPECT_FALSE(fs::exists(home.folder() / "config.json.Xy12Ab.tmp"));
  EXPECT_TRUE(fs::exists(home.folder() / "config.json.backup"));
}

// Covers failures that come before parsing. The byte 0xff never occurs in UTF-8, so that file is
// reported as LoadConfigFile and not as Parse, even though its JSON would be broken too.
TEST_F(ConfigStore, FileThatCannotBeReadIsLoadConfigFile) {
  write_file(file(), "{\"onboarded\":\xff}");
  auto not_utf8 = run(config::load());
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().kind, Kind::LoadConfigFile);

  std::filesystem::remove(file());
  // The regular file is removed first because a folder cannot be created over it. The load must
  // then report the system's reason and leave the folder in place.
  std::filesystem::create_directory(file());
  auto folder = run(config::load());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), (config::Error{Kind::LoadConfigFile, "Is a directory (os error 21)"}));
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(ConfigStore, SaveWritesCompactRecordThatLoadsBack) {
  // Uses both ends of the signed 64-bit range. The minimum is written as a subtraction because
  // 9223372036854775808 does not fit the type before the minus sign is applied.
  Config config{true, false, -9223372036854775807 - 1, 9223372036854775807, Channel::beta};
  ASSERT_TRUE(run(config::save(config)).has_value());
  std::string first = read_file(file());
  EXPECT_EQ(first,
            R"({"onboarded":true,"with_formula1_login":false,"delay":-9223372036854775808,)"
            R"("delay_window":9223372036854775807,"channel":"beta"})");
  // Saving the same config over itself must give identical bytes.
  ASSERT_TRUE(run(config::save(config)).has_value());
  EXPECT_EQ(read_file(file()), first);
  auto loaded = run(config::load());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, config);
}

// A config.json kept as a link into a dotfiles folder is loaded and saved through it; the
// link stays and the target keeps its mode.
TEST_F(ConfigStore, SaveWritesThroughALinkedFile) {
  const fs::path target = home.root() / "dotfiles" / "config.json";
  write_file(target, DEFAULT_FILE);
  fs::permissions(target, fs::perms(0644));
  // The link needs an existing folder to stand in, and no store call has run yet that could have
  // made one.
  fs::create_directories(home.folder());
  fs::create_symlink(target, file());
  ASSERT_TRUE(run(config::load()).has_value());
  Config changed{true, true, 9, 20, Channel::dev};
  ASSERT_TRUE(run(config::save(changed)).has_value());
  // Renaming a temporary onto the link's own path would replace the link with a plain file and
  // leave the target with its old content. This check and the next rule out both.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(config::from_json(read_file(target)), changed);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
}

TEST_F(ConfigStore, RemoveDeletesOnlyAnExistingFile) {
  // Removing a file that does not exist counts as success, and the config folder exists
  // afterwards.
  EXPECT_TRUE(run(config::remove()).has_value());
  EXPECT_TRUE(std::filesystem::exists(home.folder()));
  write_file(file(), DEFAULT_FILE);
  EXPECT_TRUE(run(config::remove()).has_value());
  EXPECT_FALSE(std::filesystem::exists(file()));

  // An empty folder is the telling case: std::filesystem::remove would delete it, while the store
  // must answer with an Io error and leave it.
  std::filesystem::create_directory(file());
  auto removed = run(config::remove());
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().kind, Kind::Io);
  EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(ConfigStore, PathCreatesTheFolderOnlyWhenMissing) {
  // Neither level exists, so several folders must be created in one call. The last name ends in
  // 0xff, which is not valid UTF-8, so the path has to be carried as raw bytes and not converted
  // as text.
  std::filesystem::path nested = home.root() / "a" / "\xf0\x9f\x8f\x8e\xff";
  setenv("XDG_CONFIG_HOME", nested.c_str(), 1);
  auto path = config::path();
  ASSERT_TRUE(path.has_value()) << base::debug::compact(path.error());
  EXPECT_EQ(*path, nested / "corvane" / "config.json");
  EXPECT_TRUE(std::filesystem::is_directory(nested / "corvane"));
  // Asking for the path creates the folder but not the file. The second call below meets an
  // existing folder and must give the same answer.
  EXPECT_FALSE(std::filesystem::exists(*path));
  EXPECT_EQ(config::path().value(), *path);
}

// When a plain file has the folder's name, path() still succeeds, and the failure appears in the
// operation that uses the path: LoadConfigFile for a load, Io for a save or a removal. The
// blocking file must keep its content.
TEST_F(ConfigStore, PlainFileInPlaceOfTheFolder) {
  write_file(home.folder(), "not a folder");
  EXPECT_EQ(config::path().value(), file());
  auto loaded = run(config::load());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind, Kind::LoadConfigFile);
  auto saved = run(config::save(Config{}));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), (config::Error{Kind::Io, "Not a directory (os error 20)"}));
  EXPECT_EQ(run(config::remove()).error().kind, Kind::Io);
  EXPECT_EQ(read_file(home.folder()), "not a folder");
}

// A per-user folder that cannot be made (below a file, below a device, in a folder nobody may
// write) or that no variable names is an error naming why, at start-up as in every save and
// removal: the load logs it and the program starts with the defaults.
TEST_F(ConfigStore, NoUsableFolderIsAnErrorAtStartUpAndInEverySave) {
  write_file(home.root() / "blocker", "");
  const fs::path locked = home.root() / "locked";
  // Mode 0500 lets the owner list and enter the folder but not create anything in it. Permission
  // bits do not stop root, so this case is added only for other users.
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0500);
  // With xdg null the expected path lies under .config in home; with xdg set it lies directly
  // under that value, and home plays no part. text is the complete error message, including the
  // folder that could not be created.
  struct Case {
    const char* name;
    const char* xdg;
    fs::path home;
    std::string text;
  };
  const std::string blocker = (home.root() / "blocker").string();
  std::vector<Case> cases = {
      {"below a file", nullptr, home.root() / "blocker",
       "cannot create the folder " + blocker + "/.config/corvane: Not a directory (os error 20)"},
      {"below a device", "/dev/null/sub", "/home/u",
       "cannot create the folder /dev/null/sub/corvane: Not a directory (os error 20)"},
  };
  // Root may write anywhere.
  if (::geteuid() != 0)
    cases.push_back({"not writable", nullptr, locked,
                     "cannot create the folder " + locked.string() + "/.config/corvane: Permission denied (os error 13)"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
    // c_str() points into the path held by cases, which outlives both scoped variables.
    test_support::ScopedVariable user_home("HOME", c.home.c_str());
    const config::Error expected{Kind::Io, c.text};
    EXPECT_EQ(config::path().error(), expected);
    base::log::Capture capture;
    EXPECT_EQ(run(config::load()).error(), expected);
    // The events are taken before the save and the removal below, so the count of one belongs to
    // the load.
    auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, base::log::Level::error);
    EXPECT_EQ(events[0].message, "no per-user folder: the defaults apply, and settings cannot be saved");
    EXPECT_EQ(events[0].fields.at(0).value, base::debug::compact(expected));
    EXPECT_EQ(run(config::save(Config{})).error(), expected);
    EXPECT_EQ(run(config::remove()).error(), expected);
  }
  ::chmod(locked.c_str(), 0700);
  EXPECT_EQ(read_file(home.root() / "blocker"), "");
}

// A named pipe in place of config.json is refused at once, never opened for reading or
// written into, and the first save keeps it aside as config.json.unreadable.
TEST_F(ConfigStore, NamedPipeIsRefusedAtOnceAndKeptAsideBySave) {
  fs::create_directories(home.folder());
  const test_support::NamedPipe pipe(file());
  ASSERT_TRUE(pipe.made());
  // Filled in by the lambda, which returns nothing itself. Opening a pipe for reading normally
  // blocks until a writer appears, so the load runs under a two-second limit instead of hanging
  // the test.
  std::optional<base::expected<Config, config::Error>> loaded;
  ASSERT_TRUE(pipe.ends_within(std::chrono::seconds(2), [&] { loaded = run(config::load()); }))
      << "the load waited on the named pipe";
  ASSERT_FALSE(loaded->has_value());
  EXPECT_EQ(loaded->error(), (config::Error{Kind::LoadConfigFile, "the file is a named pipe, not a regular file"}));
  EXPECT_TRUE(test_support::NamedPipe::at(file()));

  Config onboarded;
  onboarded.onboarded = true;
  std::optional<base::expected<void, config::Error>> saved;
  // The save is limited in the same way, since opening a pipe for writing waits for a reader. It
  // has to move the pipe aside and write a new regular file in its place.
  ASSERT_TRUE(pipe.ends_within(std::chrono::seconds(2), [&] { saved = run(config::save(onboarded)); }));
  ASSERT_TRUE(saved->has_value()) << base::debug::compact(saved->error());
  EXPECT_EQ(config::from_json(read_file(file())), onboarded);
  EXPECT_TRUE(test_support::NamedPipe::at(home.folder() / "config.json.unreadable"));
}

// io() joins the system's message and its number, so ENOENT becomes \"No such file or directory
// (os error 2)\". The compact debug form is the kind with the text quoted in brackets; an inner
// quote is escaped, and an empty text still shows its quotes.
TEST(ConfigError, TextsAndDebugForms) {
  EXPECT_EQ(config::Error::io(std::error_code(ENOENT, std::system_category())),
            (config::Error{Kind::Io, "No such file or directory (os error 2)"}));
  config::Error parse{Kind::Parse, "expected `\"` at line 1 column 2"};
  EXPECT_EQ(base::debug::compact(parse), R"(Parse("expected `\"` at line 1 column 2"))");
  EXPECT_EQ(base::debug::compact((config::Error{Kind::LoadConfigFile, "x"})), R"(LoadConfigFile("x"))");
  EXPECT_EQ(base::debug::compact((config::Error{Kind::Io, ""})), R"(Io(""))");
}

// Each channel's JSON form is its plain text in quotes, for example beta as \"beta\", and reading
// that back must give the same channel.
TEST(ConfigChannel, TextAndJsonRoundTrip) {
  for (auto [channel, text] : {std::pair{Channel::ga, "ga"}, std::pair{Channel::beta, "beta"},
                               std::pair{Channel::dev, "dev"}}) {
    EXPECT_EQ(config::text(channel), text);
    std::string json = base::record::write(channel);
    EXPECT_EQ(json, "\"" + std::string(text) + "\"");
    EXPECT_EQ(base::record::read<Channel>(json).value(), channel);
  }
}

// Many saves and removals race with a reader: every read sees a whole file, and the file
// ends as the last request says.
TEST_F(ConfigStore, RacingSavesAndRemovalsEndAsTheLastRequest) {
  // Gives the reader a complete file to start with, before any request competes.
  ASSERT_TRUE(run(config::save(Config{})).has_value());
  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  std::thread reader([&] {
    while (!stop) {
      std::ifstream in(file(), std::ios::binary);
      // A missing file is expected here, because removals are part of the race. Only a file that
      // opens but does not parse counts as torn.
      if (!in) continue;
      std::stringstream content;
      content << in.rdbuf();
      if (!config::from_json(content.str())) ++torn;
    }
  });
  for (int round = 0; round < 20; ++round) {
    boost::asio::io_context context;
    // A plain int is enough: the coroutines spawned here resume on this context, which a single
    // thread runs.
    int failures = 0;
    // Even rounds end with a save and odd rounds with a removal, so both kinds of last request are
    // tried.
    const bool ends_removed = round % 2 == 1;
    for (int i = 0; i < 40; ++i) {
      const bool last = i == 39;
      // i and last are captured by value because the coroutines first run in context.run(), after
      // the loop variables are gone. The other captures outlive that call.
      boost::asio::co_spawn(
          context,
          [&, i, last]() -> boost::asio::awaitable<void> {
            bool ok;
            // Besides the last request, i = 3, 10, 17, 24, 31 and 38 are removals. In an even
            // round the final save therefore directly follows a removal that must not win.
            if ((last && ends_removed) || (!last && i % 7 == 3)) {
              ok = (co_await config::remove()).has_value();
            } else {
              // The delay identifies the request: round 2 with i = 39 stores 239, so a file left
              // by an earlier save would show a different number.
              ok = (co_await config::save(Config{i % 2 == 0, false, round * 100 + i, i,
                                                 Channel::dev})).has_value();
            }
            if (!ok) ++failures;
          },
          boost::asio::detached);
    }
    context.run();
    EXPECT_EQ(failures, 0);
    if (ends_removed) {
      EXPECT_FALSE(std::filesystem::exists(file())) << "round " << round;
    } else {
      auto last = config::from_json(read_file(file()));
      ASSERT_TRUE(last.has_value());
      EXPECT_EQ(last->delay, round * 100 + 39) << "round " << round;
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // Counts every entry in the folder, so temporaries left behind by the saves would raise it above
  // the one file allowed.
  EXPECT_LE(std::distance(std::filesystem::directory_iterator(home.folder()), {}), 1);
}

// The order of the calls decides, not the order in which a pool first runs their
// coroutines: each older request is started only after the newer one has ended.
TEST_F(ConfigStore, LaterCallWinsWhenItsCoroutineRunsFirst) {
  boost::asio::thread_pool pool(4);
  // Starts a request on the pool and blocks until it has ended, which lets the test fix the order
  // in which the coroutines run.
  auto finish = [&](boost::asio::awaitable<base::expected<void, config::Error>> request) {
    return boost::asio::co_spawn(pool, std::move(request), boost::asio::use_future).get();
  };
  // Both requests are made here, older first, but neither body runs until it is passed to
  // finish(). Their rank must therefore be settled by these calls.
  auto older_save = config::save(Config{true, false, 1, 1, Channel::dev});
  auto newer_save = config::save(Config{true, false, 2, 2, Channel::dev});
  ASSERT_TRUE(finish(std::move(newer_save)).has_value());
  // The overtaken save still reports success, though its delay of 1 must not replace the 2 already
  // on disk.
  ASSERT_TRUE(finish(std::move(older_save)).has_value());
  auto saved = config::from_json(read_file(file()));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->delay, 2);

  // The same with a removal as the older request: started after the newer save has ended, it
  // succeeds without deleting that save's file.
  auto removal = config::remove();
  auto late_save = config::save(Config{true, false, 3, 3, Channel::dev});
  ASSERT_TRUE(finish(std::move(late_save)).has_value());
  ASSERT_TRUE(finish(std::move(removal)).has_value());
  EXPECT_TRUE(std::filesystem::exists(file()));
  pool.join();
}

}  // namespace
