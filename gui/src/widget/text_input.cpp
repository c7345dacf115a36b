/*
 * Edits the UTF-8 value of a one-line text field. State holds a caret and an optional anchor as
 * byte offsets, and both must stay at the start of a character, which is why movement goes through
 * the character and word helpers. apply_key turns a key press into changes of value and state and
 * says whether the text changed, the caret moved or nothing happened. shown, to_shown and
 * from_shown convert between the value and what is displayed, one bullet per character when
 * masked.
 */
#include "gui/widget/text_input.hpp"

namespace gui::text_input {

namespace {

constexpr std::string_view bullet = "\xE2\x80\xA2";

// Bytes of the form 10xxxxxx continue a UTF-8 character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back one byte, then over continuation bytes: in "aé", from 3 to the second byte of é at 2,
// then to 1.
std::size_t previous_char(std::string_view s, std::size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && continuation(s[at])) --at;
  return at;
}

std::size_t next_char(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  ++at;
  while (at < s.size() && continuation(s[at])) ++at;
  return at;
}

bool is_word(char c) { return c != ' ' && c != '\t'; }

// Skips blanks first, then the word, so from the end of "ab cd " it lands at 3.
std::size_t previous_word(std::string_view s, std::size_t at) {
  while (at > 0 && !is_word(s[at - 1])) at = previous_char(s, at);
  while (at > 0 && is_word(s[at - 1])) at = previous_char(s, at);
  return at;
}

std::size_t next_word(std::string_view s, std::size_t at) {
  while (at < s.size() && !is_word(s[at])) at = next_char(s, at);
  while (at < s.size() && is_word(s[at])) at = next_char(s, at);
  return at;
}

std::size_t char_count(std::string_view s, std::size_t upto) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < upto && i < s.size(); ++i) n += !continuation(s[i]);
  return n;
}

bool erase_selection(std::string& value, State& state) {
  // Read before the reset, since the selection depends on the anchor.
  auto sel = state.selection();
  state.anchor.reset();
  if (!sel) return false;
  value.erase(sel->first, sel->second - sel->first);
  state.caret = sel->first;
  return true;
}

// Moves the caret; with shift the selection grows from where it was.
void move(State& state, std::size_t to, bool select) {
  if (select) {
    if (!state.anchor) state.anchor = state.caret;
  } else {
    state.anchor.reset();
  }
  state.caret = to;
}

}  // namespace

std::string shown(std::string_view value, bool masked) {
  if (!masked) return std::string(value);
  std::string out;
  for (std::size_t i = 0, n = char_count(value, value.size()); i < n; ++i) out += bullet;
  return out;
}

// Counts characters, each three bytes long as a bullet: offset 2 in "éa" is after one character,
// so it becomes 3.
std::size_t to_shown(std::string_view value, std::size_t offset, bool masked) {
  return masked ? char_count(value, offset) * bullet.size() : offset;
}

std::size_t from_shown(std::string_view value, std::size_t shown_offset, bool masked) {
  if (!masked) return std::min(shown_offset, value.size());
  // An offset inside a bullet rounds down to its start: 7 gives 2 characters, which in "éa" end at
  // 3.
  std::size_t chars = shown_offset / bullet.size(), at = 0;
  while (chars-- > 0 && at < value.size()) at = next_char(value, at);
  return at;
}

void insert(std::string& value, State& state, std::string_view text) {
  // Replaces the selection, and must run first because it moves the caret that the insertion uses.
  erase_selection(value, state);
  // A single-line field keeps no line breaks.
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r') clean += c;
  value.insert(state.caret, clean);
  state.caret += clean.size();
}

Edit apply_key(std::string& value, State& state, const keyboard::KeyPressed& key, bool masked, Clipboard& clipboard) {
  using keyboard::Named;
  const bool shift = key.modifiers.shift;
  const bool command = key.modifiers.command();
  const std::string_view ch = key.key.text();
  if (command && (ch == "a" || ch == "A")) {
    state.anchor = 0;
    state.caret = value.size();
    return Edit::Moved;
  }
  if (command && (ch == "c" || ch == "C" || ch == "x" || ch == "X")) {
    auto sel = state.selection();
    // Copy and cut leave a masked value alone.
    if (!sel || masked) return Edit::None;
    clipboard.write(value.substr(sel->first, sel->second - sel->first));
    if (ch == "x" || ch == "X") {
      erase_selection(value, state);
      return Edit::Changed;
    }
    return Edit::None;
  }
  if (command && (ch == "v" || ch == "V")) {
    auto text = clipboard.read();
    if (!text || text->empty()) return Edit::None;
    insert(value, state, *text);
    return Edit::Changed;
  }
  if (key.key.is(Named::Backspace)) {
    // A selection is deleted as a whole; only without one does the key take a character or word.
    if (erase_selection(value, state)) return Edit::Changed;
    if (state.caret == 0) return Edit::None;
    const std::size_t from = command ? previous_word(value, state.caret) : previous_char(value, state.caret);
    value.erase(from, state.caret - from);
    state.caret = from;
    return Edit::Changed;
  }
  if (key.key.is(Named::Delete)) {
    if (erase_selection(value, state)) return Edit::Changed;
    if (state.caret >= value.size()) return Edit::None;
    const std::size_t to = command ? next_word(value, state.caret) : next_char(value, state.caret);
    value.erase(state.caret, to - state.caret);
    return Edit::Changed;
  }
  if (key.key.is(Named::ArrowLeft)) {
    // Without shift, an arrow collapses the selection to the edge on its side instead of moving
    // on.
    if (!shift && state.selection()) {
      move(state, state.selection()->first, false);
    } else {
      move(state, command ? previous_word(value, state.caret) : previous_char(value, state.caret), shift);
    }
    return Edit::Moved;
  }
  if (key.key.is(Named::ArrowRight)) {
    if (!shift && state.selection()) {
      move(state, state.selection()->second, false);
    } else {
      move(state, command ? next_word(value, state.caret) : next_char(value, state.caret), shift);
    }
    return Edit::Moved;
  }
  if (key.key.is(Named::Home)) {
    move(state, 0, shift);
    return Edit::Moved;
  }
  if (key.key.is(Named::End)) {
    move(state, value.size(), shift);
    return Edit::Moved;
  }
  // Chords not handled above must not type their letter.
  if (command || key.modifiers.alt) return Edit::None;
  // Control characters and DEL are not text. The cast matters where char is signed: the first byte
  // of é would be negative and fail the test.
  if (key.text && !key.text->empty() && static_cast<unsigned char>((*key.text)[0]) >= 0x20 && (*key.text)[0] != 0x7F) {
    insert(value, state, *key.text);
    return Edit::Changed;
  }
  return Edit::None;
}

}  // namespace gui::text_input
