/*
 * Checks the path of a log event: a filter made from comma-separated directives decides by target
 * and level whether it is wanted, a Capture or the installed receiver takes it, and it is
 * formatted as one line. Formatting is tested on hand-built events with a fixed time; tests that
 * log through the macros leave the stamp out of their comparisons. A second install is fatal, so
 * installing happens only in the child processes of death tests.
 */
#include "base/log.hpp"

#include "base/fatal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

using base::log::Event;
using base::log::Filter;
using base::log::Level;

Event at_noon(Level level, std::string target, std::string message, base::log::Fields fields = {}) {
  using namespace std::chrono;
  const auto time = sys_days{year{2024} / 5 / 1} + hours{12} + minutes{3} + seconds{4} +
                    microseconds{123} + nanoseconds{999};
  return Event{time_point_cast<system_clock::duration>(time), level, std::move(target),
               std::move(message), std::move(fields)};
}

TEST(LogLine, PlainLayout) {
  struct Case {
    Event event;
    std::string line;
  };
  // Level names are padded on the left to five characters, hence the two blanks before INFO. With
  // an empty message the fields follow the target after a single blank.
  const Case cases[] = {
      {at_noon(Level::info, "corvane", "corvane 0.1.0 (abc1234) has started"),
       "2024-05-01T12:03:04.000123Z  INFO corvane: corvane 0.1.0 (abc1234) has started"},
      {at_noon(Level::trace, "data::race_state", "x"),
       "2024-05-01T12:03:04.000123Z TRACE data::race_state: x"},
      {at_noon(Level::debug, "gobbet", "x"), "2024-05-01T12:03:04.000123Z DEBUG gobbet: x"},
      {at_noon(Level::warn, "data", "bad config", {{"err", "Parse(\"x\")"}, {"n", "3"}}),
       "2024-05-01T12:03:04.000123Z  WARN data: bad config err=Parse(\"x\") n=3"},
      {at_noon(Level::error, "corvane", "", {{"err", "Io"}}),
       "2024-05-01T12:03:04.000123Z ERROR corvane: err=Io"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::log::format_line(c.event, false), c.line);
}

TEST(LogLine, ColourDimsStampAndTargetAndColoursLevel) {
  EXPECT_EQ(base::log::format_line(at_noon(Level::warn, "data::home", "slow", {{"n", "1"}}), true),
            "\x1b[2m2024-05-01T12:03:04.000123Z\x1b[0m \x1b[33m WARN\x1b[0m "
            "\x1b[2mdata::home:\x1b[0m slow n=1");
  const std::pair<Level, std::string_view> colours[] = {{Level::trace, "\x1b[35m"},
                                                        {Level::debug, "\x1b[34m"},
                                                        {Level::info, "\x1b[32m"},
                                                        {Level::error, "\x1b[31m"}};
  for (auto [level, code] : colours) {
    EXPECT_NE(base::log::format_line(at_noon(level, "t", "m"), true).find(code), std::string::npos);
  }
}

TEST(LogLine, NoColorTurnsColourOffOnlyWhenNonEmpty) {
  EXPECT_TRUE(base::log::colour_wanted(nullptr));
  EXPECT_TRUE(base::log::colour_wanted(""));
  EXPECT_TRUE(base::log::colour_wanted("\xff\xfe"));  // not decodable
  EXPECT_FALSE(base::log::colour_wanted("1"));
  EXPECT_FALSE(base::log::colour_wanted(" "));

  const char* saved = std::getenv("NO_COLOR");
  // setenv and unsetenv may invalidate the pointer from getenv, so the text is copied first.
  // Afterwards `saved` is only tested for null, which tells an unset variable from an empty one.
  const std::string kept = saved ? saved : "";
  ::unsetenv("NO_COLOR");
  EXPECT_TRUE(base::log::colour_from_environment());
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(base::log::colour_from_environment());
  ::setenv("NO_COLOR", "yes", 1);
  EXPECT_FALSE(base::log::colour_from_environment());
  if (saved) {
    ::setenv("NO_COLOR", kept.c_str(), 1);
  } else {
    ::unsetenv("NO_COLOR");
  }
}

TEST(LogFilter, ProgramDirectives) {
  const Filter filter = Filter::parse(base::log::PROGRAM_DIRECTIVES).value();
  struct Case {
    Level level;
    std::string_view target;
    bool written;
  };
  const Case cases[] = {
      {Level::debug, "data::race_state", true},
      {Level::trace, "data::race_state", false},
      {Level::info, "corvane::screen::dashboard", true},
      {Level::warn, "gobbet", true},
      {Level::error, "hyper", false},
      {Level::error, "", false},
      {Level::error, "core", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filter.enabled(c.level, c.target), c.written) << c.target << " " << name(c.level);
}

TEST(LogFilter, LongestDirectiveWinsAndDefaultsApply) {
  // A bare level, "warn", is the default for targets without a directive, while a bare target,
  // "gobbet", is admitted down to trace. Blanks around directives, an empty last directive and the
  // case of a level name do not matter.
  const Filter filter = Filter::parse(" warn, data=off ,data::client=TRACE,gobbet ,").value();
  EXPECT_TRUE(filter.enabled(Level::warn, "other"));
  EXPECT_FALSE(filter.enabled(Level::info, "other"));
  // data=off matches this target and so overrides the default, refusing even an error;
  // data::client has a longer match of its own.
  EXPECT_FALSE(filter.enabled(Level::error, "data::home"));
  EXPECT_TRUE(filter.enabled(Level::trace, "data::client"));
  EXPECT_TRUE(filter.enabled(Level::trace, "gobbet"));
}

TEST(LogFilter, RefusesMalformedDirectives) {
  for (std::string_view bad : {"=debug", "data=loud", "da ta=info", "data=", "a[b]=info"}) {
    const auto parsed = Filter::parse(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_NE(parsed.error().text().find("invalid log directive"), std::string::npos);
  }
}

TEST(LogCapture, DroppedEventsAreNotFormatted) {
  base::log::Capture capture(Filter::parse(base::log::PROGRAM_DIRECTIVES).value());
  int messages = 0;
  int fields = 0;
  // The increments would show if the arguments of a refused event were evaluated.
  CORVANE_TRACE("data::race_state", "state {}", ++messages);
  CORVANE_ERROR_WITH("elsewhere", (base::log::field("n", ++fields)), "x");
  EXPECT_EQ(messages + fields, 0);
  // The field list stands in its own parentheses so that its commas do not split the macro's
  // arguments. Counters of exactly 1 in the line also show that an admitted event's arguments are
  // evaluated once.
  CORVANE_DEBUG_WITH("data::race_state",
                     (base::log::field("n", ++fields), base::log::debug_field("path", std::string("a\"b"))),
                     "state {}", ++messages);
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_TRUE(capture.contains(Level::debug, "data::race_state", "state"));
  EXPECT_TRUE(capture.lines()[0].ends_with(" DEBUG data::race_state: state 1 n=1 path=\"a\\\"b\""));
}

TEST(LogCapture, CollectsFromManyThreads) {
  base::log::Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) CORVANE_INFO("test::threads", "event {} {}", t, i);
    });
  }
  // The workers are joined before the last event, which is why it can be expected at the end; the
  // order among their 4 * 100 events is left open.
  for (auto& thread : threads) thread.join();
  CORVANE_INFO("test::threads", "after");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 401u);
  EXPECT_EQ(events.back().message, "after");
  EXPECT_TRUE(capture.contains("INFO test::threads: event 3 99"));
  capture.clear();
  EXPECT_TRUE(capture.events().empty());
}

