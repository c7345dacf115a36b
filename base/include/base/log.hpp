#pragma once
// Structured log events (level, target, message, fields), the directive filter, the line
// formatter, the process-wide receiver and a capture sink for tests.
//
// Log through the macros; they check the filter before any argument is evaluated, so a
// dropped event costs no formatting:
//   CORVANE_INFO("corvane", "corvane {} has started", version);
//   CORVANE_WARN_WITH("data::config", (base::log::field("path", path)), "bad config");
//   CORVANE_DEBUG_WITH("gobbet", (base::log::field("a", 1), base::log::field("b", 2)), "");
// A field's value is written as given; debug_field() writes a value in its debug form:
//   CORVANE_ERROR_WITH("corvane", (base::log::debug_field("err", error)), "");

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug.hpp"
#include "base/expected.hpp"

namespace base::log {

// Most verbose first.
enum class Level { trace, debug, info, warn, error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view name(Level level);

// One name=value pair of an event.
struct Field {
  std::string name;
  std::string value;
  bool operator==(const Field&) const = default;
};

using Fields = std::vector<Field>;

// A field whose value is `value` formatted with "{}".
template <class T>
Field field(std::string_view name, const T& value) {
  return Field{std::string(name), fmt::format("{}", value)};
}

// A field whose value is written in its debug form (texts quoted, errors in their layout).
Field debug_field(std::string_view name, const debug::Value& value);

// One log event as the receiver and the captures see it.
struct Event {
  std::chrono::system_clock::time_point time;
  Level level = Level::info;
  std::string target;
  std::string message;
  Fields fields;
};

// A directive list that does not parse; `directive` is the offending item.
struct FilterError {
  std::string directive;
  std::string text() const;
  bool operator==(const FilterError&) const = default;
};

// Decides which events are written, from directives like "corvane=debug,data=info".
// A directive "target=level" admits events whose target begins with `target` at `level` or
// more severe; "target=off" admits none; a bare level sets the default for all targets; a
// bare target admits all its levels. When several directives match, the longest target wins.
// Targets that no directive matches are dropped at every level (unless a default is given).
class Filter {
 public:
  static expected<Filter, FilterError> parse(std::string_view directives);

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    std::optional<Level> least;  // none: off
  };
  std::vector<Directive> directives_;
};

// The program's fixed directive list.
inline constexpr std::string_view PROGRAM_DIRECTIVES = "corvane=debug,data=debug,gobbet=debug";

// Whether colour codes are wanted given the value of NO_COLOR (null when unset): they are
// off only for a non-empty value that is valid UTF-8.
bool colour_wanted(const char* no_color);
bool colour_from_environment();

// The line of an event, without the line break:
// "2024-05-01T12:00:00.000123Z  INFO corvane: message a=1 b=2".
std::string format_line(const Event& event, bool colour);

// Installs the process-wide receiver that writes admitted events to standard output.
// Ends the process with the fatal error "setup logging" when one is already installed.
void install(Filter filter, bool colour);

// Installs the program's receiver: PROGRAM_DIRECTIVES, colour by NO_COLOR.
void install_program_receiver();

// Cheap check: would an event at `level` for `target` reach the receiver or a capture?
bool enabled(Level level, std::string_view target);

// Sends an event stamped with the current time.
void write(Level level, std::string_view target, std::string message, Fields fields = {});

// Collects, while alive, every event written from any thread (or those its filter admits),
// whether or not a receiver is installed; nothing goes to standard output on its account.
class Capture {
 public:
  Capture();
  explicit Capture(Filter filter);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Event> events() const;
  // The events as lines without colour codes.
  std::vector<std::string> lines() const;
  // Whether any line contains `text`.
  bool contains(std::string_view text) const;
  // Whether an event at `level` for exactly `target` has a message containing `text`.
  bool contains(Level level, std::string_view target, std::string_view text) const;
  void clear();

 private:
  friend bool enabled(Level level, std::string_view target);
  friend void write(Level level, std::string_view target, std::string message, Fields fields);
  void offer(const Event& event);
  bool wants(Level level, std::string_view target) const;

  std::optional<Filter> filter_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace base::log

#define CORVANE_LOG_UNPAREN(...) __VA_ARGS__

#define CORVANE_LOG(level, target, ...)                                      \
  do {                                                                       \
    if (::base::log::enabled(level, target))                                 \
      ::base::log::write(level, target, ::fmt::format(__VA_ARGS__));         \
  } while (false)

// `fields` is a parenthesised list of base::log::Field values.
#define CORVANE_LOG_WITH(level, target, fields, ...)                         \
  do {                                                                       \
    if (::base::log::enabled(level, target))                                 \
      ::base::log::write(level, target, ::fmt::format(__VA_ARGS__),          \
                         ::base::log::Fields{CORVANE_LOG_UNPAREN fields});   \
  } while (false)

#define CORVANE_TRACE(target, ...) CORVANE_LOG(::base::log::Level::trace, target, __VA_ARGS__)
#define CORVANE_DEBUG(target, ...) CORVANE_LOG(::base::log::Level::debug, target, __VA_ARGS__)
#define CORVANE_INFO(target, ...) CORVANE_LOG(::base::log::Level::info, target, __VA_ARGS__)
#define CORVANE_WARN(target, ...) CORVANE_LOG(::base::log::Level::warn, target, __VA_ARGS__)
#define CORVANE_ERROR(target, ...) CORVANE_LOG(::base::log::Level::error, target, __VA_ARGS__)

#define CORVANE_TRACE_WITH(target, fields, ...) \
  CORVANE_LOG_WITH(::base::log::Level::trace, target, fields, __VA_ARGS__)
#define CORVANE_DEBUG_WITH(target, fields, ...) \
  CORVANE_LOG_WITH(::base::log::Level::debug, target, fields, __VA_ARGS__)
#define CORVANE_INFO_WITH(target, fields, ...) \
  CORVANE_LOG_WITH(::base::log::Level::info, target, fields, __VA_ARGS__)
#define CORVANE_WARN_WITH(target, fields, ...) \
  CORVANE_LOG_WITH(::base::log::Level::warn, target, fields, __VA_ARGS__)
#define CORVANE_ERROR_WITH(target, fields, ...) \
  CORVANE_LOG_WITH(::base::log::Level::error, target, fields, __VA_ARGS__)
