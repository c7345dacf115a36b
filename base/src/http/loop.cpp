#include "http/loop.hpp"

#include "http/header_text.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <openssl/x509.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <thread>
#include <unordered_map>

namespace base::http {

namespace asio = boost::asio;

namespace {

// Body bytes kept for a reader that is not asking; past this the transfer pauses.
constexpr std::size_t HIGH_WATER = 1 << 20;
// Idle connections kept open across all hosts.
constexpr long KEPT_CONNECTIONS = 32;

Error::Kind kind_of(CURLcode code, bool request_sent) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Error::Kind::Url;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return Error::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return request_sent ? Error::Kind::TooSlow : Error::Kind::ConnectTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Error::Kind::Tls;
    default:
      return Error::Kind::Transfer;
  }
}

// The floor rate of the low-speed check: at least a byte a second, so that silence counts.
long floor_rate(const Transfer& t) {
  return static_cast<long>(std::clamp<std::uint64_t>(t.low_speed_bytes, 1, LONG_MAX));
}

// The scheme of an address in lower case, empty when it has none libcurl can read.
std::string scheme_of(const char* url) {
  std::string scheme;
  CURLU* parsed = curl_url();
  char* part = nullptr;
  if (parsed != nullptr && url != nullptr &&
      curl_url_set(parsed, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    scheme = part;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  curl_free(part);
  curl_url_cleanup(parsed);
  return scheme;
}

// libcurl's own text speaks of the last seconds; ours says what the check is.
std::string too_slow_text(const Transfer& t) {
  return "the transfer stayed below " + std::to_string(floor_rate(t)) + " bytes a second for " +
         std::to_string(t.idle_timeout.count()) + " s";
}

}  // namespace

Transfer::~Transfer() { release_handle(); }

void Transfer::release_handle() {
  if (easy != nullptr) curl_easy_cleanup(easy);
  if (header_list != nullptr) curl_slist_free_all(header_list);
  easy = nullptr;
  header_list = nullptr;
}

// A socket libcurl watches, from its first interest until libcurl stops watching it.
struct Socket {
  explicit Socket(asio::io_context& io, curl_socket_t fd) : descriptor(io, fd), fd(fd) {}
  asio::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int wanted = 0;
  bool reading = false;
  bool writing = false;
  bool closed = false;
};

struct Loop::Impl {
  Loop& loop;
  CURLM* multi = nullptr;
  asio::steady_timer timer;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;

  explicit Impl(Loop& l) : loop(l), timer(l.io()) {}

  // --- libcurl callbacks -------------------------------------------------------------

  static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
    auto* self = static_cast<Impl*>(user);
    if (what == CURL_POLL_REMOVE) {
      self->drop(fd);
      return 0;
    }
    auto it = self->sockets.find(fd);
    if (it == self->sockets.end())
      it = self->sockets.emplace(fd, std::make_shared<Socket>(self->loop.io(), fd)).first;
    it->second->wanted = what;
    self->arm(it->second);
    return 0;
  }

  static int on_close_socket(void* user, curl_socket_t fd) {
    static_cast<Impl*>(user)->drop(fd);
    return ::close(fd);
  }

  // Takes a socket out of the reactor whenever libcurl stops watching it, so that a closed
  // number reused by a new socket is registered afresh.
  void drop(curl_socket_t fd) {
    auto it = sockets.find(fd);
    if (it == sockets.end()) return;
    it->second->closed = true;
    boost::system::error_code ignored;
    it->second->descriptor.cancel(ignored);
    it->second->descriptor.release();
    sockets.erase(it);
  }

  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (timeout_ms < 0) {
      self->timer.cancel();
      return 0;
    }
    self->timer.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer.async_wait([self](boost::system::error_code ec) {
      if (!ec) self->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (t->head_delivered) return size * count;  // trailers
    if (line.starts_with("HTTP/")) {
      t->block.clear();
      t->maybe_redirect = false;
    } else if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 100 && code < 200) {
        t->block.clear();
      } else {
        bool located = false;
        for (const auto& h : t->block) located = located || same_name(h.name, "Location");
        // A redirect libcurl follows is announced by the next status line; until then the
        // head counts as final only once body bytes or the end arrive.
        t->maybe_redirect = located && code >= 300 && code < 400 && code != 304 &&
                            t->options->max_redirects > 0;
        if (!t->maybe_redirect) t->loop->impl_->deliver_head(*t);
      }
    } else if ((line.front() == ' ' || line.front() == '\t') && !t->block.empty()) {
      t->block.back().value += " ";
      t->block.back().value += std::string(trim_blanks(line));
    } else {
      auto colon = line.find(':');
      std::string_view name = line.substr(0, colon);
      std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
      t->block.push_back({std::string(name), std::string(trim_blanks(value))});
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (!t->head_delivered) t->loop->impl_->deliver_head(*t);
    if (t->sink) return t->sink(std::string_view(data, n)) ? n : 0;
    if (t->waiter && t->buffer.empty()) {
      Delivery piece;
      piece.data.assign(data, n);
      t->waiter.complete({}, std::move(piece));
      return n;
    }
    if (t->buffer.size() >= HIGH_WATER) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t->buffer.append(data, n);
    return n;
  }

  // --- driving -----------------------------------------------------------------------

  void arm(const std::shared_ptr<Socket>& s) {
    if (s->closed) return;
    arm_direction(s, CURL_POLL_IN, POLLIN, s->reading, asio::posix::descriptor_base::wait_read,
                  CURL_CSELECT_IN);
    arm_direction(s, CURL_POLL_OUT, POLLOUT, s->writing, asio::posix::descriptor_base::wait_write,
                  CURL_CSELECT_OUT);
  }

  // The reactor reports readiness by edges, and libcurl may leave data unread, so a
  // direction that is ready already is acted on at once instead of waiting for an edge.
  void arm_direction(const std::shared_ptr<Socket>& s, int want, short poll_event, bool& pending,
                     asio::posix::descriptor_base::wait_type wait, int select) {
    if (!(s->wanted & want) || pending) return;
    pending = true;
    pollfd probe{s->fd, poll_event, 0};
    bool ready = ::poll(&probe, 1, 0) > 0;
    auto done = [this, s, &pending, want, select](boost::system::error_code ec) {
      pending = false;
      if (s->closed) return;
      if (!ec && (s->wanted & want)) act(s->fd, select);
      arm(s);
    };
    if (ready) {
      asio::post(loop.io(), [done] { done({}); });
    } else {
      s->descriptor.async_wait(wait, done);
    }
  }

  void act(curl_socket_t fd, int select) {
    int running = 0;
    curl_multi_socket_action(multi, fd, select, &running);
    collect_finished();
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = active.find(message->easy_handle);
      if (it == active.end()) continue;
      std::shared_ptr<Transfer> t = it->second;
      active.erase(it);
      finish(*t, message->data.result);
    }
  }

  // Takes a transfer that may still be running out of the multi handle and frees its handle.
  void stop(Transfer& t) {
    if (t.easy != nullptr && active.erase(t.easy) > 0) curl_multi_remove_handle(multi, t.easy);
    t.release_handle();
  }

  void finish(Transfer& t, CURLcode result) {
    t.finished = true;
    if (result != CURLE_OK) {
      long sent = 0;
      curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &sent);
      const Error::Kind kind = kind_of(result, sent > 0);
      std::string text = kind == Error::Kind::TooSlow   ? too_slow_text(t)
                         : t.error_text[0] != '\0' ? t.error_text
                                                   : curl_easy_strerror(result);
      t.failure = Error{kind, std::move(text)};
      if (result == CURLE_UNSUPPORTED_PROTOCOL && t.maybe_redirect) t.failure = refused_redirect(t);
    }
    curl_multi_remove_handle(multi, t.easy);
    if (!t.head_delivered) {
      if (t.failure) {
        Delivery failed;
        failed.error = t.failure;
        t.waiter.complete({}, std::move(failed));
      } else {
        deliver_head(t);
      }
    }
    if (t.waiter) hand_over(t);
    t.release_handle();
  }

  // The fault of a redirect that libcurl would not follow for its scheme.
  static Error refused_redirect(Transfer& t) {
    std::string location;
    for (const auto& h : t.block)
      if (location.empty() && same_name(h.name, "Location")) location = h.value;
    std::string to = scheme_of(location.c_str());
    if (to.empty()) to = "an unknown scheme";
    return Error{Error::Kind::Redirect, t.https_only ? "refused to follow a redirect from https to " + to
                                                     : "refused to follow a redirect to " + to};
  }

  void deliver_head(Transfer& t) {
    t.head_delivered = true;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    Delivery head;
    head.status = static_cast<std::uint16_t>(code);
    head.headers = std::move(t.block);
    t.block.clear();
    if (t.head_sink) {
      t.sink = t.head_sink(head.status, head.headers);
      t.head_sink = nullptr;
    }
    t.waiter.complete({}, std::move(head));
  }

  // Completes the pending body wait with what there is: buffered bytes, the end, or a fault.
  void hand_over(Transfer& t) {
    Delivery piece;
    if (!t.buffer.empty()) {
      piece.data = std::move(t.buffer);
      t.buffer.clear();
    } else if (t.failure) {
      piece.error = t.failure;
    } else {
      piece.end = true;
    }
    t.waiter.complete({}, std::move(piece));
    if (!t.finished) resume(t);
  }

  // Lets a transfer paused for want of a reader go on.
  static void resume(Transfer& t) {
    if (!t.paused) return;
    t.paused = false;
    curl_easy_pause(t.easy, CURLPAUSE_CONT);
  }

  expected<void, Error> configure(Transfer& t) {
    CURL* e = t.easy;
    const Options& o = *t.options;
    auto set = [&](CURLcode code) {
      if (code != CURLE_OK) throw code;
    };
    try {
      set(curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str()));
      set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
      // A transfer that starts on https never leaves it: a redirect to plain http would send
      // the request's credentials in clear and trust what an unverified server answers.
      t.https_only = scheme_of(t.request.url.c_str()) != "http";
      set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, t.https_only ? "https" : "http,https"));
      set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, o.max_redirects > 0 ? 1L : 0L));
      set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(o.max_redirects)));
      set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
      set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
      set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
      set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_text));
      set(curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024));
      set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header));
      set(curl_easy_setopt(e, CURLOPT_HEADERDATA, &t));
      set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body));
      set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
      set(curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &on_close_socket));
      set(curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this));
      if (o.connect_timeout)
        set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(std::max<std::int64_t>(1, o.connect_timeout->count()))));
      if (t.idle_timeout.count() > 0) {
        set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, floor_rate(t)));
        set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.idle_timeout.count())));
      }
      if (!t.ca_file.empty()) {
        // The extra file, and the system's authorities looked up by hash in their folder.
        set(curl_easy_setopt(e, CURLOPT_CAINFO, t.ca_file.c_str()));
        set(curl_easy_setopt(e, CURLOPT_CAPATH, X509_get_default_cert_dir()));
      }
      const std::string& method = t.request.method;
      if (method == "HEAD") {
        set(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
      } else if (method == "POST" || t.request.body) {
        const char* body = t.request.body ? t.request.body->data() : "";
        std::size_t size = t.request.body ? t.request.body->size() : 0;
        set(curl_easy_setopt(e, CURLOPT_POST, 1L));
        set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size)));
        set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, body));
        if (method != "POST") set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str()));
      } else if (method != "GET") {
        set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str()));
      }
      bool typed = false;
      for (const auto& h : t.merged_headers) {
        typed = typed || same_name(h.name, "Content-Type");
        // "Name;" is libcurl's way of sending a header with an empty value.
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        t.header_list = curl_slist_append(t.header_list, line.c_str());
      }
      // No "Expect: 100-continue" round trip, and no form content type of libcurl's own.
      t.header_list = curl_slist_append(t.header_list, "Expect:");
      if (!typed) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
      if (t.header_list == nullptr) throw CURLE_OUT_OF_MEMORY;
      set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list));
    } catch (CURLcode code) {
      return unexpected(Error{Error::Kind::Build, curl_easy_strerror(code)});
    }
    return {};
  }
};

