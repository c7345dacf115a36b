/*
 * Fixes the behaviour of the date, time and duration types: which texts parse and which error the
 * others give, how arithmetic clamps at the limits, how values order and how they print. Many
 * expectations go through shown(), the stream output, so they also depend on the debug format that
 * the TimeFormat tests check. A leap second is kept as second 59 with a billion or more
 * nanoseconds, and parsing, ordering, subtraction and formatting all have to agree on that. The
 * clock test steps a fake clock by hand before it reads the system time.
 */
#include "base/time.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using base::time::Duration;
using base::time::NaiveDateTime;
using base::time::Offset;
using base::time::ParseError;
using base::time::UtcDateTime;

template <class T>
std::string shown(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The civil fields must be valid, because the result is unwrapped here without a check. Tests of
// refused dates call from_civil directly.
UtcDateTime utc(std::int32_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0,
                std::uint32_t ns = 0) {
  return UtcDateTime::from_civil(y, mo, d, h, mi, s, ns).value();
}

enum class Parser { Rfc3339, Naive, Elapsed };

// The debug form of the parsed value, or the error's text.
std::string parse(Parser parser, std::string_view text) {
  // Generic because the three parsers return different value types; turning value and error alike
  // into text lets one table cover them all.
  auto result_text = [](const auto& result) {
    return result ? shown(*result) : std::string(base::time::to_string(result.error()));
  };
  switch (parser) {
    case Parser::Rfc3339: return result_text(base::time::parse_rfc3339(text));
    case Parser::Naive: return result_text(base::time::parse_naive(text));
    case Parser::Elapsed: return result_text(base::time::parse_elapsed(text));
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return {};
}

constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kShort = "premature end of input";
constexpr const char* kLong = "trailing input";
constexpr const char* kRange = "input is out of range";

TEST(TimeParse, AcceptsExactlyTheirFormats) {
  struct Case {
    Parser parser;
    std::string_view text;
    std::string_view expected;
  };
  // Offsets are subtracted to reach UTC, so 23:30 at -01:30 becomes 01:00 the next day. Second 60
  // survives that shift: 00:59:60 at +01:00 is 23:59:60 UTC. Fraction digits past the ninth are
  // dropped, not rounded. A well-formed field with an impossible value is out of range, while a
  // wrong character is invalid: "1:02:03.4567" has the right length but fails on its colon. The
  // naive parser takes neither a fraction nor an offset, and the elapsed one wants exactly three
  // fraction digits.
  const Case cases[] = {
      {Parser::Rfc3339, "2024-07-05T11:30:00Z", "2024-07-05T11:30:00Z"},
      {Parser::Rfc3339, "2024-07-05t11:30:00.123z", "2024-07-05T11:30:00.123Z"},
      {Parser::Rfc3339, "2024-07-05 15:00:00+03:00", "2024-07-05T12:00:00Z"},
      {Parser::Rfc3339, "2024-07-05T23:30:00-01:30", "2024-07-06T01:00:00Z"},
      {Parser::Rfc3339, "2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
      {Parser::Rfc3339, "2024-07-05T11:30:00.5-00:00", "2024-07-05T11:30:00.500Z"},
      {Parser::Rfc3339, "2024-07-05T11:30:00.1234567899999Z", "2024-07-05T11:30:00.123456789Z"},
      {Parser::Rfc3339, "2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {Parser::Rfc3339, "2016-12-31T23:59:60.25Z", "2016-12-31T23:59:60.250Z"},
      {Parser::Rfc3339, "2017-01-01T00:59:60+01:00", "2016-12-31T23:59:60Z"},
      {Parser::Rfc3339, "2023-02-29T00:00:00Z", kRange},
      {Parser::Rfc3339, "2023-02-30T00:00:00Z", kRange},
      // An offset that carries the date past year 0000 or 9999.
      {Parser::Rfc3339, "0000-01-01T04:05:00+09:05", kRange},
      {Parser::Rfc3339, "9999-12-31T23:00:00-01:00", kRange},
      {Parser::Rfc3339, "0000-01-01T09:05:00+09:05", "0000-01-01T00:00:00Z"},
      {Parser::Rfc3339, "2023-04-31T00:00:00Z", kRange},
      {Parser::Rfc3339, "2023-13-01T00:00:00Z", kRange},
      {Parser::Rfc3339, "2023-00-01T00:00:00Z", kRange},
      {Parser::Rfc3339, "2023-01-01T24:00:00Z", kRange},
      {Parser::Rfc3339, "2023-01-01T00:60:00Z", kRange},
      {Parser::Rfc3339, "2023-01-01T00:00:61Z", kRange},
      {Parser::Rfc3339, "2023-01-01T00:00:00+24:00", kRange},
      {Parser::Rfc3339, "2023-01-01T00:00:00", kShort},
      {Parser::Rfc3339, "2023-01-01", kShort},
      {Parser::Rfc3339, "", kShort},
      {Parser::Rfc3339, "2023-01-01T00:00:00.", kShort},
      {Parser::Rfc3339, "2023-01-01T00:00:00.Z", kInvalid},
      {Parser::Rfc3339, "2023-01-01T00:00:00+0300", kInvalid},
      {Parser::Rfc3339, "2023-1-01T00:00:00Z", kInvalid},
      {Parser::Rfc3339, "2023-01-01X00:00:00Z", kInvalid},
      {Parser::Rfc3339, " 2023-01-01T00:00:00Z", kInvalid},
      {Parser::Rfc3339, "2023-01-01T00:00:00Z ", kLong},
      {Parser::Naive, "2024-03-02T18:00:00", "2024-03-02T18:00:00"},
      {Parser::Naive, "2016-12-31T23:59:60", "2016-12-31T23:59:60"},
      {Parser::Naive, "2024-03-02T18:00:00Z", kLong},
      {Parser::Naive, "2024-03-02T18:00:00.5", kLong},
      {Parser::Naive, "2024-03-02T18:00:00+01:00", kLong},
      {Parser::Naive, "2024-03-02 18:00:00", kInvalid},
      {Parser::Naive, "2024-03-02t18:00:00", kInvalid},
      {Parser::Naive, "2024-03-02T18:00", kShort},
      {Parser::Naive, "2024-02-30T18:00:00", kRange},
      {Parser::Elapsed, "01:02:03.456", "01:02:03.456"},
      {Parser::Elapsed, "00:00:00.000", "00:00:00"},
      {Parser::Elapsed, "23:59:60.250", "23:59:60.250"},
      {Parser::Elapsed, "24:00:00.000", kRange},
      {Parser::Elapsed, "00:61:00.000", kRange},
      {Parser::Elapsed, "01:02:03.45", kShort},
      {Parser::Elapsed, "01:02:03", kShort},
      {Parser::Elapsed, "01:02:03.4567", kLong},
      {Parser::Elapsed, "01:02:03,456", kInvalid},
      {Parser::Elapsed, "1:02:03.4567", kInvalid},
      {Parser::Elapsed, "01:02:0x.456", kInvalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.parser, c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(TimeParse, ElapsedTimeGivesItsDuration) {
  const auto time = base::time::parse_elapsed("01:02:03.456").value();
  EXPECT_EQ(time.hour(), 1u);
  EXPECT_EQ(time.minute(), 2u);
  EXPECT_EQ(time.second(), 3u);
  // The fraction is held in nanoseconds, so the three digits 456 are scaled by a million.
  EXPECT_EQ(time.nanosecond(), 456'000'000u);
}

TEST(TimeDuration, SaturatesAtItsLimits) {
  const Duration one = Duration::nanoseconds(1);
  // The limit is INT64_MAX milliseconds, so whole seconds drop the final 807 ms.
  EXPECT_EQ(Duration::max().whole_seconds(), 9'223'372'036'854'775);
  EXPECT_EQ(Duration::max().whole_milliseconds(), INT64_MAX);
  // The range is symmetric, unlike that of a plain int64, so negating either limit gives the other
  // without overflow.
  EXPECT_EQ(Duration::min(), -Duration::max());
  EXPECT_EQ(-Duration::min(), Duration::max());
  EXPECT_EQ(Duration::max() + one, Duration::max());
  EXPECT_EQ(Duration::min() - one, Duration::min());
  // Evaluated from left to right: the subtraction leaves the limit first, so the addition lands on
  // it exactly and nothing is clamped. One nanosecond still counts at this size, as the next check
  // shows.
  EXPECT_EQ(Duration::max() - one + one, Duration::max());
  EXPECT_LT(Duration::max() - one, Duration::max());
  EXPECT_EQ(Duration::seconds(INT64_MAX), Duration::max());
  EXPECT_EQ(Duration::seconds(INT64_MIN), Duration::min());
  // INT64_MIN milliseconds lies one below the symmetric minimum, so even this factory has to
  // clamp.
  EXPECT_EQ(Duration::milliseconds(INT64_MIN), Duration::min());
  EXPECT_EQ(Duration::seconds(Duration::kMaxSeconds).whole_seconds(), Duration::kMaxSeconds);
  EXPECT_EQ(Duration::seconds(5) + Duration::seconds(15), Duration::seconds(20));
}

TEST(TimeDuration, NegativeValuesSplitTowardsZero) {
  const Duration d = Duration::milliseconds(-1500);
  // Rounding down would give -2 here; the whole part is cut towards zero instead.
  EXPECT_EQ(d.whole_seconds(), -1);
  EXPECT_EQ(d.whole_milliseconds(), -1500);
  EXPECT_LT(d, Duration::zero());
  EXPECT_LT(Duration::seconds(-2), d);
  EXPECT_EQ(shown(d), "-1.500s");
  // The whole-second part is zero and has no sign of its own, so the minus must come from the full
  // value.
  EXPECT_EQ(shown(Duration::milliseconds(-500)), "-0.500s");
  EXPECT_EQ(Duration::from_chrono(std::chrono::milliseconds(-1500)), d);
}

TEST(TimeDateTime, SaturatesAtTheEndsOfTheRange) {
  const auto min = NaiveDateTime::min();
  const auto max = NaiveDateTime::max();
  EXPECT_EQ(shown(min), "-262143-01-01T00:00:00");
  EXPECT_EQ(shown(max), "+262142-12-31T23:59:59.999999999");
  EXPECT_EQ(min - Duration::nanoseconds(1), min);
  EXPECT_EQ(max + Duration::nanoseconds(1), max);
  // The longest duration far exceeds the span of dates, so adding it from one end stops at the
  // other.
  EXPECT_EQ(min + Duration::max(), max);
  EXPECT_EQ(max + Duration::min(), min);
  // The operators clamp, while the checked form reports that the result does not fit.
  EXPECT_FALSE(min.checked_sub(Duration::nanoseconds(1)));
  // The range spans 191,491,529 days, and its last instant is one nanosecond before the following
  // midnight. The 64-bit factor matters, because the product does not fit in 32 bits.
  EXPECT_EQ(max - min, Duration::seconds(191'491'529 * std::int64_t{86'400}) - Duration::nanoseconds(1));
  EXPECT_EQ(min - max, -(max - min));
  EXPECT_FALSE(NaiveDateTime::from_civil(-262144, 12, 31));
  EXPECT_FALSE(NaiveDateTime::from_civil(262143, 1, 1));
  EXPECT_EQ(UtcDateTime::min().naive(), min);
  EXPECT_EQ(UtcDateTime(max) + Duration::seconds(1), UtcDateTime(max));
}

TEST(TimeDateTime, RelativeTimesOnTheMinimumDateOrderAndSubtract) {
  // Puts an elapsed time of day on the earliest date, which makes it a full timestamp that can be
  // ordered and subtracted.
  const auto at = [](std::string_view elapsed) {
    return UtcDateTime::min().with_time(base::time::parse_elapsed(elapsed).value());
  };
  const auto first = at("00:00:05.000");
  const auto second = at("01:02:03.456");
  EXPECT_EQ(shown(second), "-262143-01-01T01:02:03.456Z");
  EXPECT_LT(first, second);
  EXPECT_LT(at("00:00:05.000"), at("00:00:05.001"));
  // 86,400 seconds after the minimum is midnight of the second date, so the last millisecond of
  // the first must sort before it.
  EXPECT_LT(at("23:59:59.999"), UtcDateTime::min() + Duration::seconds(86'400));
  // 01:02:03.456 is 3,723.456 s; less 5 s that leaves 3,718.456 s.
  EXPECT_EQ(second - first, Duration::milliseconds(3'718'456));
  // A rewind past the start stops at the earliest representable time.
  EXPECT_EQ(first - Duration::seconds(10), UtcDateTime::min());
  EXPECT_EQ(first + Duration::seconds(3'718) + Duration::milliseconds(456), second);
}

TEST(TimeDateTime, DateOrdersBeforeTimeOfDay) {
  const auto late = utc(2024, 7, 5, 23, 59, 59, 999'999'999);
  const auto next_day = utc(2024, 7, 6);
  EXPECT_LT(late, next_day);
  // Seconds are compared before nanoseconds: 999 ns in the earlier second must not outweigh 0 ns
  // in the later one.
  EXPECT_LT(utc(2024, 7, 5, 11, 0, 0, 999), utc(2024, 7, 5, 11, 0, 1));
  EXPECT_EQ(next_day - late, Duration::nanoseconds(1));
}

TEST(TimeDateTime, LeapSecondSortsInsideItsMinute) {
  // 23:59:60.5 is stored as second 59 with 1,500,000,000 ns. That keeps it after
  // 23:59:59.999999999 and before the next midnight, and puts it 1.5 s after 23:59:59. Formatting
  // turns it back into second 60.
  const auto leap = utc(2016, 12, 31, 23, 59, 60, 500'000'000);
  EXPECT_EQ(leap.naive().second(), 59u);
  EXPECT_EQ(leap.naive().time().nanosecond(), 1'500'000'000u);
  EXPECT_TRUE(leap.naive().time().is_leap_second());
  EXPECT_LT(utc(2016, 12, 31, 23, 59, 59, 999'999'999), leap);
  EXPECT_LT(leap, utc(2017, 1, 1));
  EXPECT_EQ(leap - utc(2016, 12, 31, 23, 59, 59), Duration::milliseconds(1500));
  EXPECT_EQ(base::time::format_rfc3339(leap, 3), "2016-12-31T23:59:60.500Z");
  EXPECT_EQ(base::time::parse_rfc3339("2016-12-31T23:59:60.500Z").value(), leap);
  // Only second 60 has a leap form; 61 is refused.
  EXPECT_FALSE(NaiveDateTime::from_civil(2016, 12, 31, 23, 59, 61));
}

TEST(TimeDateTime, CivilFieldsMatchUnixDaysAcrossTheRange) {
  // Step through the whole range by a prime number of days.
  for (std::int64_t day = -96'465'292; day <= 95'026'236; day += 9'973) {
    // 3,723 seconds is 01:02:03, the time of day passed to from_civil below. Days before 1970 are
    // negative, so the split into date and time must round down for the fields to match.
    const auto value = NaiveDateTime::from_unix(day * 86'400 + 3'723, 5).value();
    const auto rebuilt = NaiveDateTime::from_civil(value.year(), value.month(), value.day(), 1, 2, 3, 5);
    ASSERT_EQ(rebuilt, value) << day;
    ASSERT_EQ(value.unix_seconds(), day * 86'400 + 3'723);
  }
  EXPECT_EQ(utc(2024, 7, 5, 11, 30).unix_seconds(), 1'720'179'000);
  // A century year is a leap year only when 400 divides it: 2000 is, 1900 is not.
  EXPECT_TRUE(NaiveDateTime::from_civil(2000, 2, 29));
  EXPECT_FALSE(NaiveDateTime::from_civil(1900, 2, 29));
}

TEST(TimeDateTime, UnixConversions) {
  EXPECT_EQ(shown(UtcDateTime::from_unix(0).value()), "1970-01-01T00:00:00Z");
  // One millisecond before the epoch is second -1 plus 999 ms, so the division must round down,
  // not towards zero.
  EXPECT_EQ(shown(UtcDateTime::from_unix_millis(-1).value()), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(shown(UtcDateTime::from_unix_millis(1'720'179'000'123).value()), "2024-07-05T11:30:00.123Z");
  // Nanoseconds count forward from the second, even before the epoch: this is 1 ns before it, yet
  // the second stays -1.
  EXPECT_EQ(UtcDateTime::from_unix(-1, 999'999'999).value().unix_seconds(), -1);
  // A full billion nanoseconds is refused here, although a leap second is stored with that many or
  // more.
  EXPECT_FALSE(UtcDateTime::from_unix(0, 1'000'000'000));
  EXPECT_FALSE(UtcDateTime::from_unix_millis(INT64_MAX));
  EXPECT_FALSE(UtcDateTime::from_unix(INT64_MIN));
  EXPECT_EQ(UtcDateTime(), UtcDateTime::from_unix(0).value());
}

TEST(TimeFormat, DebugFormsAndRfc3339) {
  const auto t = utc(2024, 7, 5, 11, 30, 0, 123'000'000);
  EXPECT_EQ(base::time::debug_string(t), "2024-07-05T11:30:00.123Z");
  EXPECT_EQ(base::time::debug_string(t.naive()), "2024-07-05T11:30:00.123");
  // The debug form prints no fraction, or 3, 6 or 9 digits, whichever is the shortest that loses
  // nothing: 123,400,000 ns needs six.
  EXPECT_EQ(shown(utc(2024, 7, 5, 11, 30, 0, 123'400'000)), "2024-07-05T11:30:00.123400Z");
  EXPECT_EQ(shown(utc(2024, 7, 5, 11, 30, 0, 1)), "2024-07-05T11:30:00.000000001Z");
  // Years outside 0000 to 9999 carry a sign, and the year is padded to at least four digits.
  EXPECT_EQ(shown(utc(-1, 3, 1)), "-0001-03-01T00:00:00Z");
  EXPECT_EQ(shown(utc(10000, 3, 1)), "+10000-03-01T00:00:00Z");
  // Without a digit count the fraction is left out, so this default loses the 123 ms.
  EXPECT_EQ(base::time::format_rfc3339(t), "2024-07-05T11:30:00Z");
  EXPECT_EQ(base::time::format_rfc3339(t, 2, Offset::Numeric), "2024-07-05T11:30:00.12+00:00");
  EXPECT_EQ(base::time::format_rfc3339(t, 9), "2024-07-05T11:30:00.123000000Z");
  // More than nine digits are cut to nine, the resolution of the type.
  EXPECT_EQ(base::time::format_rfc3339(t, 12), "2024-07-05T11:30:00.123000000Z");
  EXPECT_EQ(base::time::month_abbreviation(1), "Jan");
  EXPECT_EQ(base::time::month_abbreviation(12), "Dec");
}

TEST(TimeFormat, Rfc3339RoundTrips) {
  // These cover a single nanosecond, an instant before the epoch, a leap second and both ends of
  // the four-digit years, beyond which the parser refuses a date.
  const UtcDateTime values[] = {utc(2024, 7, 5, 11, 30), utc(2024, 7, 5, 11, 30, 0, 1),
                                utc(1969, 12, 31, 23, 59, 59, 999'999'999), utc(2016, 12, 31, 23, 59, 60, 5),
                                utc(0, 1, 1), utc(9999, 12, 31, 23, 59, 59, 120'000'000)};
  for (const auto& v : values) {
    for (const Offset offset : {Offset::Z, Offset::Numeric}) {
      const std::string text = base::time::format_rfc3339(v, 9, offset);
      EXPECT_EQ(base::time::parse_rfc3339(text).value(), v) << text;
    }
    // The first 19 characters are the date and time without the zone, which the naive parser would
    // reject as trailing input.
    const std::string whole_seconds = base::time::format_rfc3339(v).substr(0, 19);
    EXPECT_EQ(shown(base::time::parse_naive(whole_seconds).value()), whole_seconds);
  }
}

TEST(TimeClock, FakeClockStandsStillUntilStepped) {
  base::time::FakeClock fake(utc(2024, 7, 5, 12));
  // Refers to the same object, so the reads below see each change made through fake.
  const base::time::Clock& clock = fake;
  EXPECT_EQ(clock.now(), utc(2024, 7, 5, 12));
  fake.advance(Duration::milliseconds(100));
  EXPECT_EQ(clock.now(), utc(2024, 7, 5, 12, 0, 0, 100'000'000));
  fake.set(UtcDateTime::min());
  EXPECT_EQ(clock.now(), UtcDateTime::min());
  const auto before = UtcDateTime::now();
  // The earlier reading is taken first, so this holds as long as the system clock is not set back
  // in between.
  EXPECT_LE(before, base::time::system_clock().now());
  EXPECT_GT(before.year(), 2020);
}

}  // namespace
