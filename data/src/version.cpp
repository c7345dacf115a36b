/*
 * Asks the server for the latest release of a channel and decides whether it is newer than the
 * running version. latest runs check under a time limit; check fetches the release record and
 * hands the body to read_latest, and failures met on the way end as an empty result. is_newer is a
 * separate step on the record so obtained: it parses both version texts with parse_semver and
 * orders them with compare.
 */
#include "data/version.hpp"

#include <algorithm>
#include <charconv>
#include <variant>

#include "base/async.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "base/setting.hpp"
#include "data/environment.hpp"

namespace data::version {

namespace {

constexpr std::string_view TARGET = "data::version";

// The publication time as it stands in the record: an RFC 3339 text.
struct Rfc3339 {
  base::time::UtcDateTime value;
};

// `Latest` as it is read, before the date is unwrapped.
struct Wire {
  std::string version;
  std::string notes;
  bool mandatory = false;
  Rfc3339 pub_date;
  std::string url;
  std::string checksum;
  std::string signature;
};

constexpr auto describe(base::record::Tag<Wire>) {
  using base::record::field;
  return base::record::fields("Latest", field("version", &Wire::version),
                              field("notes", &Wire::notes), field("mandatory", &Wire::mandatory),
                              field("pub_date", &Wire::pub_date), field("url", &Wire::url),
                              field("checksum", &Wire::checksum),
                              field("signature", &Wire::signature));
}

// The optional key beside the seven, read from the same object.
struct Sized {
  std::optional<std::uint64_t> size;
};

constexpr auto describe(base::record::Tag<Sized>) {
  return base::record::fields("Latest", base::record::field("size", &Sized::size));
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

base::expected<std::uint64_t, SemverError> parse_number(std::string_view text,
                                                        std::string_view what) {
  if (text.empty())
    return base::unexpected(SemverError{"empty " + std::string(what) + " version number"});
  // Also refuses a sign or a space, so from_chars below sees digits only.
  if (!is_digits(text))
    return base::unexpected(SemverError{"invalid character in " + std::string(what) +
                                        " version number"});
  // A lone 0 passes, while 01 is refused.
  if (text.size() > 1 && text[0] == '0')
    return base::unexpected(SemverError{"invalid leading zero in " + std::string(what) +
                                        " version number"});
  std::uint64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // With digits only, overflow is the one failure left: 18446744073709551615 passes and
  // 18446744073709551616 does not.
  if (ec != std::errc() || end != text.data() + text.size())
    return base::unexpected(SemverError{"value of " + std::string(what) +
                                        " version number exceeds u64"});
  return out;
}

// Dot-separated identifiers; numeric ones of a pre-release may not have a leading zero.
base::expected<std::vector<std::string>, SemverError> parse_identifiers(std::string_view text,
                                                                        bool pre_release) {
  std::string_view what = pre_release ? "pre-release identifier" : "build metadata";
  std::vector<std::string> out;
  // Each round takes the text up to the next dot. For rc.1 that is rc, then 1, which has no dot
  // after it and ends the loop; for rc. the second round finds an empty part and fails.
  for (;;) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.empty())
      return base::unexpected(SemverError{"empty identifier segment in " + std::string(what)});
    if (!std::all_of(part.begin(), part.end(), is_identifier_char))
      return base::unexpected(SemverError{"invalid character in " + std::string(what)});
    // For a pre-release, rc.01 is refused but 0 and 0a1 pass; build metadata may hold 001.
    if (pre_release && part.size() > 1 && part[0] == '0' && is_digits(part))
      return base::unexpected(SemverError{"invalid leading zero in " + std::string(what)});
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

// Numeric identifiers (no leading zeros) compare by length, then digit by digit.
int compare_identifier(const std::string& a, const std::string& b) {
  bool a_num = is_digits(a);
  bool b_num = is_digits(b);
  if (a_num && b_num) {
    // The numbers are never converted, so identifiers too long for 64 bits still compare rightly:
    // 9 comes before 10 because it is shorter.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier ranks below one with letters or hyphens, so 1 comes before alpha.
  if (a_num != b_num) return a_num ? -1 : 1;
  // Text compares by character code, which puts capitals first: Beta comes before alpha.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

base::debug::Value http_debug(const base::http::Error& error) {
  return base::debug::tuple("Request", {error.message});
}

struct TimedOut {};

boost::asio::awaitable<std::optional<Latest>> check(config::Channel channel) {
  base::http::Options options;
  options.headers = {{"User-Agent", user_agent(channel)}};
  auto client = base::http::Client::create(std::move(options));
  if (!client) co_return std::nullopt;

  auto response = co_await client->get(release_url(channel));
  if (!response) {
    CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", http_debug(response.error()))),
                       "failed to get latest release from backend");
    co_return std::nullopt;
  }
  // Read before the status is looked at, because both outcomes use it: a 200 carries the release,
  // another status may carry an error message.
  auto body = co_await response->bytes();
  if (response->status() == 200) {
    std::optional<Latest> release;
    // A body that could not be read and one that does not decode both leave release empty and
    // share the log line below.
    if (body) {
      if (auto read = read_latest(*body)) release = std::move(*read);
    }
    if (!release) {
      CORVANE_ERROR(TARGET, "failed to parse latest release from backend");
      co_return std::nullopt;
    }
    co_return release;
  }
  if (body) {
    if (auto reply = base::record::read<Error>(*body)) {
      CORVANE_ERROR_WITH(TARGET, (base::log::field("message", reply->message)),
                         "error fetching latest release");
    }
  }
  co_return std::nullopt;
}

}  // namespace

}  // namespace data::version

// Stands outside data::version because a specialization must be declared in a namespace enclosing
// its template, and before read_latest, whose read of Wire needs it.
template <>
struct base::record::Codec<data::version::Rfc3339> {
  static bool read(Value v, data::version::Rfc3339& out, Context& ctx) {
    std::string text;
    if (!detail::read_string(v, text, ctx)) return false;
    auto parsed = base::time::parse_rfc3339(text);
    // A text that is no valid date is reported as a fault of this value.
    if (!parsed) return ctx.invalid_value(v, "an RFC 3339 date-time");
    out.value = *parsed;
    return true;
  }
  static void write(const data::version::Rfc3339& value, std::string& out) {
    detail::write_string(base::time::format_rfc3339(value.value, 9), out);
  }
};

namespace data::version {

// Reads the body twice, first for the required fields and then for the optional size, and joins
// the two results.
base::expected<Latest, base::json::Error> read_latest(std::string_view body) {
  auto wire = base::record::read<Wire>(body);
  if (!wire) return base::unexpected(std::move(wire).error());
  std::optional<std::uint64_t> size;
  // Once read, the body is an object or an array; its first character tells which.
  const std::size_t first = body.find_first_not_of(" \t\n\r");
  // A blank body would already have failed the first read, so first is a valid index here. An
  // array has no keys to look up, so its size stays empty.
  if (body[first] == '{') {
    auto sized = base::record::read<Sized>(body);
    // A fault in the size fails the whole read, even though the other fields were read.
    if (!sized) return base::unexpected(std::move(sized).error());
    size = sized->size;
  }
  // The values are given by position, and many neighbours are strings, so a swapped pair would
  // still compile.
  return Latest{std::move(wire->version), std::move(wire->notes),     wire->mandatory,
                wire->pub_date.value,     std::move(wire->url),       std::move(wire->checksum),
                std::move(wire->signature), size};
}

base::debug::Value SemverError::debug_value() const {
  return base::debug::record("Error", {{"message", message}});
}

// Cuts the text from the back. In 1.2.3-rc.1+build-5 the plus is found first, giving the build
// part build-5, and then the first hyphen of the rest parts 1.2.3 from rc.1. Looking for the
// hyphen first would misread 1.2.3+build-5 as having a pre-release.
base::expected<Semver, SemverError> parse_semver(std::string_view text) {
  if (text.empty()) return base::unexpected(SemverError{"empty string, expected a semver version"});
  Semver out;
  std::size_t plus = text.find('+');
  std::string_view head = text.substr(0, plus);
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return base::unexpected(std::move(build).error());
    out.build = std::move(*build);
  }
  std::size_t dash = head.find('-');
  std::string_view core = head.substr(0, dash);
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(head.substr(dash + 1), true);
    if (!pre) return base::unexpected(std::move(pre).error());
    out.pre_release = std::move(*pre);
  }
  constexpr std::string_view names[] = {"major", "minor", "patch"};
  std::uint64_t* numbers[] = {&out.major, &out.minor, &out.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = i < 2 ? core.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos)
      return base::unexpected(SemverError{"unexpected end of input while parsing " +
                                          std::string(names[i + 1]) + " version number"});
    auto number = parse_number(core.substr(0, dot), names[i]);
    if (!number) return base::unexpected(std::move(number).error());
    *numbers[i] = *number;
    if (i < 2) core.remove_prefix(dot + 1);
  }
  return out;
}

