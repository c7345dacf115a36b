/*
 * Finds where JSON text goes wrong and expresses it as a line and column. Scanner reads the text
 * strictly from left to right and stops at the first fault, which `at` turns into a position;
 * diagnose runs it over a whole document. The second half works on text already known to be valid:
 * locate follows a path of child indices to a value by skipping its earlier siblings, and place
 * reports the end of that value or of its key. too_deep joins the two by starting a Scanner at the
 * located value with the depth of its surroundings.
 */
#include "json_scan.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace base::json::scan {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A fault: its message and the offset just after the offending byte.
struct Fault {
  // Points at a string literal in each use here, so a Fault can be copied and returned without
  // owning anything.
  const char* message;
  std::size_t end;
};

// `i_` only moves forward. A reading method returns nothing on success, with `i_` just after what
// it read, and a Fault otherwise, which its callers pass straight up.
class Scanner {
 public:
  // Scans from offset `start`, at a value that `outer` containers enclose.
  Scanner(std::string_view s, std::size_t max_level, std::size_t start = 0, std::size_t outer = 0)
      : s_(s), max_level_(max_level), outer_(outer), i_(start) {}

  // `value` expects a value to start at `i_`; `after_value` means one has just ended, so a comma,
  // a closing bracket or the end of the outermost value comes next.
  enum class State { value, after_value };

  // Reads a whole document: one value with blanks around it and nothing else.
  std::optional<Fault> run() {
    skip_space();
    if (auto f = value()) return f;
    skip_space();
    if (i_ < s_.size()) return fault("trailing characters");
    return std::nullopt;
  }

  // Reads one value with everything inside it. Open brackets are kept in `stack` instead of in
  // recursive calls, so deep input does not use up the call stack. Blanks before the value must
  // already be skipped.
  std::optional<Fault> value() {
    std::vector<char> stack;
    State state = State::value;
    while (true) {
      if (state == State::value) {
        if (i_ == s_.size()) return eof("EOF while parsing a value");
        char c = s_[i_];
        // Checked before the bracket is pushed. With a limit of 2 and no outer containers, "[[["
        // fails at the third bracket, as 0 + 2 + 1 exceeds 2.
        if ((c == '[' || c == '{') && outer_ + stack.size() + 1 > max_level_)
          return fault("recursion limit exceeded");
        if (c == '[') {
          stack.push_back('[');
          ++i_;
          skip_space();
          if (i_ == s_.size()) return eof("EOF while parsing a list");
          // An empty list closes here, because in the `value` state a closing bracket would be
          // refused. Otherwise the state stays `value` for the first item.
          if (s_[i_] == ']') {
            stack.pop_back();
            ++i_;
            state = State::after_value;
          }
          continue;
        }
        if (c == '{') {
          stack.push_back('{');
          ++i_;
          skip_space();
          if (i_ == s_.size()) return eof("EOF while parsing an object");
          if (s_[i_] == '}') {
            stack.pop_back();
            ++i_;
            state = State::after_value;
            continue;
          }
          // Leaves `i_` at the member's value with the state still `value`, so the next round
          // reads it.
          if (auto f = key()) return f;
          continue;
        }
        if (auto f = scalar()) return f;
        state = State::after_value;
        continue;
      }
      // The outermost value is complete. Returning before blanks are skipped leaves `i_` directly
      // after it.
      if (stack.empty()) return std::nullopt;
      skip_space();
      bool list = stack.back() == '[';
      if (i_ == s_.size()) return eof(list ? "EOF while parsing a list" : "EOF while parsing an object");
      char c = s_[i_];
      // The state stays `after_value`, since a closed container is itself a value that has just
      // ended in the one around it.
      if (c == (list ? ']' : '}')) {
        stack.pop_back();
        ++i_;
        continue;
      }
      // A closing bracket of the wrong kind also ends up here: "[1}" reports that a comma or `]`
      // was expected.
      if (c != ',') return fault(list ? "expected `,` or `]`" : "expected `,` or `}`");
      ++i_;
      skip_space();
      if (i_ == s_.size()) return eof("EOF while parsing a value");
      if (s_[i_] == ']' || s_[i_] == '}') return fault("trailing comma");
      state = State::value;
      if (!list) {
        if (auto f = key()) return f;
      }
    }
  }

 private:
  // At a member's key: the key, the colon and the space before the value.
  std::optional<Fault> key() {
    // Both callers have checked that `i_` is inside the text.
    if (s_[i_] != '"') return fault("key must be a string");
    if (auto f = string()) return f;
    skip_space();
    if (i_ == s_.size()) return eof("EOF while parsing an object");
    if (s_[i_] != ':') return fault("expected `:`");
    ++i_;
    skip_space();
    return std::nullopt;
  }

  std::optional<Fault> scalar() {
    char c = s_[i_];
    if (c == '"') return string();
    if (c == '-' || is_digit(c)) return number();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return fault("expected value");
  }

  // The fault lies at the first differing letter, so "trux" fails at column 4. Letters after a
  // full match, as in "truex", are left for the caller to refuse.
  std::optional<Fault> literal(std::string_view word) {
    for (char w : word) {
      if (i_ == s_.size()) return eof("EOF while parsing a value");
      if (s_[i_] != w) return fault("expected ident");
      ++i_;
    }
    return std::nullopt;
  }