// Runs in a child process: installs the receiver with stdout sent to a file, then reports
// through a fatal error whether exactly the admitted event was written.
void install_and_check_stdout() {
  std::FILE* file = std::tmpfile();
  ::dup2(::fileno(file), 1);
  base::log::install(Filter::parse(base::log::PROGRAM_DIRECTIVES).value(), false);
  CORVANE_INFO("corvane", "hello {}", 1);
  CORVANE_ERROR("unlisted", "dropped");
  CORVANE_TRACE("corvane", "dropped");
  // After dup2, stdout and `file` share one file position. The buffered line has to be flushed
  // before the rewind, so that the read starts at its beginning.
  std::fflush(stdout);
  std::rewind(file);
  char buffer[256] = {};
  const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
  const std::string out(buffer, read);
  const bool ok = std::count(out.begin(), out.end(), '\n') == 1 &&
                  out.ends_with("Z  INFO corvane: hello 1\n");
  // A death test matches what the child writes to stderr, so the verdict travels as the fatal
  // message; on a mismatch it carries the captured output.
  base::fatal(ok ? "stdout ok" : "stdout wrong: " + out);
}

TEST(LogInstallDeathTest, WritesAdmittedEventsToStdout) {
  // The threadsafe style runs the test binary anew for the child instead of only forking, so state
  // left by earlier tests is not carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(install_and_check_stdout(), "^stdout ok\n$");
}

TEST(LogInstallDeathTest, SecondInstallIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        base::log::install(Filter::parse("corvane=info").value(), false);
        base::log::install_program_receiver();
      },
      "^setup logging\n$");
}

}  // namespace