// Gives -1, 0 or 1. Build metadata is left out, so 1.0.0+a and 1.0.0+b are equal.
int compare(const Semver& a, const Semver& b) {
  const std::uint64_t left[] = {a.major, a.minor, a.patch};
  const std::uint64_t right[] = {b.major, b.minor, b.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  // A version without a pre-release ranks above the same numbers with one: 1.0.0-rc.1 comes before
  // 1.0.0.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (int c = compare_identifier(a.pre_release[i], b.pre_release[i])) return c;
  }
  // When the shared identifiers are equal the longer list ranks higher, so rc comes before rc.1.
  if (a.pre_release.size() != b.pre_release.size())
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
  return 0;
}

// The answer is true only for a strictly higher version; if either text does not parse, it is
// false and a warning is logged.
bool is_newer(const Latest& release, std::string_view running) {
  auto remote = parse_semver(release.version);
  if (!remote) {
    CORVANE_WARN_WITH(TARGET, (base::log::debug_field("err", remote.error())),
                      "failed to parse remote latest version");
    return false;
  }
  auto current = parse_semver(running);
  if (!current) {
    CORVANE_WARN_WITH(TARGET, (base::log::debug_field("err", current.error())),
                      "failed to parse current version");
    return false;
  }
  return compare(*current, *remote) < 0;
}

