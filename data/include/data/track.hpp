#pragma once
// Circuit outlines and sectors from the program's backend, for the track map.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/debug.hpp"
#include "base/expected.hpp"
#include "base/http.hpp"
#include "base/record.hpp"

namespace data::track {

struct Dot {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t z = 0;
};

struct Sector {
  Dot start;
  Dot end;
};

struct Data {
  std::vector<Dot> track;
  std::vector<Sector> sectors;
};

// The backend's reply; the map uses `data` alone.
struct Response {
  bool fallback = false;
  std::int32_t year = 0;
  track::Data data;
};

constexpr auto describe(base::record::Tag<Dot>) {
  using base::record::field;
  return base::record::fields("Dot", field("x", &Dot::x), field("y", &Dot::y),
                              field("z", &Dot::z));
}

constexpr auto describe(base::record::Tag<Sector>) {
  using base::record::field;
  return base::record::fields("Sector", field("start", &Sector::start), field("end", &Sector::end));
}

constexpr auto describe(base::record::Tag<Data>) {
  using base::record::field;
  return base::record::fields("Data", field("track", &Data::track),
                              field("sectors", &Data::sectors));
}

constexpr auto describe(base::record::Tag<Response>) {
  using base::record::field;
  return base::record::fields("Response", field("fallback", &Response::fallback),
                              field("year", &Response::year), field("data", &Response::data));
}

struct Error {
  enum class Kind {
    Request,  // the client, the request or the body transfer failed
    Parsing,  // the body is not a `Response`
  };
  Kind kind = Kind::Request;
  std::string message;

  // `Request` with the transport fault's text.
  static Error from_http(const base::http::Error& fault);
  // `Parsing` with "Failed to decode response: " and the reader's text.
  static Error decoding(std::string_view reason);

  // Request { message: "..." }, Parsing { message: "..." }.
  base::debug::Value debug_value() const;

  bool operator==(const Error&) const = default;
};

using SharedResponse = std::shared_ptr<const Response>;

// SERVER_URL + "/track/{year}/{circuit key}".
std::string url(std::int32_t year, std::uint16_t circuit_key);

// Fetches one circuit with a client of its own; the status is not looked at, so any
// reply whose body is a `Response` succeeds.
boost::asio::awaitable<base::expected<SharedResponse, Error>> fetch(std::int32_t year,
                                                                    std::uint16_t circuit_key);

}  // namespace data::track
