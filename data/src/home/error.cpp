/*
 * Renders an Error for debug output as the name of its kind, wrapping the nested error of the
 * source that failed where there is one.
 */
#include "data/home/error.hpp"

namespace data::home {

base::debug::Value Error::debug_value() const {
  switch (kind) {
    case Kind::NotFound:
      return base::debug::unit("NotFound");
    case Kind::TimingStatic:
      return base::debug::tuple("TimingStatic", {timing_static});
    case Kind::Tv:
      return base::debug::tuple("Tv", {tv});
    case Kind::Picture:
      return base::debug::tuple("Picture", {picture});
  }
  return base::debug::unit("NotFound");
}

}  // namespace data::home
