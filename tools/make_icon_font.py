#!/usr/bin/env python3
"""Builds the program's icon font "corvane-icons" as a TrueType file with fontTools.

The 18 icons are drawn here from simple shapes (rectangles, rings, polygons and
circles of quadratic arcs) inside the box 0..948; glyph n+1 is the n-th icon in
alphabetical order at code point U+E000+n. Usage: make_icon_font.py OUTPUT.ttf
"""

import array
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphCoordinates
from fontTools.ttLib.tables.ttProgram import Program

EM = 1000
BOX = 948

# Contours are lists of (x, y, on_curve). Outer contours run clockwise, holes
# counter-clockwise (y up), as TrueType's non-zero fill expects.


def polygon(points):
    """A closed polygon given clockwise."""
    return [(round(x), round(y), True) for x, y in points]


def reverse(contour):
    return list(reversed(contour))


def rect(x0, y0, x1, y1):
    return polygon([(x0, y0), (x0, y1), (x1, y1), (x1, y0)])


def circle(cx, cy, r, segments=8):
    """A circle of quadratic arcs: on-curve points with control points between."""
    points = []
    step = 2 * math.pi / segments
    control = r / math.cos(step / 2)
    for i in range(segments):
        a = -i * step  # clockwise
        points.append((round(cx + r * math.cos(a)), round(cy + r * math.sin(a)), True))
        m = a - step / 2
        points.append((round(cx + control * math.cos(m)), round(cy + control * math.sin(m)), False))
    return points


def ring(cx, cy, outer, inner):
    return [circle(cx, cy, outer), reverse(circle(cx, cy, inner))]


def frame(x0, y0, x1, y1, width):
    return [rect(x0, y0, x1, y1), reverse(rect(x0 + width, y0 + width, x1 - width, y1 - width))]


def stroke(x0, y0, x1, y1, width):
    """A straight bar of the given width from one point to another."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    pts = [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]
    return orient(polygon(pts))


def orient(contour):
    """Makes a contour run clockwise."""
    area = 0
    for i, (x, y, _) in enumerate(contour):
        nx, ny, _ = contour[(i + 1) % len(contour)]
        area += x * ny - nx * y
    return contour if area < 0 else reverse(contour)


def chevron(points, width):
    """An open polyline drawn as bars."""
    return [stroke(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]


W = 80  # stroke width of line icons

ICONS = {
    "arrow-down-tag": [
        orient(polygon([(474, 60), (220, 360), (380, 360), (380, 888), (568, 888), (568, 360), (728, 360)])),
    ],
    "floppy-disk": [
        orient(polygon([(60, 60), (60, 888), (700, 888), (888, 700), (888, 60)])),
        reverse(orient(polygon([(200, 140), (200, 420), (748, 420), (748, 140)]))),
        reverse(orient(polygon([(260, 620), (260, 808), (620, 808), (620, 620)]))),
    ],
    "forward-solid": [
        orient(polygon([(80, 160), (80, 788), (474, 474)])),
        orient(polygon([(474, 160), (474, 788), (868, 474)])),
    ],
    "layout-left": frame(60, 120, 888, 828, W) + [rect(60, 120, 380, 828)],
    "log-out": [
        orient(polygon([(80, 80), (80, 868), (520, 868), (520, 748), (200, 748), (200, 200), (520, 200), (520, 80)])),
        stroke(400, 474, 760, 474, W + 20),
    ] + chevron([(640, 314), (820, 474), (640, 634)], W + 20),
    "mac-os-window": frame(60, 120, 888, 828, W) + [rect(60, 680, 888, 828)],
    "message-alert": [
        orient(polygon([(60, 220), (60, 888), (888, 888), (888, 220), (300, 220), (140, 60), (160, 220)])),
        reverse(rect(424, 420, 524, 800)),
        reverse(rect(424, 290, 524, 370)),
    ],
    "minus": [rect(120, 424, 828, 524)],
    "multi-mac-os-window": frame(240, 300, 888, 888, W) + [rect(240, 760, 888, 888)]
    + [rect(60, 60, 140, 700), rect(60, 60, 700, 140)],
    "nav-arrow-down": chevron([(160, 620), (474, 300), (788, 620)], W + 20),
    "nav-arrow-left": chevron([(620, 160), (300, 474), (620, 788)], W + 20),
    "nav-arrow-up": chevron([(160, 320), (474, 640), (788, 320)], W + 20),
    "pause-solid": [rect(180, 120, 400, 828), rect(548, 120, 768, 828)],
    "play-solid": [orient(polygon([(200, 100), (200, 848), (820, 474)]))],
    "plus": [rect(120, 424, 828, 524), rect(424, 120, 524, 828)],
    "position": ring(474, 474, 400, 320) + [circle(474, 474, 140)]
    + [rect(434, 0, 514, 160), rect(434, 788, 514, 948), rect(0, 434, 160, 514), rect(788, 434, 948, 514)],
    "rewind-solid": [
        orient(polygon([(868, 160), (868, 788), (474, 474)])),
        orient(polygon([(474, 160), (474, 788), (80, 474)])),
    ],
    "settings": ring(474, 474, 300, 140)
    + [stroke(474 + 260 * math.cos(a), 474 + 260 * math.sin(a), 474 + 440 * math.cos(a), 474 + 440 * math.sin(a), 150)
       for a in [i * math.pi / 4 for i in range(8)]],
}

def glyph(contours):
    """A simple TrueType glyph holding the contours point for point."""
    if not contours:
        return Glyph()
    points = [p for c in contours for p in c]
    for v in [x for x, _, _ in points] + [y for _, y, _ in points]:
        assert 0 <= v <= BOX, v
    g = Glyph()
    g.numberOfContours = len(contours)
    g.coordinates = GlyphCoordinates([(x, y) for x, y, _ in points])
    g.flags = array.array("B", [1 if on else 0 for _, _, on in points])
    g.endPtsOfContours = []
    end = -1
    for c in contours:
        end += len(c)
        g.endPtsOfContours.append(end)
    g.program = Program()
    g.program.fromBytecode(b"")
    return g


def build(path):
    names = sorted(ICONS)
    order = [".notdef"] + names
    glyphs = {".notdef": glyph([])}
    glyphs.update({n: glyph(ICONS[n]) for n in names})

    builder = FontBuilder(EM, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({0xE000 + i: n for i, n in enumerate(names)})
    builder.setupGlyf(glyphs)
    glyf = builder.font["glyf"]
    builder.setupHorizontalMetrics({n: (EM, getattr(glyf[n], "xMin", 0)) for n in order})
    builder.setupHorizontalHeader(ascent=EM, descent=0)
    builder.setupNameTable({"familyName": "corvane-icons", "styleName": "Regular",
                            "uniqueFontIdentifier": "corvane-icons", "fullName": "corvane-icons",
                            "version": "Version 1.0", "psName": "corvane-icons"}, mac=False)
    builder.setupPost(keepGlyphNames=True, underlinePosition=-100, underlineThickness=50)
    # Fixed times keep the build reproducible.
    builder.font["head"].created = builder.font["head"].modified = 0
    builder.font.recalcTimestamp = False
    builder.save(path)


if __name__ == "__main__":
    build(sys.argv[1])
