#pragma once
// The days of a meeting as the home screen writes them: "7–9 Mar" or "30 Mar – 1 Apr".

#include <string>

#include "base/time.hpp"

namespace corvane::home {

// By the UTC calendar dates; the same month (years not compared) gives the short form.
std::string date_range(base::time::UtcDateTime start, base::time::UtcDateTime end);

}  // namespace corvane::home
