/*
 * Turns body bytes into UTF-8 text and words HTTP statuses for messages. A whole body passes
 * through decode_text: a byte-order mark or else the Content-Type value picks the charset, the
 * mark is cut off, and one decoder per charset does the rest. LineDecoder does the same for a body
 * that comes in pieces: it holds bytes until the charset can be chosen, lets out text up to the
 * last line feed, and gives the remainder in finish, which must therefore be called after the last
 * piece. Malformed UTF-8 and UTF-16 input never fails; it becomes U+FFFD.
 */
#include <simdjson.h>

#include <cctype>
#include <string>

#include "base/heap.hpp"
#include "base/http.hpp"
#include "base/text.hpp"
#include "http/header_text.hpp"

namespace base::http {

namespace {

// Appends one code point in one to four bytes. U+20AC, for example, takes the third branch and
// gives E2 82 AC. Surrogates are not checked here, so callers must have paired or replaced them.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t REPLACEMENT = 0xFFFD;

// UTF-8 with each maximal ill-formed subpart replaced by one U+FFFD (the WHATWG decoder's
// behaviour). Well-formed input is copied in runs.
std::string decode_utf8(std::string_view in) {
  if (simdjson::validate_utf8(in.data(), in.size())) return std::string(in);
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  // Start of the bytes not yet copied to `out`. Well-formed text only moves `i`; the copy happens
  // when a fault or the end is reached.
  std::size_t run = 0;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(in[at]); };
  while (i < in.size()) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need = 0;
    // The range allowed for the next continuation byte. Only the first one after certain leads is
    // narrowed: E0 and F0 to refuse overlong forms, ED to refuse surrogates, F4 to stay at or
    // below U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    std::size_t j = i + 1;
    // A `need` of zero means that `b` cannot lead a sequence, being a stray continuation byte, C0,
    // C1 or above F4.
    bool good = need > 0;
    for (std::size_t k = 0; good && k < need; ++k, ++j) {
      if (j >= in.size() || byte(j) < lo || byte(j) > hi) good = false;
      lo = 0x80;
      hi = 0xBF;
      // Leaves before `j` moves on, so `j` stays at the byte that did not fit.
      if (!good) break;
    }
    if (good) {
      i = j;
      continue;
    }
    out.append(in.substr(run, i - run));
    append_utf8(out, REPLACEMENT);
    // The byte that did not fit is read again as a possible start. In E2 82 41 the first two bytes
    // give one U+FFFD and 41 then passes as "A". A byte that cannot lead is stepped over alone, or
    // the loop would not advance.
    i = need == 0 ? i + 1 : j;
    run = i;
  }
  out.append(in.substr(run));
  return out;
}

// Reads two bytes at a time in the given order and joins surrogate pairs; a surrogate without its
// partner becomes U+FFFD.
std::string decode_utf16(std::string_view in, bool little) {
  std::string out;
  out.reserve(in.size());
  auto unit = [&](std::size_t at) -> char16_t {
    auto a = static_cast<unsigned char>(in[at]);
    auto b = static_cast<unsigned char>(in[at + 1]);
    return static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
  };
  std::size_t i = 0;
  while (i + 1 < in.size()) {
    char16_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < in.size()) {
        char16_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
          // U+1F600.
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      // Only the high half is replaced. The unit after it has not been consumed and is read by the
      // next round as a character of its own.
      append_utf8(out, REPLACEMENT);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, REPLACEMENT);
    } else {
      append_utf8(out, u);
    }
  }
  if (i < in.size()) append_utf8(out, REPLACEMENT);  // a lone last byte
  return out;
}

// windows-1252, which the labels of ISO-8859-1 and US-ASCII also name on the web.
std::string decode_windows_1252(std::string_view in) {
  static constexpr char16_t HIGH[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    auto b = static_cast<unsigned char>(c);
    // Only bytes 0x80 to 0x9F go through the table, so 0x80 becomes U+20AC; the others equal their
    // code point, as 0xE9 is U+00E9.
    append_utf8(out, b >= 0x80 && b < 0xA0 ? HIGH[b - 0x80] : b);
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes from 0x80 up would be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The charset parameter of a Content-Type value; UTF-8 when missing or unknown.
Charset charset_of(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    std::size_t end = rest.find(';');
    std::string_view parameter = trim_blanks(rest.substr(0, end));
    // `end` counts from just after the current semicolon, hence the added one. In "a/b; x=1;
    // charset=latin1" the search goes from 3 to 3 + 1 + 4 = 8, the second semicolon. It is updated
    // before the `continue` below, which would otherwise loop forever.
    at = end == std::string_view::npos ? end : at + 1 + end;
    std::size_t eq = parameter.find('=');
    if (eq == std::string_view::npos || lower(trim_blanks(parameter.substr(0, eq))) != "charset")
      continue;
    std::string_view value = trim_blanks(parameter.substr(eq + 1));
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    std::string name = lower(value);
    // Plain "utf-16" names no byte order and is read as little-endian; a big-endian mark still
    // wins, since decoding_of looks at marks first.
    if (name == "utf-16le" || name == "utf-16") return Charset::Utf16Le;
    if (name == "utf-16be") return Charset::Utf16Be;
    if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii" ||
        name == "windows-1252" || name == "cp1252")
      return Charset::Windows1252;
    // The first charset parameter decides even when its name is unknown; later ones are not looked
    // at.
    return Charset::Utf8;
  }
  return Charset::Utf8;
}

