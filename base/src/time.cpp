/*
 * Does calendar and duration arithmetic, parses and prints timestamps, and supplies a real and a
 * settable clock. A date-time is a day number from 1970, a second of the day and nanoseconds,
 * where a nanosecond part of 1,000,000,000 or more marks a leap second. Arithmetic flattens values
 * to one 128-bit nanosecond count and converts back, either saturating or giving nothing outside
 * the range, so a leap second becomes an ordinary one there. Parsers gather fields through a
 * scanner that remembers its first failure, then build the value with the same range checks as
 * direct construction.
 */
#include "base/time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ostream>

namespace base::time {

// 64 bits of nanoseconds reach about 292 years either way, far less than the years allowed here,
// so sums are done in 128 bits.
__extension__ typedef __int128 i128;

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr i128 kNanosPerDay = i128{kSecondsPerDay} * kNanosPerSecond;

// Rounds down where C++ division rounds toward zero: -1 / 86400 is 0, but a second before the
// epoch belongs to day -1. With a positive divisor the remainder left is never negative.
constexpr i128 floor_div(i128 a, i128 b) {
  i128 q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), after Howard Hinnant.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
  // negative years: -1 gives era -1 and year 399 within it.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Counts the days before a month with March as 0: April gives (153 + 2) / 5 = 31.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to the epoch: 1970-01-01 has era 4 and day 135080 in
  // it, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil, with the same March-based years and eras; a change to one needs
// the matching change in the other.
constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on an era's final day:
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

constexpr bool is_leap_year(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// `m` has to be 1 to 12, as it indexes the table unchecked.
constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

constexpr std::int32_t kMinYear = -262143;
constexpr std::int32_t kMaxYear = 262142;

}  // namespace

// Converts a Duration to and from a single nanosecond count. The stored nanoseconds are never
// negative after from_total, so -1.5 s is kept as -2 seconds and 500,000,000 nanoseconds.
struct DurationAccess {
  static i128 total(Duration d) { return i128{d.secs_} * kNanosPerSecond + d.nanos_; }
  static Duration from_total(i128 t) {
    // Clamped before the split, so that the seconds fit 64 bits when cast.
    t = std::clamp(t, total(Duration::min()), total(Duration::max()));
    const i128 secs = floor_div(t, kNanosPerSecond);
    return Duration(static_cast<std::int64_t>(secs), static_cast<std::int32_t>(t - secs * kNanosPerSecond));
  }
};

struct NaiveAccess {
  // Nanoseconds since the epoch on the plain line of seconds (a leap second runs into the next one).
  static i128 linear(const NaiveDateTime& v) {
    return i128{v.days_} * kNanosPerDay + i128{v.secs_} * kNanosPerSecond + v.nanos_;
  }
  static bool in_range(i128 t) {
    return t >= linear(NaiveDateTime::min()) && t <= linear(NaiveDateTime::max());
  }
  // A value within the range from its linear nanoseconds.
  static NaiveDateTime from_linear(i128 t) {
    // Rounding down keeps `rest` non-negative before the epoch: -1 ns becomes day -1, second
    // 86399, nanosecond 999,999,999. The nanoseconds stay below one second, so no leap second
    // comes out of here.
    const i128 days = floor_div(t, kNanosPerDay);
    const i128 rest = t - days * kNanosPerDay;
    return NaiveDateTime(static_cast<std::int32_t>(days), static_cast<std::uint32_t>(rest / kNanosPerSecond),
                         static_cast<std::uint32_t>(rest % kNanosPerSecond));
  }
  static NaiveDateTime saturated(i128 t) {
    return from_linear(std::clamp(t, linear(NaiveDateTime::min()), linear(NaiveDateTime::max())));
  }
  static std::optional<NaiveDateTime> checked(i128 t) {
    if (!in_range(t)) return std::nullopt;
    return from_linear(t);
  }
  // Shifted by whole minutes, keeping a leap second a leap second (for zone offsets).
  static std::optional<NaiveDateTime> shifted_minutes(const NaiveDateTime& v, std::int64_t minutes) {
    // Works in seconds and passes `nanos_` through untouched, which is what preserves the leap
    // second. Day 0 at 00:30 shifted by -60 minutes gives -1800, so day -1 and second 84600,
    // 23:30.
    const std::int64_t secs = std::int64_t{v.days_} * kSecondsPerDay + v.secs_ + minutes * 60;
    const std::int64_t days = static_cast<std::int64_t>(floor_div(secs, kSecondsPerDay));
    if (days < NaiveDateTime::kMinDays || days > NaiveDateTime::kMaxDays) return std::nullopt;
    return NaiveDateTime(static_cast<std::int32_t>(days), static_cast<std::uint32_t>(secs - days * kSecondsPerDay),
                         v.nanos_);
  }
  static std::int32_t days(const NaiveDateTime& v) { return v.days_; }
};

// These tie the year limits to their day numbers, so changing a limit or the conversion formula
// alone stops the build.
static_assert(days_from_civil(kMinYear, 1, 1) == -96'465'292);
static_assert(days_from_civil(kMaxYear, 12, 31) == 95'026'236);
static_assert(civil_from_days(-96'465'292).year == kMinYear);

// ---- Duration

Duration Duration::seconds(std::int64_t seconds) {
  // Widened before multiplying, as a large count of seconds times 1,000,000,000 overflows 64 bits;
  // from_total then saturates.
  return DurationAccess::from_total(i128{seconds} * kNanosPerSecond);
}
Duration Duration::milliseconds(std::int64_t milliseconds) {
  return DurationAccess::from_total(i128{milliseconds} * 1'000'000);
}
Duration Duration::nanoseconds(std::int64_t nanoseconds) { return DurationAccess::from_total(nanoseconds); }
Duration Duration::from_chrono(std::chrono::nanoseconds value) { return nanoseconds(value.count()); }

std::int64_t Duration::whole_seconds() const {
  // Rounds toward zero: -1.5 s is stored as -2 seconds plus half a second, and adding 1 gives -1.
  return secs_ < 0 && nanos_ > 0 ? secs_ + 1 : secs_;
}
std::int64_t Duration::whole_milliseconds() const {
  return static_cast<std::int64_t>(DurationAccess::total(*this) / 1'000'000);
}

// Goes through the total because flipping the sign of the two fields separately would leave
// negative nanoseconds.
Duration Duration::operator-() const { return DurationAccess::from_total(-DurationAccess::total(*this)); }
Duration Duration::operator+(Duration other) const {
  return DurationAccess::from_total(DurationAccess::total(*this) + DurationAccess::total(other));
}
Duration Duration::operator-(Duration other) const {
  return DurationAccess::from_total(DurationAccess::total(*this) - DurationAccess::total(other));
}

// ---- TimeOfDay

std::optional<TimeOfDay> TimeOfDay::from_hms(unsigned hour, unsigned minute, unsigned second,
                                             std::uint32_t nanosecond) {
  // Second 60 is accepted in any minute, not just at the end of a day.
  if (hour > 23 || minute > 59 || second > 60 || nanosecond >= kNanosPerSecond) return std::nullopt;
  const std::uint32_t base = hour * 3600 + minute * 60;
  // A leap second is stored as second 59 with a full second added to the nanoseconds: 12:00:60.25
  // becomes second 43259 and 1,250,000,000 nanoseconds.
  if (second == 60) return TimeOfDay(base + 59, nanosecond + static_cast<std::uint32_t>(kNanosPerSecond));
  return TimeOfDay(base + second, nanosecond);
}

// ---- NaiveDateTime

std::optional<NaiveDateTime> NaiveDateTime::from_civil(std::int32_t year, unsigned month, unsigned day,
                                                       unsigned hour, unsigned minute, unsigned second,
                                                       std::uint32_t nanosecond) {
  // The month is tested before days_in_month uses it as an index, and the year limits keep the day
  // number within 32 bits.
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month)) {
    return std::nullopt;
  }
  const auto time = TimeOfDay::from_hms(hour, minute, second, nanosecond);
  if (!time) return std::nullopt;
  return NaiveDateTime(static_cast<std::int32_t>(days_from_civil(year, month, day)), 0, 0).with_time(*time);
}

