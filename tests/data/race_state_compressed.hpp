/*
 * Tests of damaged input call raw_deflate directly and spoil its bytes or its text; the others use
 * compressed.
 */
#pragma once
// Builds compressed topic payloads for tests: base64 of raw deflate of a text.

#include <zlib.h>

#include <string>

#include "base/text.hpp"

namespace test {

inline std::string raw_deflate(const std::string& text) {
  z_stream stream{};
  // Negative window bits leave out the zlib header and checksum, giving raw deflate.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest possible output, so the single Z_FINISH call below has room to
  // finish.
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string compressed(const std::string& text) {
  return base::text::base64_encode(raw_deflate(text));
}

}  // namespace test
