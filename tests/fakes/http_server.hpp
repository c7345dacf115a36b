#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 (https with the test CA, or plain http) for tests:
// routes by method and path, records every request, and can misbehave on purpose.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakes {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// One request as it arrived.
struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", empty when there is none
  std::vector<HttpHeader> headers;  // in arrival order
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// What the server answers.
struct Reply {
  enum class Framing {
    Length,   // Content-Length
    Chunked,  // Transfer-Encoding: chunked, in pieces of `chunk_size`
    Close,    // no length; the body ends when the server closes the connection
  };

  int status = 200;
  std::string reason;  // empty: the usual phrase for `status`, else "Status"
  std::vector<HttpHeader> headers;
  std::string body;
  Framing framing = Framing::Length;
  std::size_t chunk_size = 16 * 1024;
  // Announce this Content-Length instead of the body's size (Length framing only).
  std::optional<std::size_t> content_length;
  // Close the connection after this many body bytes, mid-body.
  std::optional<std::size_t> close_after;
  std::chrono::milliseconds delay{0};        // before the head
  std::chrono::milliseconds chunk_delay{0};  // before every piece of the body
  bool never_answer = false;  // read the request, send nothing, keep the connection open

  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply json(std::string body, int status = 200);
  // Reads the request and never answers.
  static Reply silent();
  // A 200 text body sent in pieces of `piece` bytes, each after `every`.
  static Reply trickle(std::string body, std::size_t piece, std::chrono::milliseconds every);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class HttpServer {
 public:
  enum class Scheme { Https, Http };

  // Listens on an ephemeral port of 127.0.0.1 and serves on threads of its own at once.
  explicit HttpServer(Scheme scheme = Scheme::Https);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The same reply every time; a later route for the same method and path replaces it.
  void route(std::string method, std::string path, Reply reply);
  void route(std::string method, std::string path, Handler handler);
  // Answers requests that no route matches (404 "not found" without one).
  void fallback(Handler handler);

  std::uint16_t port() const;
  // "https://127.0.0.1:PORT" followed by `path_and_query`.
  std::string url(std::string_view path_and_query = "/") const;
  // "127.0.0.1:PORT".
  std::string authority() const;

  std::vector<RecordedRequest> requests() const;
  // When the body of the latest complete reply was written to its connection in full.
  std::optional<std::chrono::steady_clock::time_point> last_reply_written() const;
  // Connections accepted so far.
  std::size_t connections() const;
  // Connections still open.
  std::size_t open_connections() const;

  // Closes the listener and every connection and joins the thread; the destructor calls it.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Accepts connections on 127.0.0.1 and never sends or reads a byte: a TLS handshake or a
// request to it waits for ever.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::uint16_t port() const;
  std::size_t connections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fakes