std::chrono::seconds release_check_timeout() {
  std::int64_t seconds = base::setting::integer("release_check_timeout", 30);
  // A setting of 0 or less falls back to 30 seconds, while 1 is kept.
  return std::chrono::seconds(seconds < 1 ? 30 : seconds);
}

std::string release_url(config::Channel channel) {
  return environment::SERVER_URL() + "/release/" + std::string(config::text(channel)) +
         "/latest?arch=" + std::string(ARCH) + "&platform=" + std::string(PLATFORM);
}

std::string user_agent(config::Channel channel) {
  return "corvane/" + std::string(environment::VERSION) + "/" + std::string(config::text(channel));
}

boost::asio::awaitable<std::optional<Latest>> latest(config::Channel channel) {
  auto timeout = release_check_timeout();
  auto done = co_await base::async::within(check(channel), timeout);
  // done wraps the optional that check returns. It is empty only when no result came within the
  // limit; a check that failed gives a done holding an empty optional, which is passed on here
  // without the timeout being logged.
  if (done) co_return std::move(*done);
  CORVANE_ERROR_WITH(TARGET,
                     (base::log::debug_field(
                         "err", base::debug::tuple("Timeout", {std::int64_t(timeout.count())}))),
                     "failed to get latest release from backend");
  co_return std::nullopt;
}

}  // namespace data::version
