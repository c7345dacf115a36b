/*
 * Drives FrameStream over an in-memory connection and checks where it cuts the bytes it hands on.
 * Feed plays the connection below, frame() builds the frames and pieces() repeats asynchronous
 * reads until one fails. One test holds every piece against the ends of the reply and the frames
 * for several chunk sizes; the other checks message_ready() and the synchronous read that may
 * follow it. In both the upgrade's reply comes first in the bytes, and no read completes before
 * the io_context runs.
 */
#include "gobbet/detail/frame_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using gobbet::detail::FrameStream;

// A connection that gives its bytes `chunk` at a time, then the end.
struct Feed {
  using executor_type = asio::any_io_executor;
  Feed(executor_type executor, std::string bytes, std::size_t chunk)
      : executor(std::move(executor)), bytes(std::move(bytes)), chunk(chunk) {}
  executor_type get_executor() { return executor; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    // The bytes are copied when the read starts, but the handler is posted, so it never runs
    // inside the call that started the read, as Asio requires. The Feed must outlive the read,
    // since the lambda keeps only its address.
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, Buffers into) {
          // Takes the least of the chunk, the bytes left and the room in the buffer. Advancing by
          // what was really copied means a small buffer loses nothing.
          auto n = asio::buffer_copy(into, asio::buffer(bytes.data() + at, std::min(chunk, bytes.size() - at)));
          at += n;
          error_code ec = n ? error_code() : asio::error::eof;
          asio::post(executor, [handler = std::move(handler), ec, n]() mutable { handler(ec, n); });
        },
        token, buffers);
  }

  executor_type executor;
  std::string bytes;
  std::size_t chunk;
  std::size_t at = 0;
};

const std::string REPLY = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";

// Builds an unmasked frame. A size from 126 up goes after the marker 0x7e as two bytes, high one
// first, so 300 becomes 01 2C; sizes above 65535 do not fit this form.
std::string frame(unsigned char first, std::size_t size) {
  std::string out(1, static_cast<char>(first));
  if (size < 126) {
    out += static_cast<char>(size);
  } else {
    out += '\x7e';
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xFF);
  }
  return out + std::string(size, 'a');
}

// Reads everything with asynchronous reads of up to 2000 bytes, as the websocket asks;
// gives the pieces handed.
std::vector<std::string> pieces(const std::string& bytes, std::size_t chunk) {
  asio::io_context io;
  FrameStream<Feed> stream(io.get_executor(), bytes, chunk);
  std::vector<std::string> out;
  // The handler calls this function again through a reference, so `next`, `stream` and `out` must
  // live until run() returns. It returns after the first error, when no new read is started.
  std::function<void()> next = [&] {
    // The handler's copy of the pointer keeps the buffer alive, because this call returns before
    // its read completes.
    auto piece = std::make_shared<std::string>(2000, '\0');
    stream.async_read_some(asio::buffer(*piece), [&, piece](error_code ec, std::size_t n) {
      if (ec) return;
      out.push_back(piece->substr(0, n));
      next();
    });
  };
  next();
  io.run();
  return out;
}

TEST(FrameStream, HandsNoPieceAcrossTheReplysEndOrAFrameBoundary) {
  std::vector<std::string> parts = {REPLY, frame(0x81, 5), frame(0x89, 0), frame(0x01, 300),
                                    frame(0x80, 130), frame(0x82, 1500), frame(0x81, 0)};
  std::string bytes;
  std::vector<std::size_t> ends;
  // Collects running totals, the offsets where the parts end: 56 for the reply, then 63, 65, 369
  // and so on.
  for (const auto& part : parts) ends.push_back((bytes += part).size());
  for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(700), bytes.size()}) {
    auto got = pieces(bytes, chunk);
    std::string joined;
    for (const auto& piece : got) {
      auto start = joined.size();
      joined += piece;
      // The first end beyond the piece's start is the furthest the piece may reach: one that
      // starts at 56 must stop by 63.
      auto boundary = *std::upper_bound(ends.begin(), ends.end(), start);
      EXPECT_LE(joined.size(), boundary) << "chunk " << chunk << " piece at " << start;
    }
    EXPECT_EQ(joined, bytes) << "chunk " << chunk;
    if (chunk == bytes.size()) {
      // With everything available at once each part must come as exactly one piece; the largest,
      // 1504 bytes, fits the 2000-byte buffer.
      std::vector<std::string> whole(parts.begin(), parts.end());
      EXPECT_EQ(got, whole);
    }
  }
}

// Ready means the next frame is a whole final text or binary frame that the websocket can
// read from memory; anything else waits for the asynchronous read.
TEST(FrameStream, ReadyOnlyForAWholePlainMessage) {
  struct Case {
    std::string next;
    bool ready;
  } cases[] = {
      {frame(0x81, 5), true},
      {frame(0x82, 300), true},
      {frame(0x81, 0), true},
      {frame(0x81, 300).substr(0, 200), false},   // not all there
      {frame(0x81, 300).substr(0, 3), false},     // header cut
      {frame(0x01, 5), false},                    // first of fragments
      {frame(0x89, 1), false},                    // ping
      {frame(0x88, 2), false},                    // close
      {frame(0xC1, 5), false},                    // reserved bit
      {std::string("\x81\x85\x01\x02\x03\x04", 6) + "hello", false},  // masked
      {std::string("\x81\x7e\x00\x05", 4) + "hello", false},          // length not shortest
  };
  for (const auto& c : cases) {
    asio::io_context io;
    FrameStream<Feed> stream(io.get_executor(), REPLY + c.next, REPLY.size() + c.next.size());
    // The 100 spare bytes prove that a read ending at the reply's size stopped at the boundary and
    // not for want of room.
    std::string reply(REPLY.size() + 100, '\0');
    std::size_t handed = 0;
    stream.async_read_some(asio::buffer(reply), [&](error_code, std::size_t n) { handed = n; });
    EXPECT_FALSE(stream.message_ready()) << "before the reply is read";
    io.run();
    ASSERT_EQ(handed, REPLY.size());
    EXPECT_EQ(stream.message_ready(), c.ready) << c.next.substr(0, 2);
    if (!c.ready) continue;
    // The synchronous read gives the frame, then has nothing and says so without waiting.
    std::string got(c.next.size() + 10, '\0');
    error_code ec;
    EXPECT_EQ(stream.read_some(asio::buffer(got), ec), c.next.size());
    EXPECT_FALSE(ec);
    EXPECT_EQ(stream.read_some(asio::buffer(got), ec), 0u);
    EXPECT_EQ(ec, asio::error::would_block);
  }
}

}  // namespace
