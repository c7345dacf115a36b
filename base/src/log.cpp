/*
 * Decides which log events are wanted, prints them to standard output and hands copies to
 * in-memory captures. A filter built from directive text judges each event by level and target. A
 * single receiver is published through an atomic pointer and stays in place once installed, so
 * readers use it without a lock. Captures register themselves on construction and leave on
 * destruction, and an event may reach the receiver, several captures, or neither. Where two locks
 * are needed, the list's mutex is taken before a capture's own.
 */
#include "base/log.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/fatal.hpp"
#include "base/text.hpp"

namespace base::log {

namespace {

// Indexed by the numeric value of Level, as are kColours and the list in parse_level, so all three
// must keep the same order.
constexpr std::array<std::string_view, 5> kNames = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
constexpr std::array<std::string_view, 5> kColours = {
    "\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m", "\x1b[31m"};
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

// Reads a level name (any case) or "off" (which leaves `least` empty).
bool parse_level(std::string_view text, std::optional<Level>& least) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Cleared first, so a true result with no level means "off", while a false result means the text
  // was not a level.
  least.reset();
  if (lower == "off") return true;
  static constexpr std::array<std::string_view, 5> lowers = {"trace", "debug", "info", "warn",
                                                            "error"};
  for (std::size_t i = 0; i < lowers.size(); ++i) {
    if (lower == lowers[i]) {
      least = static_cast<Level>(i);
      return true;
    }
  }
  return false;
}

bool valid_target(std::string_view target) {
  return !target.empty() && std::none_of(target.begin(), target.end(), [](char c) {
    return c == '=' || c == ' ' || c == '\t' || c == '[' || c == ']' || c == '{' || c == '}';
  });
}

void append_fields(std::string& out, const Fields& fields) {
  for (const Field& f : fields) {
    // No space goes in front of the first field when the message is empty or ends in an opening
    // brace. "ready" with port=80 becomes "ready port=80".
    if (!out.empty() && out.back() != '{') out += ' ';
    out += f.name;
    out += '=';
    out += f.value;
  }
}

std::string timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rather than a truncating cast keeps the time of day non-negative for times before 1970,
  // and whole microseconds fit the six fraction digits.
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day ymd{day};
  const hh_mm_ss hms{micros - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

struct Receiver {
  Filter filter;
  bool colour;
  std::mutex mutex;
};

std::atomic<Receiver*> g_receiver{nullptr};

// Captures alive; the count lets enabled() skip the lock when there are none.
std::atomic<int> g_capture_count{0};
std::mutex g_captures_mutex;
// Built on first use, so a Capture with static storage in another source file can register safely
// during start-up. Callers hold g_captures_mutex.
std::vector<Capture*>& captures() {
  static std::vector<Capture*> list;
  return list;
}

void attach(Capture* capture) {
  std::lock_guard lock(g_captures_mutex);
  captures().push_back(capture);
  g_capture_count.fetch_add(1, std::memory_order_release);
}

}  // namespace

std::string_view name(Level level) { return kNames[static_cast<std::size_t>(level)]; }

Field debug_field(std::string_view name, const debug::Value& value) {
  return Field{std::string(name), debug::compact(value)};
}

std::string FilterError::text() const {
  return fmt::format("invalid log directive \"{}\"", directive);
}

// Reads a comma-separated list. A bare level or "off" gets the empty target, which is a prefix of
// every target and so sets the default. Any other bare word is a target let through from trace up.
// Empty items are skipped, and the first bad item fails the whole parse.
expected<Filter, FilterError> Filter::parse(std::string_view directives) {
  Filter filter;
  while (!directives.empty()) {
    const std::size_t comma = directives.find(',');
    std::string_view item = text::trim(directives.substr(0, comma));
    directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    std::optional<Level> least;
    if (eq == std::string_view::npos) {
      if (parse_level(item, least)) {
        filter.directives_.push_back({"", least});
      } else if (valid_target(item)) {
        filter.directives_.push_back({std::string(item), Level::trace});
      } else {
        return unexpected(FilterError{std::string(item)});
      }
      continue;
    }
    const std::string_view target = item.substr(0, eq);
    // Only the whole item was trimmed, so "net = info" is refused: its target still ends in a
    // space.
    if (!valid_target(target) || !parse_level(item.substr(eq + 1), least))
      return unexpected(FilterError{std::string(item)});
    filter.directives_.push_back({std::string(target), least});
  }
  return filter;
}

// The longest matching prefix decides alone, and on equal length the later directive wins. With
// "info,net=off", target "net.http" is silent even for errors, while "db" passes from info up. A
// target that no directive matches is disabled.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (target.starts_with(d.target) && (best == nullptr || d.target.size() >= best->target.size()))
      best = &d;
  }
  return best != nullptr && best->least.has_value() && level >= *best->least;
}

