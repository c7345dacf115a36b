/*
 * Writes two dates as one day range, with a tight en dash between bare days and a spaced one when
 * each day carries its own month.
 */
#include "src/home/date_range.hpp"

#include <fmt/format.h>

namespace corvane::home {

std::string date_range(base::time::UtcDateTime start, base::time::UtcDateTime end) {
  const auto start_month = base::time::month_abbreviation(start.month());
  const auto end_month = base::time::month_abbreviation(end.month());
  if (start.month() == end.month()) return fmt::format("{}\u2013{} {}", start.day(), end.day(), end_month);
  return fmt::format("{} {} \u2013 {} {}", start.day(), start_month, end.day(), end_month);
}

}  // namespace corvane::home
