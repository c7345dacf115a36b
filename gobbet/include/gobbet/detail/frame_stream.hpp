#pragma once
// The stream under the websocket: reads the connection in large chunks and hands the
// websocket no more than the frame it is in, so a whole message already received can be
// read at once, without a wait or a trip through the scheduler. Not part of the library's
// interface.

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace gobbet::detail {

// The parts of a websocket frame header that decide whether it can be read at once.
struct FrameHeader {
  std::size_t size;        // the header's own bytes
  std::uint64_t payload;   // the payload's length
  bool plain_message;      // a final text or binary frame, unmasked, no reserved bits,
                           // its length in the shortest form
};

// The header at the start of `bytes`, none while it is incomplete.
inline std::optional<FrameHeader> frame_header(const unsigned char* bytes, std::size_t size) {
  if (size < 2) return std::nullopt;
  bool masked = bytes[1] & 0x80;
  std::uint64_t length = bytes[1] & 0x7F;
  std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
  std::size_t header = 2 + extra + (masked ? 4 : 0);
  if (size < header) return std::nullopt;
  bool shortest = true;
  if (extra) {
    length = 0;
    for (std::size_t i = 0; i < extra; ++i) length = length << 8 | bytes[2 + i];
    shortest = extra == 2 ? length >= 126 : length >= 65536 && length >> 63 == 0;
  }
  unsigned opcode = bytes[0] & 0x0F;
  bool plain = (bytes[0] & 0xF0) == 0x80 && (opcode == 1 || opcode == 2) && !masked && shortest;
  return FrameHeader{header, length, plain};
}

template <class Next>
class FrameStream {
 public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;
  using error_code = boost::system::error_code;

  static constexpr std::size_t CAPACITY = 64 * 1024;

  template <class... Args>
  explicit FrameStream(Args&&... args)
      : next_(std::forward<Args>(args)...), bytes_(new unsigned char[CAPACITY]) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }

  // Whether the next bytes are a whole unfragmented text or binary message, which the
  // websocket then reads from memory alone. Asked between the websocket's reads, each of
  // which takes a whole message, so the websocket holds no bytes of its own.
  bool message_ready() const {
    if (in_handshake_ || frame_left_ != 0) return false;
    auto header = frame_header(bytes_.get() + begin_, end_ - begin_);
    return header && header->plain_message && end_ - begin_ - header->size >= header->payload;
  }

  // Never waits: what may be handed now, else the stored error, else would_block.
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& ec) {
    ec = {};
    if (std::size_t n = hand(buffers)) return n;
    ec = error_ ? error_ : boost::asio::error::would_block;
    return 0;
  }

  // The throwing forms complete the SyncStream requirements of the websocket's reads from
  // memory; nothing calls them.
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    return or_throw([&](error_code& ec) { return read_some(buffers, ec); });
  }

  // A write of its own only while no asynchronous write is under way: the two would mix
  // their bytes.
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& ec) {
    if (writing_) {
      ec = boost::asio::error::try_again;
      return 0;
    }
    return next_.write_some(buffers, ec);
  }

  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    return or_throw([&](error_code& ec) { return write_some(buffers, ec); });
  }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
        ReadOp<Buffers>{*this, buffers}, token, next_);
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
        WriteOp<Buffers>{*this, buffers}, token, next_);
  }

 private:
  template <class F>
  static std::size_t or_throw(F f) {
    error_code ec;
    auto n = f(ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class Buffers>
  struct ReadOp {
    FrameStream& stream;
    Buffers buffers;
    enum { Start, Posted, Filled } step = Start;

    template <class Self>
    void operator()(Self& self, error_code ec = {}, std::size_t n = 0) {
      switch (step) {
        case Start:
          if (stream.error_ || stream.can_hand()) {
            step = Posted;
            return boost::asio::post(std::move(self));
          }
          step = Filled;
          return stream.fill(std::move(self));
        case Posted: break;
        case Filled:
          stream.end_ += n;
          if (ec) stream.error_ = ec;
          if (!stream.error_ && !stream.can_hand()) return stream.fill(std::move(self));
          break;
      }
      std::size_t handed = stream.hand(buffers);
      self.complete(handed ? error_code() : stream.error_, handed);
    }
  };

  template <class Buffers>
  struct WriteOp {
    FrameStream& stream;
    Buffers buffers;
    bool started = false;

    template <class Self>
    void operator()(Self& self, error_code ec = {}, std::size_t n = 0) {
      if (!started) {
        started = true;
        stream.writing_ = true;
        Buffers copy = buffers;
        return stream.next_.async_write_some(copy, std::move(self));
      }
      stream.writing_ = false;
      self.complete(ec, n);
    }
  };

  // Reads what the connection has into the free end of the buffer.
  template <class Self>
  void fill(Self&& self) {
    if (begin_ == end_) begin_ = end_ = 0;
    if (CAPACITY - end_ < CAPACITY / 4) {
      std::memmove(bytes_.get(), bytes_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    next_.async_read_some(boost::asio::buffer(bytes_.get() + end_, CAPACITY - end_),
                          std::forward<Self>(self));
  }

  // Before the upgrade's reply has ended, all that is buffered; after, what is buffered of
  // the current frame, once its header is whole.
  bool can_hand() const {
    if (begin_ == end_) return false;
    return in_handshake_ || frame_left_ != 0 ||
           frame_header(bytes_.get() + begin_, end_ - begin_).has_value();
  }

  // Copies what may be handed into `buffers`, at most up to the end of the upgrade's reply
  // or of the current frame.
  template <class Buffers>
  std::size_t hand(const Buffers& buffers) {
    if (!can_hand()) return 0;
    std::size_t n = std::min(boost::asio::buffer_size(buffers), end_ - begin_);
    if (in_handshake_) {
      n = reply_end(n);
    } else {
      if (frame_left_ == 0) {
        auto header = frame_header(bytes_.get() + begin_, end_ - begin_);
        frame_left_ = header->size + header->payload;
      }
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, frame_left_));
      frame_left_ -= n;
    }
    boost::asio::buffer_copy(buffers, boost::asio::buffer(bytes_.get() + begin_, n));
    begin_ += n;
    return n;
  }

  // How many of the next `n` bytes belong to the upgrade's reply, which ends with its
  // first empty line; frames follow it.
  std::size_t reply_end(std::size_t n) {
    static constexpr char END[] = "\r\n\r\n";
    for (std::size_t i = 0; i < n; ++i) {
      char c = static_cast<char>(bytes_[begin_ + i]);
      matched_ = c == END[matched_] ? matched_ + 1 : c == '\r' ? 1 : 0;
      if (matched_ == 4) {
        in_handshake_ = false;
        return i + 1;
      }
    }
    return n;
  }

  Next next_;
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool in_handshake_ = true;
  std::size_t matched_ = 0;
  // Bytes of the current frame not yet handed; 0 at a frame's start.
  std::uint64_t frame_left_ = 0;
  error_code error_;
  bool writing_ = false;
};

// The websocket's close runs on the stream beneath.
template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, FrameStream<Next>& stream, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

// The close of a failed message read from memory: the connection is dropped at once, as
// waiting for the server's end could block.
template <class Next>
void teardown(boost::beast::role_type, FrameStream<Next>& stream, boost::system::error_code& ec) {
  auto& socket = boost::beast::get_lowest_layer(stream).socket();
  socket.shutdown(socket.shutdown_both, ec);
  socket.close(ec);
  ec = {};
}

}  // namespace gobbet::detail
