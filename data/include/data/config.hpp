#pragma once
// The configuration store: the record `Config`, its file config.json in the per-user
// folder, and the asynchronous load, save and removal of that file.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/expected.hpp"
#include "base/record.hpp"

namespace base::debug {
class Value;
}

namespace data::config {

// The update channel of the release check.
enum class Channel { ga, beta, dev };

// "ga", "beta" or "dev": the channel's only outside form.
std::string_view text(Channel channel);

// In JSON the channel is its text, or an object with the text as its one key and null.
constexpr auto describe(base::record::Tag<Channel>) {
  using base::record::variant;
  return base::record::enumeration("Channel", variant("ga", Channel::ga),
                                   variant("beta", Channel::beta), variant("dev", Channel::dev));
}

// The application's persistent settings; the field order is the key order of the file.
struct Config {
  bool onboarded = false;
  bool with_formula1_login = false;
  std::int64_t delay = 5;          // seconds
  std::int64_t delay_window = 15;  // seconds
  Channel channel = Channel::ga;

  bool operator==(const Config&) const = default;
};

// config.json is the compact JSON of this record (base::record::write), keys in this order.
// The first five fields are required, as the first release wrote them all. Every field added
// after them takes base::record::defaulted: without it, each config.json an older release wrote
// fails to load, and its user is sent back to the welcome screen.
constexpr auto describe(base::record::Tag<Config>) {
  using base::record::field;
  return base::record::fields("Config", field("onboarded", &Config::onboarded),
                              field("with_formula1_login", &Config::with_formula1_login),
                              field("delay", &Config::delay),
                              field("delay_window", &Config::delay_window),
                              field("channel", &Config::channel));
}

// A failure of the store. It has no display text; logs use its debug form.
struct Error {
  enum class Kind { Parse, LoadConfigFile, Io };

  Kind kind = Kind::Io;
  std::string text;

  // `Io` with the system's message for `error`, then " (os error N)".
  static Error io(const std::error_code& error);

  // Parse("text"), LoadConfigFile("text") or Io("text") (base/debug.hpp).
  base::debug::Value debug_value() const;

  bool operator==(const Error&) const = default;
};

// Reads a `Config` from the text of config.json by the strict record rules; `Parse` on
// failure, with the reader's error text.
base::expected<Config, Error> from_json(std::string_view text);

// The path of config.json: creates the configuration folder (with its parents) when its
// metadata cannot be read. No per-user folder, or one that cannot be created, is `Io` with a
// text naming the folder and the system error.
base::expected<std::filesystem::path, Error> path();

// Reads config.json; when there is none, saves the defaults and returns them. First removes
// the temporaries that saves cut short left behind. A file that cannot be read (not UTF-8,
// larger than 1 MB, not a valid `Config`, a folder, a named pipe, ...) is logged at warn; it
// is never written over: the first save after it moves it to config.json.unreadable (in
// place of an older one) before it writes. No usable folder is logged at error and returned as `path`'s
// `Io`; the program then starts with the defaults, and each save fails the same way.
boost::asio::awaitable<base::expected<Config, Error>> load();

// Writes `config` as the whole of config.json. Saves and removals go through one writer in
// the order in which they start: each write goes to a temporary file in the same folder,
// which is flushed and renamed over config.json, and a request never undoes a later one.
boost::asio::awaitable<base::expected<void, Error>> save(Config config);

// Removes config.json (the store's "delete"; `delete` is a C++ keyword). No file is success.
boost::asio::awaitable<base::expected<void, Error>> remove();

// Waits until every save and removal made so far has ended (also those not yet started),
// at most `limit`; false when some are still outstanding then. The program calls it before
// it exits, so that quitting never loses or tears a save.
bool flush(std::chrono::milliseconds limit);

}  // namespace data::config