// An unset or empty variable leaves colour on, and so does a value that is not UTF-8.
bool colour_wanted(const char* no_color) {
  if (no_color == nullptr || *no_color == '\0') return true;
  return !text::is_utf8(no_color);
}

bool colour_from_environment() { return colour_wanted(std::getenv("NO_COLOR")); }

std::string format_line(const Event& event, bool colour) {
  std::string line;
  const std::string stamp = timestamp(event.time);
  // Padded before the colour codes are added, since escape bytes would otherwise count towards the
  // width of five.
  const std::string level = fmt::format("{:>5}", name(event.level));
  if (colour) {
    line += kDim;
    line += stamp;
    line += kReset;
    line += ' ';
    line += kColours[static_cast<std::size_t>(event.level)];
    line += level;
    line += kReset;
  } else {
    line += stamp;
    line += ' ';
    line += level;
  }
  line += ' ';
  if (colour) line += kDim;
  line += event.target;
  line += ':';
  if (colour) line += kReset;
  line += ' ';
  // Built apart from the line so that append_fields looks at the end of the message, not at the
  // prefix before it.
  std::string body = event.message;
  append_fields(body, event.fields);
  line += body;
  return line;
}

void install(Filter filter, bool colour) {
  auto* receiver = new Receiver{std::move(filter), colour, {}};
  Receiver* expected_none = nullptr;
  // Only the first install succeeds. A later one frees its own receiver and ends in fatal(),
  // leaving the first in use by other threads.
  if (!g_receiver.compare_exchange_strong(expected_none, receiver)) {
    delete receiver;
    fatal("setup logging");
  }
}

void install_program_receiver() {
  install(Filter::parse(PROGRAM_DIRECTIVES).value(), colour_from_environment());
}

bool enabled(Level level, std::string_view target) {
  const Receiver* receiver = g_receiver.load(std::memory_order_acquire);
  if (receiver != nullptr && receiver->filter.enabled(level, target)) return true;
  // A capture can want an event that the receiver refuses, so the captures are asked too, but the
  // lock is skipped when none exist.
  if (g_capture_count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard lock(g_captures_mutex);
  return std::any_of(captures().begin(), captures().end(),
                     [&](const Capture* c) { return c->wants(level, target); });
}

void write(Level level, std::string_view target, std::string message, Fields fields) {
  Event event{std::chrono::system_clock::now(), level, std::string(target),
              std::move(message), std::move(fields)};
  if (Receiver* receiver = g_receiver.load(std::memory_order_acquire);
      receiver != nullptr && receiver->filter.enabled(level, target)) {
    // Formatting is done before the lock is taken. The newline joins the same buffer, so a single
    // write under the mutex keeps lines from different threads whole.
    std::string line = format_line(event, receiver->colour);
    line += '\n';
    std::lock_guard lock(receiver->mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (g_capture_count.load(std::memory_order_acquire) == 0) return;
  // Held for the whole loop, so no capture can finish its destructor while an event is being
  // offered to it.
  std::lock_guard lock(g_captures_mutex);
  for (Capture* capture : captures()) {
    if (capture->wants(level, target)) capture->offer(event);
  }
}

// Registration comes in the constructor body, after the members are ready, because another thread
// may offer an event at once.
Capture::Capture() { attach(this); }

Capture::Capture(Filter filter) : filter_(std::move(filter)) { attach(this); }

Capture::~Capture() {
  std::lock_guard lock(g_captures_mutex);
  std::erase(captures(), this);
  g_capture_count.fetch_sub(1, std::memory_order_release);
}

std::vector<Event> Capture::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> Capture::lines() const {
  std::vector<std::string> out;
  // events() returns a copy, so formatting runs without holding the capture's lock.
  for (const Event& e : events()) out.push_back(format_line(e, false));
  return out;
}

bool Capture::contains(std::string_view text) const {
  const auto all = lines();
  return std::any_of(all.begin(), all.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Unlike the search over whole lines, this needs an exact target and looks in the message alone,
// so text found only in a field does not match.
bool Capture::contains(Level level, std::string_view target, std::string_view text) const {
  const auto all = events();
  return std::any_of(all.begin(), all.end(), [&](const Event& e) {
    return e.level == level && e.target == target && e.message.find(text) != std::string::npos;
  });
}

void Capture::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void Capture::offer(const Event& event) {
  std::lock_guard lock(mutex_);
  events_.push_back(event);
}

bool Capture::wants(Level level, std::string_view target) const {
  return !filter_ || filter_->enabled(level, target);
}

}  // namespace base::log
