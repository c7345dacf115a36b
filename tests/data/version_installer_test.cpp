/*
 * Runs the extract and install steps of an update against a real file on disk. Each test writes an
 * installer, or leaves it out, then checks the step's result and, where one runs, the trace it
 * leaves. The fixture puts a freshly generated public key in the environment, so only signatures
 * made with that fixture's key match it. A shell script stands in for the installer and reports
 * back through a record file whose path it reads from a second variable.
 */
#include "data/version.hpp"
#include "data/version/update/installer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "fakes/run.hpp"
#include "support/environment.hpp"
#include "version_minisign.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace update = data::version::update;
using Kind = update::Error::Kind;
using test_support::ScopedVariable;
using version_test::Key;

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class Installer : public testing::Test {
 protected:
  // Only the folder is made, so the installer stays missing until place() is called.
  void SetUp() override { fs::create_directories(installer.parent_path()); }

  void place(const std::string& content) {
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the next step.
    std::ofstream(installer, std::ios::binary) << content;
    // No execute bit is set: the start test has to succeed from a file that is not yet executable.
    fs::permissions(installer, fs::perms::owner_read | fs::perms::owner_write);
  }

  struct Extracted {
    base::expected<fs::path, update::Error> result;
    std::vector<std::uint32_t> percentages;
  };
  Extracted extract() {
    asio::io_context io;
    auto task = update::extract_task(io.get_executor(), installer);
    auto done = asio::co_spawn(io, std::move(task.work), asio::use_future);
    // Nobody reads while the step runs: both items must fit the channel. The bound only
    // turns a stuck step into a failure instead of a hang.
    io.run_for(std::chrono::seconds(10));
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the extract step waited for a reader";
    // get() would block for good on an unfinished step, since nothing runs the context any more.
    if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      io.stop();
      return {base::unexpected(update::Error::task("stuck")), {}};
    }
    // The result is taken first; try_receive() then drains what the finished step left, without
    // waiting.
    Extracted out{done.get(), {}};
    while (auto item = task.progress.try_receive()) out.percentages.push_back(*item);
    return out;
  }
  base::expected<void, update::Error> install(const std::string& checksum,
                                              const std::string& signature) {
    return fakes::run(update::installer::install(installer, checksum, signature));
  }

  // Members initialise in this order and later ones read earlier ones: the key before its
  // variable, the home before the paths, the record path before its variable.
  test_support::ConfigHome home;
  Key key = Key::generate();
  ScopedVariable public_key{"CORVANE_UPDATE_PUBLIC_KEY", key.public_text().c_str()};
  fs::path installer = home.folder() / "install" / "corvane-linux-x86_64.appimage";
  fs::path record = home.root() / "arguments.txt";
  ScopedVariable record_variable{"CORVANE_TEST_RECORD", record.c_str()};
};

// Records its arguments, its working folder, whether it leads a session of its own, and
// one inherited variable, then exits.
const std::string STUB =
    "#!/bin/sh\n"
    "{ printf '%s\\n' \"$@\"; pwd; [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo leader; } "
    "> \"$CORVANE_TEST_RECORD.tmp\"\n"
    "mv \"$CORVANE_TEST_RECORD.tmp\" \"$CORVANE_TEST_RECORD\"\n";

TEST_F(Installer, ExtractConfirmsTheInstaller) {
  place("installer");
  auto out = extract();
  ASSERT_TRUE(out.result);
  EXPECT_EQ(*out.result, installer);
  EXPECT_EQ(out.percentages, (std::vector<std::uint32_t>{0, 100}));

  // A missing file still reports 0 but not 100, so 100 stands for success.
  fs::remove(installer);
  out = extract();
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error().text(), "I/O error: installer not found");
  EXPECT_EQ(out.percentages, (std::vector<std::uint32_t>{0}));
}

TEST_F(Installer, StartsTheVerifiedInstallerWithItsSwitches) {
  place(STUB);
  auto result = install(version_test::sha256_hex(STUB), version_test::sign(key, STUB));
  ASSERT_TRUE(result) << result.error().text();
  // The installer runs on its own; wait for its record without timing anything.
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The script writes a .tmp file and renames it, so a record that exists is complete.
  ASSERT_TRUE(fs::exists(record));
  // One switch per line, then the folder inherited from the test, then "leader", printed only when
  // the script's session id equals its process id.
  EXPECT_EQ(read_file(record), "/SP-\n/CLOSEAPPLICATIONS\n/RESTARTAPPLICATIONS\n" +
                                   fs::current_path().string() + "\nleader\n");
}

TEST_F(Installer, RefusesWhatIsMissingChangedOrNotRunnable) {
  const std::string checksum = version_test::sha256_hex(STUB);
  const std::string signature = version_test::sign(key, STUB);

  auto missing = install(checksum, signature);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), update::Error::io("installer not found"));

  // The extra line changes the hash while the checksum and signature still belong to the plain
  // script.
  place(STUB + "rm -rf \"$HOME\"\n");
  auto changed = install(checksum, signature);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind, Kind::ChecksumMismatch);

  place(STUB);
  // Content and checksum agree here, so only the foreign key can cause the refusal.
  auto resigned = install(checksum, version_test::sign(Key::generate(), STUB));
  ASSERT_FALSE(resigned);
  EXPECT_EQ(resigned.error().kind, Kind::SignatureVerification);
  EXPECT_FALSE(fs::exists(record));

  // Checksum and signature are both right for these bytes, so the failure comes from starting
  // them.
  const std::string junk = "\x01\x02 not a program";
  place(junk);
  auto unrunnable = install(version_test::sha256_hex(junk), version_test::sign(key, junk));
  ASSERT_FALSE(unrunnable);
  EXPECT_EQ(unrunnable.error().text(), "update task failed: failed to start installer");
}

}  // namespace
