#!/usr/bin/env python3
"""Draws the program's own artwork as PNG files: the welcome picture (711 x 244, the
mark and the wordmark "corvane" in light colours on transparency) and the window icon
(950 x 950, the mark on a dark rounded square).

Everything is drawn from strokes and discs with signed distances, so the output is the
same on every run. Usage: make_artwork.py WELCOME.png ICON.png
"""

import math
import struct
import sys
import zlib

WHITE = (1.0, 1.0, 1.0)
LIGHT = (0.82, 0.82, 0.82)
RED = (0.882, 0.024, 0.0)
PANEL = (0.118, 0.118, 0.118)


class Canvas:
    """Premultiplied RGBA floats; shapes are painted over what is there."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, shape, colour):
        """Fills a shape (its bounding box and signed distance) with a colour."""
        x0, y0, x1, y1 = shape.bounds()
        x0 = max(0, int(math.floor(x0)) - 1)
        y0 = max(0, int(math.floor(y0)) - 1)
        x1 = min(self.width, int(math.ceil(x1)) + 1)
        y1 = min(self.height, int(math.ceil(y1)) + 1)
        r, g, b = colour
        for y in range(y0, y1):
            py = y + 0.5
            row = y * self.width
            for x in range(x0, x1):
                d = shape.distance(x + 0.5, py)
                if d >= 0.5:
                    continue
                a = 1.0 if d <= -0.5 else 0.5 - d
                p = self.px[row + x]
                k = 1.0 - a
                p[0] = r * a + p[0] * k
                p[1] = g * a + p[1] * k
                p[2] = b * a + p[2] * k
                p[3] = a + p[3] * k

    def png(self):
        """The canvas as an 8-bit RGBA PNG (straight alpha), not interlaced."""
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)  # no filter
            for p in self.px[y * self.width:(y + 1) * self.width]:
                a = p[3]
                if a <= 0.0:
                    raw += b"\0\0\0\0"
                    continue
                raw += bytes(min(255, int(round(c / a * 255))) for c in p[:3])
                raw.append(min(255, int(round(a * 255))))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"sRGB", b"\0")
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


class Capsule:
    """A straight stroke with round ends."""

    def __init__(self, ax, ay, bx, by, radius):
        self.a = (ax, ay)
        self.b = (bx, by)
        self.r = radius

    def moved(self, dx, dy):
        return Capsule(self.a[0] + dx, self.a[1] + dy, self.b[0] + dx, self.b[1] + dy, self.r)

    def bounds(self):
        (ax, ay), (bx, by), r = self.a, self.b, self.r
        return min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r

    def distance(self, x, y):
        (ax, ay), (bx, by) = self.a, self.b
        dx, dy = bx - ax, by - ay
        length = dx * dx + dy * dy
        t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - self.r


class Arc:
    """A round stroke along a circle from angle `start` clockwise through `sweep` degrees
    (screen angles: 0 points right, 90 down); round ends."""

    def __init__(self, cx, cy, radius, half_width, start, sweep):
        self.c = (cx, cy)
        self.radius = radius
        self.hw = half_width
        self.start = math.radians(start)
        self.sweep = math.radians(sweep)
        self.ends = [(cx + radius * math.cos(a), cy + radius * math.sin(a))
                     for a in (self.start, self.start + self.sweep)]

    def moved(self, dx, dy):
        return Arc(self.c[0] + dx, self.c[1] + dy, self.radius, self.hw,
                   math.degrees(self.start), math.degrees(self.sweep))

    def bounds(self):
        (cx, cy), r = self.c, self.radius + self.hw
        return cx - r, cy - r, cx + r, cy + r

    def distance(self, x, y):
        cx, cy = self.c
        if self.sweep >= 2 * math.pi or (math.atan2(y - cy, x - cx) - self.start) % (2 * math.pi) <= self.sweep:
            return abs(math.hypot(x - cx, y - cy) - self.radius) - self.hw
        return min(math.hypot(x - ex, y - ey) for ex, ey in self.ends) - self.hw


class RoundedSquare:
    def __init__(self, x0, y0, x1, y1, radius):
        self.box = (x0, y0, x1, y1)
        self.r = radius

    def bounds(self):
        return self.box

    def distance(self, x, y):
        x0, y0, x1, y1 = self.box
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        qx = abs(x - cx) - (x1 - x0) / 2 + self.r
        qy = abs(y - cy) - (y1 - y0) / 2 + self.r
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - self.r


def mark(size):
    """The mark: a wheel in motion, a red ring with a light hub and three white speed lines
    that lead into it from the left; the wheel's centre is at the origin, `size` is its
    height. Returns (shape, colour) pairs."""
    stroke = size * 0.13
    radius = size / 2 - stroke / 2
    shapes = [(Arc(0, 0, radius, stroke / 2, 0, 360), RED),
              (Arc(0, 0, radius * 0.42, stroke * 0.36, 0, 360), LIGHT)]
    line = stroke * 0.42
    right = -radius - stroke * 1.1
    for dy, length in ((-0.28, 0.34), (0.0, 0.5), (0.28, 0.34)):
        shapes.append((Capsule(right - length * size, dy * size, right, dy * size, line), WHITE))
    return shapes


def glyph(letter, h, w):
    """One letter of the wordmark on an x-height `h` with stroke `w`, placed with its left
    edge at 0 and its baseline at 0; returns (advance, strokes)."""
    hw = w / 2
    r = (h - w) / 2
    cy = -h / 2
    if letter == "c":
        return h - w * 0.4, [Arc(h / 2, cy, r, hw, 45, 270)]
    if letter == "o":
        return h, [Arc(h / 2, cy, r, hw, 0, 360)]
    if letter == "e":
        return h, [Arc(h / 2, cy, r, hw, 40, 320), Capsule(hw, cy, h - hw, cy, hw)]
    if letter == "a":
        return h, [Arc(h / 2, cy, r, hw, 0, 360), Capsule(h - hw, -h + hw, h - hw, -hw, hw)]
    if letter == "n":
        return h, [Capsule(hw, -h + hw, hw, -hw, hw), Arc(h / 2, -h + hw + r, r, hw, 180, 180),
                   Capsule(h - hw, -h + hw + r, h - hw, -hw, hw)]
    if letter == "r":
        return h * 0.62, [Capsule(hw, -h + hw, hw, -hw, hw),
                          Arc(hw + r * 0.9, -h + hw + r * 0.9, r * 0.9, hw, 180, 90)]
    if letter == "v":
        width = h * 0.92
        return width, [Capsule(hw, -h + hw, width / 2, -hw, hw), Capsule(width / 2, -hw, width - hw, -h + hw, hw)]
    raise ValueError(letter)


def wordmark(h, w, gap):
    """The strokes of "corvane", left edge at 0, baseline at 0."""
    strokes = []
    x = 0.0
    for letter in "corvane":
        advance, parts = glyph(letter, h, w)
        strokes += [(s.moved(x, 0), WHITE) for s in parts]
        x += advance + gap
    return strokes


def moved(shapes, dx, dy):
    return [(s.moved(dx, dy), c) for s, c in shapes]


def centred(shapes, width, height):
    """The shapes moved so that their bounding box sits in the middle of width x height."""
    boxes = [s.bounds() for s, _ in shapes]
    x0, y0 = min(b[0] for b in boxes), min(b[1] for b in boxes)
    x1, y1 = max(b[2] for b in boxes), max(b[3] for b in boxes)
    return moved(shapes, (width - (x1 - x0)) / 2 - x0, (height - (y1 - y0)) / 2 - y0)


def draw(canvas, shapes):
    for shape, colour in shapes:
        canvas.paint(shape, colour)
    return canvas


def welcome():
    h = 62
    wheel = 100
    words = moved(wordmark(h, 11, 9), wheel / 2 + 26, h / 2)
    return draw(Canvas(711, 244), centred(mark(wheel) + words, 711, 244)).png()


def icon():
    canvas = draw(Canvas(950, 950), [(RoundedSquare(25, 25, 925, 925, 190), PANEL)])
    return draw(canvas, centred(mark(470), 950, 950)).png()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_artwork.py WELCOME.png ICON.png")
    for path, data in ((sys.argv[1], welcome()), (sys.argv[2], icon())):
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
