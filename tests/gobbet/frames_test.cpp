// log.hpp first: its debug.hpp must come before <iomanip>.
#include "base/log.hpp"
#include "gobbet/client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>

#include <thread>

#include "fakes/signalr_hub.hpp"
#include "run.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// First bytes of frames: the high bit marks the last frame of a message and the low four bits give
// the kind, 0 being a continuation. A whole text message is therefore 0x01 + 0x80 = 0x81, and a
// middle part has neither bit nor kind.
constexpr unsigned char TEXT = 0x81, FIRST_PART = 0x01, MIDDLE_PART = 0x00, LAST_PART = 0x80,
                        PING = 0x89, CLOSE = 0x88;

// A frame with the shortest length form.
std::string frame(unsigned char first, std::string_view payload) {
  std::string out(1, static_cast<char>(first));
  auto size = payload.size();
  if (size < 126) {
    out += static_cast<char>(size);
  } else if (size < 65536) {
    out += '\x7e';
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xFF);
  } else {
    out += '\x7f';
    // Eight bytes, the most significant first: a size of 65536 gives 00 00 00 00 00 01 00 00.
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
  }
  return out + std::string(payload);
}

// `data` is JSON text, so a string value has to bring its own quotes.
std::string feed(std::string_view name, std::string_view data = "1") {
  return fakes::hub::feed(name, data, "2024-01-01T00:00:00Z");
}

// The payload is the close code 1000, a normal end, with its high byte first: 3 * 256 + 232.
const std::string CLOSE_FRAME = frame(CLOSE, "\x03\xe8");

// A hub that writes its bytes by hand: the upgrade's reply, the hub handshake's reply and
// `writes`, the first of them in the same write as the replies, the others 5 ms apart, and
// then the end of its side of the connection.
// With `split_reply` the upgrade's reply goes alone, cut inside its closing empty line.
class RawHub {
 public:
  // Port 0 lets the system choose a free one. The acceptor listens before the constructor returns,
  // so a client may connect even if the thread has not reached accept() yet.
  RawHub(std::vector<std::string> writes, bool split_reply = false)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        thread_([this, writes = std::move(writes), split_reply] { serve(writes, split_reply); }) {}
  // serve() waits in accept() until a client comes and later until that client closes, so a RawHub
  // needs one connection, ended before this join can return.
  ~RawHub() { thread_.join(); }

  std::string address() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  void serve(std::vector<std::string> writes, bool split_reply) {
    tcp::socket socket(io_);
    acceptor_.accept(socket);
    boost::system::error_code ec;
    std::string request;
    // Passing `ec` keeps a failed read or write from throwing; an exception that left this thread
    // would end the whole test program.
    asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", ec);
    // 19 is the length of the header's name with its colon and space, so `key_at` is where the
    // value starts.
    auto key_at = request.find("Sec-WebSocket-Key: ") + 19;
    auto key = request.substr(key_at, request.find("\r\n", key_at) - key_at);
    boost::beast::websocket::detail::sec_ws_accept_type accept;
    // The accept value is computed from this client's key, as a websocket client refuses an
    // upgrade whose value does not match.
    boost::beast::websocket::detail::make_sec_ws_accept(accept, key);
    std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " + std::string(accept.data(), accept.size()) + "\r\n\r\n";
    if (split_reply) {
      asio::write(socket, asio::buffer(reply.substr(0, reply.size() - 2)), ec);
      std::this_thread::sleep_for(5ms);
      // Only the last "\r\n" is left, and it now travels in front of the handshake's reply and the
      // first write.
      reply = reply.substr(reply.size() - 2);
    }
    // The handshake's reply is sent without waiting for the client's request. `writes` must hold
    // at least one string, which may be empty.
    writes.front() = reply + frame(TEXT, "{}\x1e") + writes.front();
    for (const auto& bytes : writes) {
      asio::write(socket, asio::buffer(bytes), ec);
      std::this_thread::sleep_for(5ms);
    }
    // The client ends the websocket once it has read to the end of the connection.
    socket.shutdown(tcp::socket::shutdown_send, ec);
    // What the client sends is thrown away, but it has to be read: closing a socket with unread
    // bytes can reset the connection and lose frames still on their way.
    char sink[4096];
    while (!ec) socket.read_some(asio::buffer(sink), ec);
  }