  std::optional<Fault> string() {
    ++i_;  // the opening quote
    while (true) {
      if (i_ == s_.size()) return eof("EOF while parsing a string");
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return std::nullopt;
      }
      if (c < 0x20) return fault("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        if (auto f = escape()) return f;
        continue;
      }
      if (c >= 0x80) {
        // The lead byte gives the length of the character. Validating one character at a time puts
        // the fault at its lead byte. A stray continuation byte gets length 1 and a character cut
        // off by the end is shortened; both then fail validation.
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        len = std::min(len, s_.size() - i_);
        if (!simdjson::validate_utf8(s_.data() + i_, len)) return fault("invalid unicode code point");
        i_ += len;
        continue;
      }
      ++i_;
    }
  }

  std::optional<Fault> escape() {
    ++i_;  // the backslash
    if (i_ == s_.size()) return eof("EOF while parsing a string");
    char c = s_[i_];
    if (c != 'u') {
      if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos)
        return fault("invalid escape");
      ++i_;
      return std::nullopt;
    }
    unsigned unit = 0;
    if (auto f = hex4(unit)) return f;
    // hex4 has already moved past the digits, so `before` is used to put the fault at the last of
    // them.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return before("lone leading surrogate in hex escape");
    if (unit < 0xD800 || unit > 0xDBFF) return std::nullopt;
    if (i_ == s_.size()) return eof("EOF while parsing a string");
    if (s_[i_] != '\\') return fault("lone leading surrogate in hex escape");
    ++i_;
    if (i_ == s_.size()) return eof("EOF while parsing a string");
    if (s_[i_] != 'u') return fault("lone leading surrogate in hex escape");
    unsigned trail = 0;
    if (auto f = hex4(trail)) return f;
    if (trail < 0xDC00 || trail > 0xDFFF) return before("lone leading surrogate in hex escape");
    return std::nullopt;
  }

  // At the `u` of an escape: reads its four hex digits.
  std::optional<Fault> hex4(unsigned& unit) {
    ++i_;
    for (int k = 0; k < 4; ++k) {
      if (i_ == s_.size()) return eof("EOF while parsing a string");
      char c = s_[i_];
      if (!is_hex(c)) return fault("invalid escape");
      // Setting bit 0x20 turns an upper-case letter into its lower-case form, so both "A" and "a"
      // give 10. The caller must pass `unit` as zero.
      unit = unit * 16 + static_cast<unsigned>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++i_;
    }
    return std::nullopt;
  }

  // Checks the grammar first and the range afterwards, on the complete token.
  std::optional<Fault> number() {
    std::size_t start = i_;
    bool integer = true;
    if (s_[i_] == '-') ++i_;
    if (i_ == s_.size()) return eof("invalid number");
    if (s_[i_] == '0') {
      ++i_;
      // A leading zero may not be followed by another digit: "01" fails at the 1.
      if (i_ < s_.size() && is_digit(s_[i_])) return fault("invalid number");
    } else if (is_digit(s_[i_])) {
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    } else {
      return fault("invalid number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      integer = false;
      ++i_;
      if (auto f = digits()) return f;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integer = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (auto f = digits()) return f;
    }
    std::string_view token = s_.substr(start, i_ - start);
    // Integers must fit 64 bits, while numbers with a fraction or exponent need only not overflow
    // a double.
    if (integer ? !fits_integer(token) : overflows(token)) return before("number out of range");
    return std::nullopt;
  }

  // At least one digit is required, so "1." and "1e+" are refused.
  std::optional<Fault> digits() {
    if (i_ == s_.size()) return eof("invalid number");
    if (!is_digit(s_[i_])) return fault("invalid number");
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    return std::nullopt;
  }

  static bool fits_integer(std::string_view t) {
    const char* end = t.data() + t.size();
    // Negative integers must fit int64 and the others uint64: 18446744073709551615 passes and one
    // more does not. The split is needed because from_chars accepts no minus sign for an unsigned
    // type.
    if (t.front() == '-') {
      std::int64_t v = 0;
      return std::from_chars(t.data(), end, v).ec == std::errc{};
    }
    std::uint64_t v = 0;
    return std::from_chars(t.data(), end, v).ec == std::errc{};
  }

  // Whether a number with a fraction or an exponent is too large for a double (too
  // small ones read as zero).
  static bool overflows(std::string_view t) {
    double v = 0;
    // from_chars reports the same error for too large and too small, so the decimal magnitude
    // below has to tell them apart.
    if (std::from_chars(t.data(), t.data() + t.size(), v).ec != std::errc::result_out_of_range)
      return false;
    // Decimal magnitude: digits before the point (or minus the zeros after it) plus the exponent.
    std::size_t k = t.front() == '-' ? 1 : 0;
    std::int64_t magnitude = 0;
    while (k < t.size() && t[k] == '0') ++k;
    while (k < t.size() && is_digit(t[k])) ++k, ++magnitude;
    // Zeros after the point count only when the integer part has no digit other than leading
    // zeros. "12.5" has magnitude 2 and "0.001" has -2.
    if (magnitude == 0 && k < t.size() && t[k] == '.') {
      ++k;
      while (k < t.size() && t[k] == '0') ++k, --magnitude;
    }
    auto e = t.find_first_of("eE");
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = t.substr(e + 1);
      bool negative = !digits.empty() && digits.front() == '-';
      // The sign is taken off first, since from_chars does not accept a plus.
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
      // Held to half the range so that adding the magnitude cannot overflow.
      constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 2;
      // An exponent too long for 64 bits counts as the limit, which keeps its direction once the
      // sign is applied.
      if (r.ec != std::errc{} || exponent > limit) exponent = limit;
      if (negative) exponent = -exponent;
    }
    // The sum is far from zero for anything outside a double's range, so its sign is enough: 1e400
    // gives 1 + 400, too large, and 0.001e-400 gives -2 - 400, too small.
    return magnitude + exponent > 0;
  }

  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }
  // Three ways to place a fault: `fault` includes the byte at `i_`, `before` ends with the last
  // byte read, and `eof` points at the end of the text.
  Fault fault(const char* message) const { return {message, i_ + 1}; }
  Fault before(const char* message) const { return {message, i_}; }
  Fault eof(const char* message) const { return {message, s_.size()}; }

  std::string_view s_;
  std::size_t max_level_;
  // Containers around the starting point; they count towards `max_level_` although `stack` does
  // not hold them.
  std::size_t outer_;
  std::size_t i_;
};

