#pragma once
// Time: saturating durations, naive and UTC date-times with nanoseconds, strict parsers and formatters, clocks.

#include "base/expected.hpp"

#include <chrono>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace base::time {

// A signed span of time with nanosecond resolution. Its range is ±(2^63 - 1) milliseconds, that is
// ±9,223,372,036,854,775.807 s; every arithmetic result outside it saturates at `min()` or `max()`.
class Duration {
 public:
  static constexpr std::int64_t kMaxSeconds = INT64_MAX / 1000;  // 9,223,372,036,854,775

  constexpr Duration() = default;

  static Duration seconds(std::int64_t seconds);
  static Duration milliseconds(std::int64_t milliseconds);
  static Duration nanoseconds(std::int64_t nanoseconds);
  static Duration from_chrono(std::chrono::nanoseconds value);
  static constexpr Duration zero() { return {}; }
  static constexpr Duration max() { return Duration(kMaxSeconds, 807'000'000); }
  static constexpr Duration min() { return Duration(-kMaxSeconds - 1, 193'000'000); }

  // Whole seconds, truncated towards zero.
  std::int64_t whole_seconds() const;
  // Whole milliseconds, truncated towards zero (always fits).
  std::int64_t whole_milliseconds() const;

  Duration operator-() const;
  Duration operator+(Duration other) const;
  Duration operator-(Duration other) const;

  auto operator<=>(const Duration&) const = default;

 private:
  constexpr Duration(std::int64_t secs, std::int32_t nanos) : secs_(secs), nanos_(nanos) {}
  friend struct DurationAccess;

  std::int64_t secs_ = 0;   // floor of the value in seconds
  std::int32_t nanos_ = 0;  // 0 .. 999,999,999 added to secs_
};

// A time of day with nanoseconds. A leap second (second 60) is kept as second 59 with a nanosecond
// value of 1,000,000,000 or more, so it sorts after 59.999999999 and before the next minute.
class TimeOfDay {
 public:
  constexpr TimeOfDay() = default;

  // Validated: hour 0..23, minute 0..59, second 0..60 (60 is a leap second), nanosecond below 1e9.
  static std::optional<TimeOfDay> from_hms(unsigned hour, unsigned minute, unsigned second,
                                           std::uint32_t nanosecond = 0);

  unsigned hour() const { return secs_ / 3600; }
  unsigned minute() const { return secs_ / 60 % 60; }
  unsigned second() const { return secs_ % 60; }
  // 1e9 or more inside a leap second.
  std::uint32_t nanosecond() const { return nanos_; }
  bool is_leap_second() const { return nanos_ >= 1'000'000'000; }

  bool operator==(const TimeOfDay&) const = default;

 private:
  constexpr TimeOfDay(std::uint32_t secs, std::uint32_t nanos) : secs_(secs), nanos_(nanos) {}
  friend class NaiveDateTime;

  std::uint32_t secs_ = 0;
  std::uint32_t nanos_ = 0;
};

// A date of the proleptic Gregorian calendar and a time of day, without a zone. The range runs from
// 1 January of the year -262143 (`min()`, the base date of archived frames) to 31 December of the
// year 262142. Values order by date, then second of the day, then nanosecond.
//
// Arithmetic (adding a duration, the difference of two values) counts on a plain line of seconds: a
// leap second overlaps the first second of the next minute there, as in unix time, and results are
// never leap seconds. Results beyond the range saturate at `min()` or `max()`.
class NaiveDateTime {
 public:
  // The unix epoch, 1970-01-01T00:00:00.
  constexpr NaiveDateTime() = default;