asio::any_io_executor plain_executor_of(const asio::any_io_executor& executor) {
  if (executor.target<asio::io_context::executor_type>() || executor.target<asio::thread_pool::executor_type>())
    return executor;
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>())
    return plain_executor_of(strand->get_inner_executor());
  if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>())
    return strand->get_inner_executor();
  return executor;
}

expected<Loop*, Error> Loop::get() {
  static const expected<Loop*, Error> loop = []() -> expected<Loop*, Error> {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return unexpected(Error{Error::Kind::Build, "libcurl could not be initialised"});
    // Never destroyed: transfers may still be released while the process ends.
    auto* made = new Loop();
    if (made->impl_->multi == nullptr)
      return unexpected(Error{Error::Kind::Build, "libcurl could not be initialised"});
    return made;
  }();
  return loop;
}

Loop::Loop() : impl_(new Impl(*this)) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return;
  impl_->multi = multi;
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, impl_);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, impl_);
  // Idle connections are kept for the next requests to the same hosts. libcurl's own bound
  // follows the number of transfers in flight, so the connections of a burst of parallel
  // requests were closed as the burst ended and set up again, TLS and all, by the next one.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, KEPT_CONNECTIONS);
  // The thread runs until the process ends; stopping it first keeps it off libcurl and
  // OpenSSL while their globals are torn down.
  static auto work = asio::make_work_guard(io_);
  static std::thread thread([this] { io_.run(); });
  std::atexit([] {
    work.get_executor().context().stop();
    thread.join();
  });
}

