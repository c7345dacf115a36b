#pragma once
// The error of the home data: a meeting that is not there, or the failed archive or page
// API request inside; it has only a debug form.

#include <string>

#include "base/debug.hpp"
#include "data/f1/timing_static.hpp"
#include "data/f1/tv.hpp"

namespace data::home {

struct Error {
  enum class Kind { NotFound, TimingStatic, Tv };
  Kind kind = Kind::NotFound;
  f1::timing_static::Error timing_static;  // TimingStatic
  f1::tv::Error tv;                        // Tv

  static Error not_found() { return {}; }
  static Error from_timing_static(f1::timing_static::Error error) {
    return {Kind::TimingStatic, std::move(error), {}};
  }
  static Error from_tv(f1::tv::Error error) { return {Kind::Tv, {}, std::move(error)}; }

  // NotFound, TimingStatic(Http(..)), Tv(SeasonNotFound { year: 2031 }).
  base::debug::Value debug_value() const;
  std::string debug() const;

  bool operator==(const Error&) const = default;
};

}  // namespace data::home
