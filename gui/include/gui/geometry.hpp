/*
 * Plain value types for layout and drawing, passed by copy and compared field by field with exact
 * float equality. Positions and displacements are separate types: adding a Vector moves a Point or
 * a Rectangle, and two Points cannot be added. Rectangle operations return new values and leave
 * their operands unchanged.
 */
#pragma once
// Points, sizes, rectangles, padding and colours in logical pixels.

#include <algorithm>

namespace gui {

struct Vector {
  float x = 0, y = 0;
  bool operator==(const Vector&) const = default;
  Vector operator+(Vector o) const { return {x + o.x, y + o.y}; }
};

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(Vector v) const { return {x + v.x, y + v.y}; }
};

struct Size {
  float width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rectangle {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rectangle&) const = default;

  static Rectangle of(Point p, Size s) { return {p.x, p.y, s.width, s.height}; }
  Point position() const { return {x, y}; }
  Size size() const { return {width, height}; }
  Point center() const { return {x + width / 2, y + height / 2}; }
  // Half-open: left <= x < right, top <= y < bottom.
  bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  Rectangle operator+(Vector v) const { return {x + v.x, y + v.y, width, height}; }
  // Disjoint inputs give zero width or height, not a negative one: spans 0..10 and 15..20 give l =
  // 15, r = 10, width 0. The corner may then lie outside both, so test the size before using it.
  Rectangle intersection(const Rectangle& o) const {
    const float l = std::max(x, o.x), t = std::max(y, o.y);
    const float r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
    return {l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
  }
  // Strict comparisons: rectangles that only share an edge do not intersect.
  bool intersects(const Rectangle& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
  // Insets larger than the rectangle stop at size zero, but the corner still moves by the full
  // left and top.
  Rectangle shrink(float top, float right, float bottom, float left) const {
    return {x + left, y + top, std::max(0.0f, width - left - right), std::max(0.0f, height - top - bottom)};
  }
};

struct Padding {
  float top = 0, right = 0, bottom = 0, left = 0;
  constexpr Padding() = default;
  // Not explicit, so a bare number converts to equal padding on all sides.
  constexpr Padding(float all) : top(all), right(all), bottom(all), left(all) {}
  constexpr Padding(float vertical, float horizontal)
      : top(vertical), right(horizontal), bottom(vertical), left(horizontal) {}
  constexpr Padding(float t, float r, float b, float l) : top(t), right(r), bottom(b), left(l) {}
  bool operator==(const Padding&) const = default;
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
};

// RGBA with float channels in 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
  static constexpr Color rgb8(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1}; }
  Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  // Multiplies the present alpha, so fades compound: 0.5 scaled by 0.5 gives 0.25, where
  // with_alpha would replace it.
  Color scale_alpha(float f) const { return {r, g, b, a * f}; }
};

inline constexpr Color transparent{0, 0, 0, 0};
inline constexpr Color black{0, 0, 0, 1};
inline constexpr Color white{1, 1, 1, 1};

}  // namespace gui