  // The order of these members matters: the acceptor needs the io_context, and the thread, which
  // uses both, has to start last.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

struct Drained {
  std::vector<std::string> names;
  bool reception_error = false;
};

// Runs one client against a RawHub until its stream ends and gives the names received in order. If
// the client cannot be built the names stay empty, which the callers' comparisons then show.
Drained drain(std::vector<std::string> writes, bool split_reply = false) {
  base::log::Capture log;
  Drained out;
  {
    // The inner block joins the hub's thread before the log is read. By then run() has returned
    // and the coroutine's client is gone, so the hub sees the connection close.
    RawHub server(std::move(writes), split_reply);
    gobbet_test::run([&]() -> asio::awaitable<void> {
      auto client = co_await gobbet::ClientBuilder::create(server.address(), "h").build();
      if (!client) co_return;
      auto stream = std::move(*client).receive_loop();
      while (auto item = co_await stream.next()) out.names.push_back(item->name);
    });
  }
  for (const auto& e : log.events())
    out.reception_error = out.reception_error || e.message.rfind("error during reception of message: ", 0) == 0;
  return out;
}

std::vector<std::string> names(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(Frames, MessagesThatArriveTogetherOrInPiecesAreAllDelivered) {
  std::string many;
  // Mixes sizes by the length of the name: m0 to m9 and m100 to m399 have an even length and carry
  // 200 letters, which needs the two-byte length, while m10 to m99 carry just 1.
  for (const auto& name : names("m", 400)) many += frame(TEXT, feed(name, name.size() % 2 ? "1" : "\"" + std::string(200, 'y') + "\""));
  // Too long for a two-byte length, so the header takes 10 bytes: the cut after 5 bytes below
  // falls inside the length, and the one after a single byte comes before it.
  auto bulky = frame(TEXT, feed("big", "\"" + std::string(100000, 'x') + "\""));
  // The three parts hold bytes 0 to 9, 10 to 29 and the rest of one message, so a single "parts"
  // is expected. A ping may stand between fragments without ending the message.
  auto fragmented = frame(FIRST_PART, feed("parts").substr(0, 10)) + frame(PING, "p") +
                    frame(MIDDLE_PART, feed("parts").substr(10, 20)) + frame(LAST_PART, feed("parts").substr(30));
  auto after = frame(TEXT, feed("after"));
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    bool split_reply;
    std::vector<std::string> expected;
  } cases[] = {
      {"all in the upgrade's write", {many + CLOSE_FRAME}, false, names("m", 400)},
      {"reply's end cut", {after + CLOSE_FRAME}, true, {"after"}},
      {"header cut after its first byte", {after + bulky.substr(0, 1), bulky.substr(1) + after + CLOSE_FRAME}, false, {"after", "big", "after"}},
      {"length cut", {bulky.substr(0, 5), bulky.substr(5, 69995), bulky.substr(70000) + CLOSE_FRAME}, false, {"big"}},
      {"fragments around a ping", {fragmented + after, CLOSE_FRAME}, false, {"parts", "after"}},
  };
  for (const auto& c : cases) {
    auto got = drain(c.writes, c.split_reply);
    EXPECT_EQ(got.names, c.expected) << c.what;
    EXPECT_FALSE(got.reception_error) << c.what;
  }
}

// Frames the websocket must refuse end the loop with its error, after the message before
// them, whether the two came in one piece or apart.
TEST(Frames, BadFramesEndTheLoopWithTheWebsocketsError) {
  std::string good = frame(TEXT, feed("good"));
  // Each header is wrong in one way: 00 05 spells in two bytes a length that fits in one, 0x85 is
  // the mask bit plus length 5, and 0xC1 is 0x81 plus the reserved bit 0x40. Literals with a zero
  // byte or a mask pass their size explicitly, since a zero would otherwise end the string.
  struct Case {
    const char* what;
    std::string bad;
  } cases[] = {
      {"invalid UTF-8", frame(TEXT, "\xff\xfe")},
      {"length not in its shortest form", std::string("\x81\x7e\x00\x05", 4) + "hello"},
      {"masked", std::string("\x81\x85\x01\x02\x03\x04", 6) + "hello"},
      {"reserved bits", frame(0xC1, "hello")},
  };
  for (const auto& c : cases) {
    for (bool together : {true, false}) {
      auto writes = together ? std::vector{good + c.bad} : std::vector{good, c.bad};
      auto got = drain(writes);
      EXPECT_EQ(got.names, std::vector<std::string>{"good"}) << c.what;
      EXPECT_TRUE(got.reception_error) << c.what;
    }
  }
}

}  // namespace
