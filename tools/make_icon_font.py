#!/usr/bin/env python3
"""Writes the program's icon font "corvane-icons" as a TrueType file.

The 18 icons are drawn here from simple shapes (rectangles, rings, polygons and
circles of quadratic arcs) inside the box 0..948; glyph n+1 is the n-th icon in
alphabetical order at code point U+E000+n. Usage: make_icon_font.py OUTPUT.ttf
"""

import math
import struct
import sys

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

# Standard Macintosh glyph names whose index the post table uses instead of a string.
MAC_STANDARD = {".notdef": 0, "plus": 14, "minus": 239}


def encode_glyph(contours):
    if not contours:
        return b""
    points = [p for c in contours for p in c]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    for v in xs + ys:
        assert 0 <= v <= BOX, v
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes(1 if on else 0 for _, _, on in points)  # flags: long x and y deltas
    px = py = 0
    xdata, ydata = b"", b""
    for x, y, _ in points:
        xdata += struct.pack(">h", x - px)
        ydata += struct.pack(">h", y - py)
        px, py = x, y
    out += xdata + ydata
    return out + b"\0" * (-len(out) % 4)


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def build():
    names = sorted(ICONS)
    glyphs = [b""] + [encode_glyph(ICONS[n]) for n in names]
    count = len(glyphs)

    glyf, loca = b"", [0]
    for g in glyphs:
        glyf += g
        loca.append(len(glyf))
    loca_table = struct.pack(">%dI" % len(loca), *loca)

    all_points = [p for n in names for c in ICONS[n] for p in c]
    xmin = min(p[0] for p in all_points)
    ymin = min(p[1] for p in all_points)
    xmax = max(p[0] for p in all_points)
    ymax = max(p[1] for p in all_points)
    max_points = max(sum(len(c) for c in ICONS[n]) for n in names)
    max_contours = max(len(ICONS[n]) for n in names)

    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, EM,
                       0, 0, xmin, ymin, xmax, ymax, 0, 8, 2, 1, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, EM, 0, 0, EM, 0, 0, xmax, 1, 0, 0,
                       0, 0, 0, 0, 0, count)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, count, max_points, max_contours,
                       0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = b"".join(struct.pack(">Hh", EM, 0) for _ in range(count))

    # cmap: one format 4 subtable with the icon segment and the closing segment.
    first, last = 0xE000, 0xE000 + len(names) - 1
    seg = 2
    fmt4 = struct.pack(">HHHHHHH", 4, 0, 0, seg * 2, 4, 1, 0)
    fmt4 += struct.pack(">HH", last, 0xFFFF) + struct.pack(">H", 0)
    fmt4 += struct.pack(">HH", first, 0xFFFF)
    fmt4 += struct.pack(">HH", (1 - first) & 0xFFFF, 1)
    fmt4 += struct.pack(">HH", 0, 0)
    fmt4 = fmt4[:2] + struct.pack(">H", len(fmt4)) + fmt4[4:]
    cmap = struct.pack(">HH", 0, 2) + struct.pack(">HHI", 0, 3, 20) + struct.pack(">HHI", 3, 1, 20) + fmt4

    # post version 2.0 with our own names after the 258 standard ones.
    indexes, strings = [], b""
    own = 0
    for n in [".notdef"] + names:
        if n in MAC_STANDARD:
            indexes.append(MAC_STANDARD[n])
        else:
            indexes.append(258 + own)
            own += 1
            strings += bytes([len(n)]) + n.encode("ascii")
    post = struct.pack(">IIhhIIIII", 0x00020000, 0, -100, 50, 1, 0, 0, 0, 0)
    post += struct.pack(">H", count) + struct.pack(">%dH" % count, *indexes) + strings

    records = {1: "corvane-icons", 2: "Regular", 3: "corvane-icons", 4: "corvane-icons",
               5: "Version 1.0", 6: "corvane-icons"}
    name_records, name_strings = b"", b""
    for nid, text in sorted(records.items()):
        data = text.encode("utf-16-be")
        name_records += struct.pack(">HHHHHH", 3, 1, 0x409, nid, len(data), len(name_strings))
        name_strings += data
    name = struct.pack(">HHH", 0, len(records), 6 + len(name_records)) + name_records + name_strings

    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx,
              b"loca": loca_table, b"maxp": maxp, b"name": name, b"post": post}
    tags = sorted(tables)
    n = len(tags)
    search = 16 * (2 ** int(math.log2(n)))
    header = struct.pack(">IHHHH", 0x00010000, n, search, int(math.log2(n)), n * 16 - search)
    offset = 12 + 16 * n
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = bytearray(header + directory + body)
    adjust = (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF
    head_offset = 12 + 16 * n + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in tags[:tags.index(b"head")])
    font[head_offset + 8:head_offset + 12] = struct.pack(">I", adjust)
    return bytes(font)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(build())
