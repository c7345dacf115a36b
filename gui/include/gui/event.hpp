#pragma once
// Input and window events, the cursor, mouse interactions and capture status.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "gui/geometry.hpp"

namespace gui {

namespace keyboard {

enum class Named {
  Enter, Escape, Backspace, Delete, Tab, Space, ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
  Home, End, PageUp, PageDown, Shift, Control, Alt, Super, F1, F11, Other
};

// A named key, or a character key with the text it reports.
struct Key {
  std::variant<Named, std::string> value;
  static Key named(Named n) { return {n}; }
  static Key character(std::string c) { return {std::move(c)}; }
  bool is(Named n) const { return std::holds_alternative<Named>(value) && std::get<Named>(value) == n; }
  // The character text, or empty for a named key.
  std::string_view text() const {
    return std::holds_alternative<std::string>(value) ? std::string_view(std::get<std::string>(value)) : std::string_view();
  }
  bool operator==(const Key&) const = default;
};

struct Modifiers {
  bool shift = false, ctrl = false, alt = false, logo = false;
  bool operator==(const Modifiers&) const = default;
  // Ctrl on Linux and Windows: the key for copy, paste and word moves.
  bool command() const { return ctrl; }
};

struct KeyPressed {
  Key key;
  Modifiers modifiers;
  std::optional<std::string> text;  // what the key types, if anything
  bool repeat = false;
};
struct KeyReleased {
  Key key;
  Modifiers modifiers;
};
struct ModifiersChanged {
  Modifiers modifiers;
};
using Event = std::variant<KeyPressed, KeyReleased, ModifiersChanged>;

}  // namespace keyboard

namespace mouse {

// A mouse button: one of the usual five, or another by number.
struct Button {
  enum class Kind { Left, Right, Middle, Back, Forward, Other };
  Kind kind = Kind::Left;
  std::uint16_t number = 0;  // for Other
  static constexpr Button left() { return {Kind::Left, 0}; }
  static constexpr Button right() { return {Kind::Right, 0}; }
  static constexpr Button middle() { return {Kind::Middle, 0}; }
  static constexpr Button other(std::uint16_t n) { return {Kind::Other, n}; }
  bool operator==(const Button& o) const { return kind == o.kind && (kind != Kind::Other || number == o.number); }
};

struct CursorMoved {
  Point position;
};
struct CursorEntered {};
struct CursorLeft {};
struct ButtonPressed {
  Button button;
};
struct ButtonReleased {
  Button button;
};
// Scroll amounts: lines (wheel notches) or pixels (touchpads); positive y scrolls up.
struct WheelScrolled {
  enum class Unit { Lines, Pixels };
  Unit unit = Unit::Lines;
  float x = 0, y = 0;
};
using Event = std::variant<CursorMoved, CursorEntered, CursorLeft, ButtonPressed, ButtonReleased, WheelScrolled>;

// The pointer shape a widget asks for.
enum class Interaction { None, Idle, Pointer, Grab, Grabbing, Text, Crosshair, ResizeHorizontal, ResizeVertical, NotAllowed };

}  // namespace mouse

namespace window {

// Identifies one window of the application.
struct Id {
  std::uint64_t value = 0;
  bool operator==(const Id&) const = default;
  auto operator<=>(const Id&) const = default;
};

struct Opened {
  std::optional<Point> position;
  Size size;
};
struct Closed {};
struct Moved {
  Point position;
};
struct Resized {
  Size size;
};
struct CloseRequested {};
struct Focused {};
struct Unfocused {};
struct RedrawRequested {
  std::chrono::steady_clock::time_point now;
};
using Event = std::variant<Opened, Closed, Moved, Resized, CloseRequested, Focused, Unfocused, RedrawRequested>;

}  // namespace window

namespace input_method {
// Text the input method committed.
struct Commit {
  std::string text;
};
using Event = std::variant<Commit>;
}  // namespace input_method

using Event = std::variant<keyboard::Event, mouse::Event, window::Event, input_method::Event>;

// Whether a widget captured an event.
enum class Status { Ignored, Captured };

template <class T, class V>
inline constexpr bool is_alternative = false;
template <class T, class... A>
inline constexpr bool is_alternative<T, std::variant<A...>> = (std::is_same_v<T, A> || ...);

// The event as one concrete kind, or null.
template <class T>
const T* event_as(const Event& e) {
  using Group = std::conditional_t<
      is_alternative<T, keyboard::Event>, keyboard::Event,
      std::conditional_t<is_alternative<T, mouse::Event>, mouse::Event,
                         std::conditional_t<is_alternative<T, window::Event>, window::Event, input_method::Event>>>;
  auto* g = std::get_if<Group>(&e);
  return g ? std::get_if<T>(g) : nullptr;
}

// The pointer position, or unavailable (outside the window, or hidden by a layer above).
class Cursor {
 public:
  Cursor() = default;
  static Cursor at(Point p) { Cursor c; c.position_ = p; return c; }
  static Cursor unavailable() { return {}; }
  std::optional<Point> position() const { return position_; }
  bool is_over(const Rectangle& r) const { return position_ && r.contains(*position_); }

 private:
  std::optional<Point> position_;
};

}  // namespace gui