void Loop::start(const std::shared_ptr<Transfer>& t, Waiter waiter) {
  t->waiter = std::move(waiter);
  if (t->aborted) {
    t->waiter.complete(asio::error::operation_aborted, {});
    return;
  }
  t->easy = curl_easy_init();
  if (t->easy == nullptr) {
    Delivery failed;
    failed.error = Error{Error::Kind::Build, "libcurl could not create a transfer"};
    t->waiter.complete({}, std::move(failed));
    return;
  }
  if (auto configured = impl_->configure(*t); !configured) {
    Delivery failed;
    failed.error = configured.error();
    t->waiter.complete({}, std::move(failed));
    return;
  }
  impl_->active.emplace(t->easy, t);
  if (CURLMcode code = curl_multi_add_handle(impl_->multi, t->easy); code != CURLM_OK) {
    impl_->active.erase(t->easy);
    Delivery failed;
    failed.error = Error{Error::Kind::Build, curl_multi_strerror(code)};
    t->waiter.complete({}, std::move(failed));
  }
}

void Loop::next(const std::shared_ptr<Transfer>& t, Waiter waiter) {
  t->waiter = std::move(waiter);
  if (t->aborted) {
    t->waiter.complete(asio::error::operation_aborted, {});
    return;
  }
  if (!t->buffer.empty() || t->finished) impl_->hand_over(*t);
}