  // Validated civil fields: the day must exist in its month, the time as for `TimeOfDay::from_hms`.
  static std::optional<NaiveDateTime> from_civil(std::int32_t year, unsigned month, unsigned day,
                                                 unsigned hour = 0, unsigned minute = 0,
                                                 unsigned second = 0, std::uint32_t nanosecond = 0);
  // Seconds since 1970-01-01T00:00:00 (negative before it) plus nanoseconds below 1e9.
  static std::optional<NaiveDateTime> from_unix(std::int64_t seconds, std::uint32_t nanoseconds = 0);
  // Milliseconds since the epoch, split by floor division.
  static std::optional<NaiveDateTime> from_unix_millis(std::int64_t milliseconds);
  static constexpr NaiveDateTime min() { return NaiveDateTime(kMinDays, 0, 0); }
  static constexpr NaiveDateTime max() { return NaiveDateTime(kMaxDays, 86'399, 999'999'999); }

  std::int32_t year() const;
  unsigned month() const;  // 1..12
  unsigned day() const;    // 1..31
  unsigned hour() const { return time().hour(); }
  unsigned minute() const { return time().minute(); }
  unsigned second() const { return time().second(); }
  TimeOfDay time() const { return TimeOfDay(secs_, nanos_); }
  // The same date at another time of day.
  NaiveDateTime with_time(TimeOfDay time) const { return NaiveDateTime(days_, time.secs_, time.nanos_); }

  // Whole seconds since the epoch (floor) and the nanoseconds on top (1e9 or more in a leap second).
  std::int64_t unix_seconds() const;

  // None beyond the range instead of saturating.
  std::optional<NaiveDateTime> checked_sub(Duration d) const;

  NaiveDateTime operator+(Duration d) const;
  NaiveDateTime operator-(Duration d) const;
  Duration operator-(const NaiveDateTime& other) const;

  auto operator<=>(const NaiveDateTime&) const = default;

 private:
  static constexpr std::int32_t kMinDays = -96'465'292;  // -262143-01-01, days from 1970-01-01
  static constexpr std::int32_t kMaxDays = 95'026'236;   // 262142-12-31
  constexpr NaiveDateTime(std::int32_t days, std::uint32_t secs, std::uint32_t nanos)
      : days_(days), secs_(secs), nanos_(nanos) {}
  friend struct NaiveAccess;

  std::int32_t days_ = 0;  // days since 1970-01-01
  std::uint32_t secs_ = 0;
  std::uint32_t nanos_ = 0;
};

// An instant in UTC: a naive date-time read as UTC, with the same range, order and arithmetic.
class UtcDateTime {
 public:
  constexpr UtcDateTime() = default;
  constexpr explicit UtcDateTime(NaiveDateTime utc) : utc_(utc) {}

  // The system clock's current time.
  static UtcDateTime now();
  static std::optional<UtcDateTime> from_civil(std::int32_t year, unsigned month, unsigned day,
                                               unsigned hour = 0, unsigned minute = 0,
                                               unsigned second = 0, std::uint32_t nanosecond = 0);
  static std::optional<UtcDateTime> from_unix(std::int64_t seconds, std::uint32_t nanoseconds = 0);
  static std::optional<UtcDateTime> from_unix_millis(std::int64_t milliseconds);
  static constexpr UtcDateTime min() { return UtcDateTime(NaiveDateTime::min()); }

  // The UTC wall-clock time with the zone dropped.
  const NaiveDateTime& naive() const { return utc_; }

  std::int32_t year() const { return utc_.year(); }
  unsigned month() const { return utc_.month(); }
  unsigned day() const { return utc_.day(); }
  UtcDateTime with_time(TimeOfDay time) const { return UtcDateTime(utc_.with_time(time)); }
  std::int64_t unix_seconds() const { return utc_.unix_seconds(); }

  UtcDateTime operator+(Duration d) const { return UtcDateTime(utc_ + d); }
  UtcDateTime operator-(Duration d) const { return UtcDateTime(utc_ - d); }
  Duration operator-(const UtcDateTime& other) const { return utc_ - other.utc_; }

  auto operator<=>(const UtcDateTime&) const = default;

 private:
  NaiveDateTime utc_;
};

// Why a date or time text did not parse.
enum class ParseError {
  Invalid,     // "input contains invalid characters"
  TooShort,    // "premature end of input"
  TooLong,     // "trailing input"
  OutOfRange,  // "input is out of range"
};
std::string_view to_string(ParseError error);

// RFC 3339: "YYYY-MM-DD", then 'T', 't' or a blank, "hh:mm:ss", an optional fraction (digits beyond
// nine are dropped), then 'Z', 'z' or "+hh:mm"/"-hh:mm". The instant is converted to UTC. Second 60
// is a leap second. Nothing may come before or after.
expected<UtcDateTime, ParseError> parse_rfc3339(std::string_view text);
// "%Y-%m-%dT%H:%M:%S": four-digit year, two digits for every other field, no fraction, no zone.
expected<NaiveDateTime, ParseError> parse_naive(std::string_view text);
// "%H:%M:%S%.3f", exactly 12 bytes such as "01:02:03.456": an elapsed time of less than a day.
expected<TimeOfDay, ParseError> parse_elapsed(std::string_view text);

enum class Offset { Z, Numeric };  // "Z" or "+00:00"

// RFC 3339 with `fraction_digits` (0..9, more are taken as 9) digits of the second, truncated. Years
// outside 0..9999 are written with a sign, which RFC 3339 (and `parse_rfc3339`) does not know.
std::string format_rfc3339(const UtcDateTime& value, unsigned fraction_digits = 0,
                           Offset offset = Offset::Z);
// Debug forms: "2024-07-05T11:30:00.123" and "2024-07-05T11:30:00.123Z"; the fraction has 3, 6 or 9
// digits as the value needs and is left out when zero. Years outside 0..9999 carry a sign.
std::string debug_string(const NaiveDateTime& value);
std::string debug_string(const UtcDateTime& value);

// English three-letter month name ("Jan" .. "Dec") of a month 1..12.
std::string_view month_abbreviation(unsigned month);

// Debug forms for test output.
std::ostream& operator<<(std::ostream& out, const NaiveDateTime& value);
std::ostream& operator<<(std::ostream& out, const UtcDateTime& value);
std::ostream& operator<<(std::ostream& out, const Duration& value);
std::ostream& operator<<(std::ostream& out, const TimeOfDay& value);

// The source of the current time, so that code which reads it can be tested.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual UtcDateTime now() const = 0;
};

// The operating system's clock.
class SystemClock final : public Clock {
 public:
  UtcDateTime now() const override { return UtcDateTime::now(); }
};
const Clock& system_clock();

// A clock that stands still until it is set or stepped; safe to read from other threads.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(UtcDateTime start) : now_(start) {}
  UtcDateTime now() const override;
  void set(UtcDateTime value);
  void advance(Duration step);

 private:
  mutable std::mutex mutex_;
  UtcDateTime now_;
};

}  // namespace base::time