std::optional<NaiveDateTime> NaiveDateTime::from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
  // Rules out a leap second as input. Nanoseconds count forward even before the epoch: -1 and
  // 500,000,000 is half a second before 1970.
  if (nanoseconds >= kNanosPerSecond) return std::nullopt;
  return NaiveAccess::checked(i128{seconds} * kNanosPerSecond + nanoseconds);
}

std::optional<NaiveDateTime> NaiveDateTime::from_unix_millis(std::int64_t milliseconds) {
  return NaiveAccess::checked(i128{milliseconds} * 1'000'000);
}

std::int32_t NaiveDateTime::year() const { return static_cast<std::int32_t>(civil_from_days(days_).year); }
unsigned NaiveDateTime::month() const { return civil_from_days(days_).month; }
unsigned NaiveDateTime::day() const { return civil_from_days(days_).day; }

// A leap second has the same count as the second 59 before it.
std::int64_t NaiveDateTime::unix_seconds() const { return std::int64_t{days_} * kSecondsPerDay + secs_; }

// Gives nothing when the result leaves the range, where the operators below stop at the nearest
// limit.
std::optional<NaiveDateTime> NaiveDateTime::checked_sub(Duration d) const {
  return NaiveAccess::checked(NaiveAccess::linear(*this) - DurationAccess::total(d));
}
NaiveDateTime NaiveDateTime::operator+(Duration d) const {
  return NaiveAccess::saturated(NaiveAccess::linear(*this) + DurationAccess::total(d));
}
NaiveDateTime NaiveDateTime::operator-(Duration d) const {
  return NaiveAccess::saturated(NaiveAccess::linear(*this) - DurationAccess::total(d));
}
// Midnight minus the 23:59:60 just before it is zero, since both have the same linear count.
Duration NaiveDateTime::operator-(const NaiveDateTime& other) const {
  return DurationAccess::from_total(NaiveAccess::linear(*this) - NaiveAccess::linear(other));
}

