#pragma once
// Small text rules shared by the header and body handling of the HTTP client.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace base::http {

// Header names compare without regard to ASCII case.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// `text` without leading and trailing spaces and tabs.
inline std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decodes a body as `decode_text` does while it arrives, handing out the text of whole
// lines as soon as they are in; a UTF-16 body comes out whole at the end.
enum class Charset { Utf8, Utf16Le, Utf16Be, Windows1252 };

class LineDecoder {
 public:
  explicit LineDecoder(std::string content_type);

  // Takes the next bytes of the body; the decoded text of the lines they complete, if any.
  std::string take(std::string_view bytes);
  // The decoded rest once the body has ended.
  std::string finish();

 private:
  void choose();

  std::string content_type_;
  std::string held_;                // bytes not decoded yet
  std::optional<Charset> charset_;  // once the first bytes have been seen
};

}  // namespace base::http
