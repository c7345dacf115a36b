#pragma once
// The error of the home data: a meeting that is not there, the failed archive or page API
// request inside, or fetched picture bytes that are no picture; it has only a debug form.

#include <string>

#include "base/debug.hpp"
#include "data/f1/timing_static.hpp"
#include "data/f1/tv.hpp"

namespace data::home {

struct Error {
  enum class Kind { NotFound, TimingStatic, Tv, Picture };
  Kind kind = Kind::NotFound;
  f1::timing_static::Error timing_static;  // TimingStatic
  f1::tv::Error tv;                        // Tv
  std::string picture;                     // Picture: why the bytes do not decode

  static Error not_found() { return {}; }
  static Error from_timing_static(f1::timing_static::Error error) {
    return {Kind::TimingStatic, std::move(error), {}, {}};
  }
  static Error from_tv(f1::tv::Error error) { return {Kind::Tv, {}, std::move(error), {}}; }
  static Error from_picture(std::string reason) { return {Kind::Picture, {}, {}, std::move(reason)}; }

  // NotFound, TimingStatic(Http(..)), Tv(SeasonNotFound { year: 2031 }), Picture("...").
  base::debug::Value debug_value() const;

  bool operator==(const Error&) const = default;
};

}  // namespace data::home