// ---- UtcDateTime

UtcDateTime UtcDateTime::now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return UtcDateTime(NaiveAccess::saturated(ns.count()));
}

namespace {
std::optional<UtcDateTime> as_utc(std::optional<NaiveDateTime> naive) {
  if (!naive) return std::nullopt;
  return UtcDateTime(*naive);
}
}  // namespace

std::optional<UtcDateTime> UtcDateTime::from_civil(std::int32_t year, unsigned month, unsigned day,
                                                   unsigned hour, unsigned minute, unsigned second,
                                                   std::uint32_t nanosecond) {
  return as_utc(NaiveDateTime::from_civil(year, month, day, hour, minute, second, nanosecond));
}
std::optional<UtcDateTime> UtcDateTime::from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
  return as_utc(NaiveDateTime::from_unix(seconds, nanoseconds));
}
std::optional<UtcDateTime> UtcDateTime::from_unix_millis(std::int64_t milliseconds) {
  return as_utc(NaiveDateTime::from_unix_millis(milliseconds));
}

// ---- Parsers

std::string_view to_string(ParseError error) {
  switch (error) {
    case ParseError::Invalid: return "input contains invalid characters";
    case ParseError::TooShort: return "premature end of input";
    case ParseError::TooLong: return "trailing input";
    case ParseError::OutOfRange: return "input is out of range";
  }
  return "input contains invalid characters";
}

namespace {

// Reads a text from the front; the first failure sticks.
class Scanner {
 public:
  // Callers can run a whole sequence of reads without checking each one and ask finish() once at
  // the end. After a failure, digits and literal give 0 and read nothing more.
  explicit Scanner(std::string_view text) : text_(text) {}

  // Exactly `count` decimal digits.
  unsigned digits(unsigned count) {
    unsigned value = 0;
    for (unsigned i = 0; i < count; ++i) {
      const char c = next();
      if (failed()) return 0;
      if (c < '0' || c > '9') return fail(ParseError::Invalid);
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
  }
  // One of the characters of `allowed`; returns the one seen.
  char literal(std::string_view allowed) {
    const char c = next();
    if (failed()) return 0;
    if (allowed.find(c) == std::string_view::npos) return static_cast<char>(fail(ParseError::Invalid));
    return c;
  }
  // Looks without consuming, and is false after a failure, so an optional part is skipped then.
  bool at(char c) const { return !failed() && pos_ < text_.size() && text_[pos_] == c; }
  // Nanoseconds from the digits after a dot: at least one, those beyond nine dropped.
  std::uint32_t fraction() {
    std::uint32_t value = 0;
    unsigned count = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Digits past the ninth are still counted and consumed, so they are not taken for trailing
      // input. ".5" reads 5 with count 1, and the eight multiplications below make it 500,000,000.
      if (count < 9) value = value * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) {
      fail(pos_ < text_.size() ? ParseError::Invalid : ParseError::TooShort);
      return 0;
    }
    for (; count < 9; ++count) value *= 10;
    return value;
  }
  // The first failure, or trailing input, or none.
  std::optional<ParseError> finish() const {
    if (error_) return error_;
    if (pos_ != text_.size()) return ParseError::TooLong;
    return std::nullopt;
  }
  unsigned fail(ParseError error) {
    // Keeps the earlier error, which is why later checks may call this freely; the 0 returned lets
    // a reader fail and return in one statement.
    if (!error_) error_ = error;
    return 0;
  }

