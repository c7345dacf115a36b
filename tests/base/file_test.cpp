#include "base/file.hpp"

#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/environment.hpp"
#include "support/named_pipe.hpp"

namespace {

namespace fs = std::filesystem;
namespace file = base::file;
using base::expected;
using base::unexpected;

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class StoredFile : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(home.folder()); }
  fs::path path() const { return home.folder() / "store.json"; }
  test_support::ConfigHome home;
};

TEST_F(StoredFile, ReadsWholeFilesWithinTheLimit) {
  put(path(), std::string(1000, 'x'));
  EXPECT_EQ(file::read(path(), 1000).value(), std::string(1000, 'x'));
  EXPECT_EQ(file::read(path(), 999).error(), std::errc::file_too_large);
  EXPECT_EQ(file::read(path()).value().size(), 1000u);
  EXPECT_EQ(file::read(home.folder() / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(file::read(home.folder()).error(), std::errc::is_a_directory);
  EXPECT_EQ(file::error_text(std::make_error_code(std::errc::is_a_directory)), "Is a directory (os error 21)");
  EXPECT_EQ(file::error_text(std::make_error_code(std::errc::is_a_directory), 999), "Is a directory (os error 21)");
  EXPECT_EQ(file::error_text(std::make_error_code(std::errc::file_too_large), 999), "the file is larger than 999 bytes");
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A new file gets the mode it is created with; an existing one keeps its own, less the bits
// the caller does not keep.
TEST_F(StoredFile, ReplaceWritesTheModeAndLeavesOnlyTheFile) {
  put(home.folder() / "other", "kept");
  ASSERT_TRUE(file::replace(path(), "first", {.created = 0644}));
  EXPECT_EQ(mode_of(path()), 0644u);
  ASSERT_TRUE(file::replace(path(), "second", {.created = 0600}));
  EXPECT_EQ(content_of(path()), "second");
  EXPECT_EQ(mode_of(path()), 0644u);
  ASSERT_TRUE(file::replace(path(), "third", {.created = 0600, .kept = 0700}));
  EXPECT_EQ(mode_of(path()), 0600u);
  EXPECT_EQ(names_in(home.folder()), (std::set<std::string>{"store.json", "other"}));
  // A folder in the file's place is refused, and nothing is left beside it.
  fs::create_directory(home.folder() / "dir.json");
  EXPECT_FALSE(file::replace(home.folder() / "dir.json", "x", {.created = 0600}));
  EXPECT_EQ(names_in(home.folder()), (std::set<std::string>{"store.json", "other", "dir.json"}));
}

// A writer killed at any moment leaves the old content or the new one whole, and perhaps a
// temporary, which the next start removes.
// A file kept as a link (a dotfiles folder) stays a link: the file at the end of the chain is
// replaced in its own folder, keeps its mode, and its leftovers are found there.
TEST_F(StoredFile, ReplaceWritesThroughLinks) {
  const fs::path dotfiles = home.folder() / "dotfiles";
  const fs::path target = dotfiles / "store.json";
  struct Case {
    const char* name;
    std::vector<std::pair<fs::path, fs::path>> links;  // (link, what it holds), made in this order
    bool target_exists;
  };
  const Case cases[] = {
      {"absolute", {{path(), target}}, true},
      {"relative", {{path(), "dotfiles/store.json"}}, true},
      {"chain with a relative step", {{home.folder() / "dotfiles" / "hop", "store.json"}, {path(), dotfiles / "hop"}},
       true},
      {"to nothing yet", {{path(), "dotfiles/store.json"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dotfiles);
    fs::remove(path());
    fs::create_directories(dotfiles);
    if (c.target_exists) {
      put(target, "old");
      ::chmod(target.c_str(), 0640);
    }
    for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
    const auto outside = names_in(home.folder());
    ASSERT_TRUE(file::replace(path(), "new", {.created = 0600}));
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link), to);
    }
    EXPECT_EQ(content_of(target), "new");
    EXPECT_EQ(mode_of(target), c.target_exists ? 0640u : 0600u);
    EXPECT_EQ(names_in(home.folder()), outside);

    put(dotfiles / "store.json.Ab3xYz.tmp", "partial");
    put(home.folder() / "store.json.Ab3xYz.tmp", "not this one's");
    file::remove_leftovers(path());
    EXPECT_FALSE(fs::exists(dotfiles / "store.json.Ab3xYz.tmp"));
    fs::remove(home.folder() / "store.json.Ab3xYz.tmp");
  }
  // A loop of links is refused, and nothing is written.
  fs::remove(path());
  fs::create_symlink("loop.json", path());
  fs::create_symlink("store.json", home.folder() / "loop.json");
  EXPECT_EQ(file::replace(path(), "new", {.created = 0600}).error(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(names_in(home.folder()), (std::set<std::string>{"store.json", "loop.json", "dotfiles"}));
}

// What is not a regular file is refused at once, whether read or replaced, and stays as it
// was: a named pipe would hold its reader until a writer came, and a device (here one like
// /dev/null, reached through a link) is not the program's to write into or over.
TEST_F(StoredFile, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  using test_support::NamedPipe;
  const fs::path pipe = home.folder() / "pipe.json";
  const NamedPipe made(pipe);
  ASSERT_TRUE(made.made());
  const fs::path socket_file = home.folder() / "socket.json";
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_file.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const fs::path device = home.folder() / "null";
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  if (have_device) fs::create_symlink(device, home.folder() / "device.json");

  struct Case {
    const char* name;
    fs::path path;
    std::error_code refused;
    std::string text;
  };
  std::vector<Case> cases = {
      {"named pipe", pipe, file::Refused::NamedPipe, "the file is a named pipe, not a regular file"},
      {"socket", socket_file, file::Refused::Socket, "the file is a socket, not a regular file"},
  };
  if (have_device)
    cases.push_back({"device", home.folder() / "device.json", file::Refused::Device,
                     "the file is a device, not a regular file"});
  const auto before = names_in(home.folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expected<std::string, std::error_code> read = std::string();
    ASSERT_TRUE(made.ends_within(std::chrono::seconds(2), [&] { read = file::read(c.path); }))
        << "the read waited on the named pipe";
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.refused);
    EXPECT_EQ(file::error_text(read.error()), c.text);
    expected<void, std::error_code> replaced;
    ASSERT_TRUE(made.ends_within(std::chrono::seconds(2), [&] { replaced = file::replace(c.path, "new", {.created = 0600}); }));
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), c.refused);
  }
  EXPECT_TRUE(NamedPipe::at(pipe));
  EXPECT_TRUE(fs::is_socket(socket_file));
  if (have_device) {
    EXPECT_TRUE(fs::is_character_file(device));
  }
  EXPECT_EQ(names_in(home.folder()), before);
  ::close(sock);
  if (!have_device) GTEST_SKIP() << "no device node could be made here; the other kinds were checked";
}

// A refused named pipe marked for keeping is moved aside by the next replace, without being
// opened; a device is left where it is and refused.
TEST_F(StoredFile, AMarkedNamedPipeIsKeptAsideAndADeviceIsNot) {
  using test_support::NamedPipe;
  const NamedPipe made(path());
  ASSERT_TRUE(made.made());
  file::keep_before_replace(path());
  expected<void, std::error_code> replaced = unexpected(std::error_code());
  ASSERT_TRUE(made.ends_within(std::chrono::seconds(2), [&] { replaced = file::replace(path(), "new", {.created = 0600}); }));
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(content_of(path()), "new");
  EXPECT_TRUE(NamedPipe::at(home.folder() / "store.json.unreadable"));

  const fs::path device = home.folder() / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no device node could be made here";
  const fs::path linked = home.folder() / "device.json";
  fs::create_symlink(device, linked);
  file::keep_before_replace(linked);
  const auto refused = file::replace(linked, "new", {.created = 0600});
  ASSERT_FALSE(refused) << "the device was replaced";
  EXPECT_EQ(refused.error(), file::Refused::Device);
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_FALSE(fs::exists(home.folder() / "null.unreadable"));
}

// A file marked as refused is moved aside by the next replace only, at the end of its link.
TEST_F(StoredFile, AMarkedFileIsKeptAsideOnceThroughItsLink) {
  const fs::path target = home.folder() / "dotfiles" / "store.json";
  fs::create_directories(target.parent_path());
  put(target, "nobody read this");
  put(home.folder() / "dotfiles" / "store.json.unreadable", "an older one");
  fs::create_symlink(target, path());
  file::keep_before_replace(path());
  ASSERT_TRUE(file::replace(path(), "first", {.created = 0600}));
  EXPECT_TRUE(fs::is_symlink(path()));
  EXPECT_EQ(content_of(target), "first");
  EXPECT_EQ(content_of(home.folder() / "dotfiles" / "store.json.unreadable"), "nobody read this");
  ASSERT_TRUE(file::replace(path(), "second", {.created = 0600}));
  EXPECT_EQ(content_of(home.folder() / "dotfiles" / "store.json.unreadable"), "nobody read this");
}

TEST_F(StoredFile, AWriterKilledAtAnyMomentLeavesAWholeFile) {
  const std::string a(256 * 1024, 'a');
  const std::string b(256 * 1024, 'b');
  ASSERT_TRUE(file::replace(path(), a, {.created = 0600}));
  put(home.folder() / "store.json.backup", "the user's");
  int leftovers = 0;
  for (int round = 0; round < 30; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) (void)file::replace(path(), i % 2 ? a : b, {.created = 0600});
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 397 * round % 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = content_of(path());
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    if (names_in(home.folder()).size() > 2) ++leftovers;
    file::remove_leftovers(path());
    EXPECT_EQ(names_in(home.folder()), (std::set<std::string>{"store.json", "store.json.backup"}))
        << "round " << round;
  }
  RecordProperty("rounds_with_a_leftover", leftovers);
}

TEST_F(StoredFile, RemovesOnlyItsOwnLeftoversThatNoWriteHolds) {
  const std::set<std::string> removed = {"store.json.Ab3xYz.tmp", "store.json.000000.tmp"};
  const std::set<std::string> kept = {
      "store.json",           "store.json.unreadable",  "store.json.backup",     "store.json.Ab3xY.tmp",
      "store.json.Ab3xYz1.tmp", "store.json.Ab3-Yz.tmp", "other.json.Ab3xYz.tmp", "store.jsonxAb3xYz.tmp",
      "xstore.json.Ab3xYz.tmp", "store.json.Ab3xYz.tmpx", "store.json.HeLd42.tmp", "store.json.f0lder.tmp",
  };
  for (const auto& name : removed) put(home.folder() / name, "partial");
  for (const auto& name : kept) put(home.folder() / name, "kept");
  fs::remove(home.folder() / "store.json.f0lder.tmp");
  fs::create_directory(home.folder() / "store.json.f0lder.tmp");
  // A write that is still running holds its temporary locked.
  int held = ::open((home.folder() / "store.json.HeLd42.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  file::remove_leftovers(path());
  ::close(held);
  EXPECT_EQ(names_in(home.folder()), kept);
}

}  // namespace