// Offsets in text known to be valid.
std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

std::size_t skip_string(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
  return std::min(i + 1, s.size());
}

// The offset just after the value at `i`; containers are skipped by counting brackets.
std::size_t skip_value(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  if (s[i] == '"') return skip_string(s, i);
  if (s[i] == '[' || s[i] == '{') {
    std::size_t depth = 0;
    while (i < s.size()) {
      char c = s[i];
      // Strings are skipped whole, so brackets inside them are not counted.
      if (c == '"') {
        i = skip_string(s, i);
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      // One counter serves both kinds of bracket, because valid text pairs them correctly.
      if ((c == ']' || c == '}') && --depth == 0) return i + 1;
      ++i;
    }
    return s.size();
  }
  while (i < s.size() && !is_space(s[i]) && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;
  return i;
}

// Where the value that `path` leads to starts, or for key_end, where the key of the member
// the last step names ends.
struct Located {
  std::size_t offset;
  bool key_end;
};

// Each entry of `path` is the index of a child within its container. In {"a":1,"b":[5,6]} the path
// 1, 1 passes over member "a", enters the list and returns offset 14, where the 6 stands.
Located locate(std::string_view text, std::span<const std::size_t> path, Spot spot) {
  std::size_t i = skip_space(text, 0);
  for (std::size_t step = 0; step < path.size(); ++step) {
    // Read before `i` moves into the container, as it decides whether children have keys to skip.
    bool object = i < text.size() && text[i] == '{';
    i = skip_space(text, i + 1);
    for (std::size_t k = 0; k < path[step]; ++k) {
      if (object) i = skip_space(text, skip_space(text, skip_string(text, i)) + 1);
      i = skip_space(text, skip_value(text, i));
      i = skip_space(text, i + 1);  // the comma
    }
    if (object) {
      std::size_t key_end = skip_string(text, i);
      // Only the last step may stop at its key; earlier ones must go on to the value to descend
      // into it. If the last container is a list there is no key, and the value's start is
      // returned.
      if (spot == Spot::key_end && step + 1 == path.size()) return {key_end, true};
      i = skip_space(text, skip_space(text, key_end) + 1);
    }
  }
  return {i, false};
}

}  // namespace

Error at(std::string_view text, std::string message, std::size_t end) {
  end = std::min(end, text.size());
  std::string_view before = text.substr(0, end);
  auto line_start = before.rfind('\n');
  Error e;
  e.message = std::move(message);
  e.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  e.column = line_start == std::string_view::npos ? end : end - line_start - 1;
  return e;
}

Error diagnose(std::string_view text, std::size_t max_level) {
  auto f = Scanner(text, max_level).run();
  // An empty message tells the caller that the scan found no fault.
  if (!f) return {};
  return at(text, f->message, f->end);
}

Error place(std::string_view text, std::string message, std::span<const std::size_t> path,
            Spot spot) {
  auto [i, key_end] = locate(text, path, spot);
  // A key's end is already the wanted offset; a value's start still has to be moved past the
  // value.
  return at(text, std::move(message), key_end ? i : skip_value(text, i));
}

Error too_deep(std::string_view text, std::span<const std::size_t> path) {
  // Calls value() and not run(), since the text after this value belongs to the containers around
  // it and would count as trailing characters. Each path step is one enclosing container, hence
  // path.size() as the outer depth.
  auto f = Scanner(text, max_level, locate(text, path, Spot::value_end).offset, path.size()).value();
  return at(text, f ? f->message : "recursion limit exceeded", f ? f->end : text.size());
}

}  // namespace base::json::scan