void Loop::drain(const std::shared_ptr<Transfer>& t, Sink sink, Waiter waiter) {
  t->waiter = std::move(waiter);
  if (t->aborted) {
    t->waiter.complete(asio::error::operation_aborted, {});
    return;
  }
  if (sink && !t->buffer.empty()) {
    std::string held = std::move(t->buffer);
    t->buffer.clear();
    if (!sink(held)) {
      // Ended as a refusing sink ends a transfer that is still running.
      impl_->stop(*t);
      t->finished = true;
      t->failure = Error{Error::Kind::Transfer, "the reader stopped the body"};
    }
  }
  if (t->finished) {
    impl_->hand_over(*t);
    return;
  }
  if (sink) t->sink = std::move(sink);
  impl_->resume(*t);
}

void Loop::abort(const std::shared_ptr<Transfer>& t) {
  if (t->aborted) return;
  t->aborted = true;
  t->sink = nullptr;
  t->head_sink = nullptr;
  impl_->stop(*t);
  t->waiter.complete(asio::error::operation_aborted, {});
}

void Loop::release(std::shared_ptr<Transfer> transfer) {
  Loop* loop = transfer->loop;
  asio::post(loop->io(), [loop, t = std::move(transfer)] { loop->abort(t); });
}

}  // namespace base::http