 private:
  bool failed() const { return error_.has_value(); }
  char next() {
    if (failed()) return 0;
    if (pos_ >= text_.size()) return static_cast<char>(fail(ParseError::TooShort));
    return text_[pos_++];
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<ParseError> error_;
};

struct Fields {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
};

// Three numbers split by `separator`: the first `first_width` digits wide, the others two.
void scan_three(Scanner& in, unsigned first_width, std::string_view separator, unsigned& a, unsigned& b,
                unsigned& c) {
  // The results of `literal` can be ignored, as a wrong separator is remembered in the scanner.
  a = in.digits(first_width);
  in.literal(separator);
  b = in.digits(2);
  in.literal(separator);
  c = in.digits(2);
}

void scan_date(Scanner& in, Fields& f) { scan_three(in, 4, "-", f.year, f.month, f.day); }
void scan_time(Scanner& in, Fields& f) { scan_three(in, 2, ":", f.hour, f.minute, f.second); }

// Fields that scanned well can still name no real date, such as 30 February; that is reported as
// out of range.
expected<NaiveDateTime, ParseError> to_naive(const Fields& f) {
  const auto value = NaiveDateTime::from_civil(static_cast<std::int32_t>(f.year), f.month, f.day, f.hour,
                                               f.minute, f.second, f.nanosecond);
  if (!value) return unexpected(ParseError::OutOfRange);
  return *value;
}

}  // namespace

expected<UtcDateTime, ParseError> parse_rfc3339(std::string_view text) {
  Scanner in(text);
  Fields f;
  scan_date(in, f);
  in.literal("Tt ");
  scan_time(in, f);
  if (in.at('.')) {
    in.literal(".");
    f.nanosecond = in.fraction();
  }
  std::int64_t offset_minutes = 0;
  const char zone = in.literal("Zz+-");
  if (zone == '+' || zone == '-') {
    const unsigned hours = in.digits(2);
    in.literal(":");
    const unsigned minutes = in.digits(2);
    if (hours > 23 || minutes > 59) in.fail(ParseError::OutOfRange);
    // Cast before the sign is applied, as -1 times an unsigned value would wrap. "-05:30" gives
    // -(5 * 60 + 30) = -330.
    offset_minutes = (zone == '-' ? -1 : 1) * static_cast<std::int64_t>(hours * 60 + minutes);
  }
  // Comes before the conversion: fields left at 0 by a failed read would otherwise be reported as
  // out of range, hiding the real error.
  if (const auto error = in.finish()) return unexpected(*error);
  const auto local = to_naive(f);
  if (!local) return unexpected(local.error());
  // Local time is UTC plus the offset, so the offset is subtracted: 2024-01-01T00:30:00+01:00 is
  // 23:30 on 31 December 2023.
  const auto utc = NaiveAccess::shifted_minutes(*local, -offset_minutes);
  // The offset may carry a date past year 0000 or 9999, which no RFC 3339 text can hold.
  if (!utc) return unexpected(ParseError::OutOfRange);
  if (const auto year = civil_from_days(NaiveAccess::days(*utc)).year; year < 0 || year > 9999)
    return unexpected(ParseError::OutOfRange);
  return UtcDateTime(*utc);
}

expected<NaiveDateTime, ParseError> parse_naive(std::string_view text) {
  Scanner in(text);
  Fields f;
  scan_date(in, f);
  // Stricter than parse_rfc3339: upper-case T alone separates date and time, and a fraction or
  // zone after the seconds counts as trailing input.
  in.literal("T");
  scan_time(in, f);
  if (const auto error = in.finish()) return unexpected(*error);
  return to_naive(f);
}

expected<TimeOfDay, ParseError> parse_elapsed(std::string_view text) {
  Scanner in(text);
  Fields f;
  scan_time(in, f);
  in.literal(".");
  // Exactly three digits are required, so the product below is at most 999,000,000. The hour is
  // limited to 23, as for a time of day.
  const unsigned millis = in.digits(3);
  if (const auto error = in.finish()) return unexpected(*error);
  const auto time = TimeOfDay::from_hms(f.hour, f.minute, f.second, millis * 1'000'000);
  if (!time) return unexpected(ParseError::OutOfRange);
  return *time;
}

// ---- Formatters

namespace {

// "YYYY-MM-DDThh:mm:ss" with second 60 in a leap second; the nanoseconds within the second go to `nanos`.
std::string date_and_seconds(const NaiveDateTime& v, std::uint32_t& nanos) {
  const Civil c = civil_from_days(NaiveAccess::days(v));
  const TimeOfDay t = v.time();
  const unsigned second = t.is_leap_second() ? 60 : t.second();
  // In a leap second the nanoseconds include an extra full second, which the remainder removes.
  nanos = t.nanosecond() % kNanosPerSecond;
  // Years outside four digits carry a sign, as in "+10000" and "-0001".
  std::string year = c.year >= 0 && c.year <= 9999 ? fmt::format("{:04}", c.year)
                                                    : fmt::format("{:+05}", c.year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", year, c.month, c.day, t.hour(), t.minute(), second);
}

// The fraction with `digits` digits, truncated; none for zero digits.
std::string fraction(std::uint32_t nanos, unsigned digits) {
  if (digits == 0) return {};
  // Padded to nine digits first, so leading zeros survive the cut: 5 ms at two digits is ".00".
  // Cutting instead of rounding cannot carry into the next second.
  std::string text = fmt::format(".{:09}", nanos);
  text.resize(1 + std::min(digits, 9u));
  return text;
}

// 3, 6 or 9 digits as the value needs, none when zero.
unsigned needed_digits(std::uint32_t nanos) {
  // 500,000,000 needs 3 digits and prints ".500"; 1,500 is not whole microseconds, so it needs 9
  // and prints ".000001500".
  if (nanos == 0) return 0;
  if (nanos % 1'000'000 == 0) return 3;
  if (nanos % 1'000 == 0) return 6;
  return 9;
}

std::string debug_time(const TimeOfDay& t) {
  const unsigned second = t.is_leap_second() ? 60 : t.second();
  const std::uint32_t nanos = t.nanosecond() % kNanosPerSecond;
  return fmt::format("{:02}:{:02}:{:02}{}", t.hour(), t.minute(), second, fraction(nanos, needed_digits(nanos)));
}

}  // namespace

// `offset` picks between two spellings of UTC; the time itself is not shifted.
std::string format_rfc3339(const UtcDateTime& value, unsigned fraction_digits, Offset offset) {
  std::uint32_t nanos = 0;
  std::string text = date_and_seconds(value.naive(), nanos);
  text += fraction(nanos, fraction_digits);
  text += offset == Offset::Z ? "Z" : "+00:00";
  return text;
}

std::string debug_string(const NaiveDateTime& value) {
  std::uint32_t nanos = 0;
  std::string text = date_and_seconds(value, nanos);
  return text + fraction(nanos, needed_digits(nanos));
}

std::string debug_string(const UtcDateTime& value) { return debug_string(value.naive()) + "Z"; }

std::string_view month_abbreviation(unsigned month) {
  constexpr std::array<std::string_view, 12> names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : std::string_view{};
}

std::ostream& operator<<(std::ostream& out, const NaiveDateTime& value) { return out << debug_string(value); }
std::ostream& operator<<(std::ostream& out, const UtcDateTime& value) { return out << debug_string(value); }
std::ostream& operator<<(std::ostream& out, const TimeOfDay& value) { return out << debug_time(value); }
std::ostream& operator<<(std::ostream& out, const Duration& value) {
  const std::int64_t secs = value.whole_seconds();
  // The nanoseconds after the whole seconds, with the value's sign.
  const i128 nanos = DurationAccess::total(value) % kNanosPerSecond;
  const auto abs_nanos = static_cast<std::uint32_t>(nanos < 0 ? -nanos : nanos);
  // The seconds print their own sign except when they are 0, so -0.5 s needs it added here; -1.5 s
  // already prints as "-1.500s".
  const char* sign = secs == 0 && nanos < 0 ? "-" : "";
  return out << sign << secs << fraction(abs_nanos, needed_digits(abs_nanos)) << "s";
}

// ---- Clocks

const Clock& system_clock() {
  // Created once on first use, even with several threads calling, and the reference stays valid
  // until the program exits.
  static const SystemClock clock;
  return clock;
}

UtcDateTime FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}
void FakeClock::set(UtcDateTime value) {
  std::lock_guard lock(mutex_);
  now_ = value;
}
void FakeClock::advance(Duration step) {
  // The read and the write share one lock, so advances made by two threads at once both count.
  std::lock_guard lock(mutex_);
  now_ = now_ + step;
}

}  // namespace base::time