// The charset of a body that starts with `bytes`, and the length of its byte-order mark.
struct Decoding {
  Charset charset = Charset::Utf8;
  // Bytes to drop from the front before decoding; zero when there is no mark.
  std::size_t mark = 0;
};

// A mark in the bytes outranks what the header says; the Content-Type is consulted only when none
// is found.
Decoding decoding_of(std::string_view bytes, std::string_view content_type) {
  if (const auto rest = base::text::skip_utf8_mark(bytes); rest.size() < bytes.size())
    return {Charset::Utf8, bytes.size() - rest.size()};
  if (bytes.starts_with("\xFF\xFE")) return {Charset::Utf16Le, 2};
  if (bytes.starts_with("\xFE\xFF")) return {Charset::Utf16Be, 2};
  return {charset_of(content_type), 0};
}

std::string decode(std::string_view bytes, Charset charset) {
  switch (charset) {
    case Charset::Utf16Le: return decode_utf16(bytes, true);
    case Charset::Utf16Be: return decode_utf16(bytes, false);
    case Charset::Windows1252: return decode_windows_1252(bytes);
    case Charset::Utf8: break;
  }
  return decode_utf8(bytes);
}

}  // namespace

std::string decode_text(std::string_view bytes, std::string_view content_type) {
  const Decoding decoding = decoding_of(bytes, content_type);
  return decode(bytes.substr(decoding.mark), decoding.charset);
}

// The header value is kept because the charset is chosen only later, when the first bytes are
// there to be checked for a mark.
LineDecoder::LineDecoder(std::string content_type) : content_type_(std::move(content_type)) {}

// Settles the charset for the rest of the body and removes the mark from `held_`, so that it does
// not show up in the text.
void LineDecoder::choose() {
  const Decoding decoding = decoding_of(held_, content_type_);
  charset_ = decoding.charset;
  held_.erase(0, decoding.mark);
}

// Adds a piece and returns the text of the lines it completes, or an empty string when there is
// nothing to give yet.
std::string LineDecoder::take(std::string_view bytes) {
  heap::make_room(held_, bytes.size());
  // What is held ends in no line feed, so only the new bytes are searched for one: searching
  // the whole of a long line at every piece would take time in its square.
  std::size_t from = held_.size();
  held_ += bytes;
  if (!charset_) {
    // The longest mark, that of UTF-8, has three bytes; with fewer a mark could be mistaken for
    // text.
    if (held_.size() < 3) return {};
    choose();
    // Bytes held while the charset was open were never searched, and removing a mark shifts
    // offsets. With "a\n" and then "b", a search from offset 2 would miss the line feed.
    from = 0;
  }
  // A line feed is never part of a UTF-8 or windows-1252 sequence, so text cut after one
  // decodes alone as it would in the whole; UTF-16 units may hold that byte anywhere.
  const Charset charset = *charset_;
  // UTF-16 text therefore stays in `held_` whole until finish.
  if (charset == Charset::Utf16Le || charset == Charset::Utf16Be) return {};
  const std::size_t last = std::string_view(held_).substr(from).rfind('\n');
  if (last == std::string::npos) return {};
  const std::size_t end = from + last;
  const std::string_view lines = std::string_view(held_).substr(0, end + 1);
  if (charset == Charset::Utf8 && simdjson::validate_utf8(lines.data(), lines.size())) {
    // Well-formed text goes out as it came, without a copy.
    std::string text = std::move(held_);
    // The tail must be copied out before `text` is cut. From "ab\ncd" the caller gets "ab\n" and
    // `held_` keeps "cd".
    held_.assign(text, end + 1);
    text.resize(end + 1);
    return text;
  }
  std::string text = decode(lines, charset);
  held_.erase(0, end + 1);
  return text;
}

// Decodes what is left, a last line without a line feed or all of a UTF-16 body. A body shorter
// than three bytes has its charset chosen only here. A sequence cut off at the end becomes U+FFFD,
// as no more bytes will follow.
std::string LineDecoder::finish() {
  if (!charset_) choose();
  std::string text = decode(held_, *charset_);
  held_.clear();
  return text;
}

// The result views a string literal, so it stays valid for good. A code that is not listed gives
// an empty view, which status_text tests for.
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

// Gives "404 Not Found" for 404, and "599 <unknown status code>" for a code without a phrase.
std::string status_text(std::uint16_t status) {
  std::string_view phrase = reason_phrase(status);
  return std::to_string(status) + " " +
         std::string(phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

// Statuses from 500 up are worded as server errors and all lower ones as client errors, so 404
// reads "HTTP status client error (404 Not Found) for url (...)".
Error status_error(std::string_view url, std::uint16_t status) {
  std::string_view family = status >= 500 ? "server" : "client";
  return Error{Error::Kind::Status, "HTTP status " + std::string(family) + " error (" +
                                        status_text(status) + ") for url (" + std::string(url) + ")"};
}

}  // namespace base::http
