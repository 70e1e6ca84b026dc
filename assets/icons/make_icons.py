#!/usr/bin/env python3
"""Draws the launcher's icons as PNG files into this folder.

The icons are the project's own: simple strokes and shapes rendered here with
supersampling, written with the standard library only (zlib + struct) so the
script runs on any build machine. Each icon comes in a light form ("name.png",
for dark backgrounds) and a dark form ("name-dark.png", for light ones).

The renderer stretches an icon into its box with linear filtering and no
mipmaps, so the shaped icons (DRAWN below) are about 1.25 times their box in
canvas units: that is 2 to 4 pixels per screen pixel at the window's usual
scale (a quarter to a half of the canvas), enough for clean edges without the
shimmer a far larger source shows when it is sampled down.

    python3 assets/icons/make_icons.py
"""
import math
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # the build copies the assets folder as it is
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import drawing as d  # noqa: E402

SIZE = 64
SAMPLES = 4
LIGHT = (255, 255, 255)
DARK = (30, 30, 40)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def strokes(segments, half_width):
    """Coverage function of round-capped line segments (coordinates 0..SIZE)."""

    def cover(x, y):
        return any(segment_distance(x, y, *s) <= half_width for s in segments)

    return cover


ICONS = {
    # A cross of two diagonal strokes.
    "closeicon": strokes([(16, 16, 48, 48), (48, 16, 16, 48)], 4.0),
    # A check mark: the badge of the selected server carries it.
    "selectservericon": strokes([(14, 33, 26, 45), (26, 45, 50, 19)], 4.5),
}


def render(cover, colour):
    rows = []
    step = 1.0 / SAMPLES
    for y in range(SIZE):
        row = bytearray([0])  # filter type: none
        for x in range(SIZE):
            hits = sum(
                cover(x + (i + 0.5) * step, y + (j + 0.5) * step)
                for i in range(SAMPLES)
                for j in range(SAMPLES)
            )
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            row += bytes(colour) + bytes([alpha])
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(pixels, 9))
        + chunk(b"IEND", b"")
    )


def person(cx, top, head, shoulders, height):
    """Head and shoulders: a disc over the upper half of a wide ellipse."""
    neck = head * 0.45
    body_top = top + 2 * head + neck
    return [d.circle(cx, top + head, head, 64),
            d.ellipse(cx, body_top + height, shoulders, height, 96)]


def folder(w, h):
    """A closed folder: a tab on the back sheet's upper left."""
    return [d.rounded_rect(0.5, h * 0.04, w * 0.42, h * 0.3, h * 0.08),
            d.rounded_rect(0.5, h * 0.18, w - 1, h * 0.8, h * 0.1)]


def gear(cx, cy, outer, root, teeth, bore):
    points = []
    steps = teeth * 16
    for i in range(steps):
        a = 2 * math.pi * i / steps
        phase = (i % 16) / 16.0
        # Flat-topped teeth with sloped flanks: half of each pitch is tooth.
        k = d.smoothstep(0.05, 0.2, phase) * (1 - d.smoothstep(0.55, 0.7, phase))
        r = root + (outer - root) * k
        points.append((cx + r * math.cos(a - math.pi / 2 - math.pi / teeth * 0.5),
                       cy + r * math.sin(a - math.pi / 2 - math.pi / teeth * 0.5)))
    return [d.solid(points), d.hole(d.circle(cx, cy, bore, 64))]


def behind(back, front):
    """The back figure with a gap cut around the front one."""
    return back + [d.hole(c) for c in front]


def question(size):
    """A question mark in a ring: help, or something to put right."""
    c = size / 2
    ring = [d.circle(c, c, size * 0.46), d.hole(d.circle(c, c, size * 0.39))]
    hook = d.arc_points(c, size * 0.40, size * 0.125, math.pi * 1.05, math.pi * 2.3, 28)
    hook.append((c, size * 0.60))
    return ring + d.stroke(hook, size * 0.085) + [d.circle(c, size * 0.73, size * 0.055, 40)]


def chevron(w, h):
    return d.stroke([(w * 0.24, h * 0.30), (w * 0.5, h * 0.72), (w * 0.76, h * 0.30)], h * 0.17)


# Drawn icons: name -> (width, height, layers of (contours, opacity), forms).
# A form is a file suffix and its colour.
FORMS = (("", LIGHT), ("-dark", DARK))
DRAWN = {
    # A person without a face: the player's own badge beside the nickname.
    "anonymousicon": (64, 47, [(person(32, 2, 10, 21, 19), 1.0)], FORMS),
    # A gear of eight teeth around a bore.
    "settingsicon": (46, 44, [(gear(23, 22, 20.5, 15.5, 8, 6.5), 1.0)], FORMS),
    # A chevron pointing down: something opens below it.
    "arrowsicon": (70, 40, [(chevron(70, 40), 1.0)], FORMS + (("-light", (237, 237, 237)),)),
    # A question mark in a ring: the rule to follow, or help about a setting.
    "questionicon": (88, 88, [(question(88), 1.0)], FORMS),
    # Two people, one behind the other: the players on a server.
    "onlineservericon": (56, 56, [(behind(person(36, 9, 7.5, 14, 13), person(22, 9.5, 11.5, 20, 19)), 0.6),
                                  (person(22, 12.5, 8.5, 16.5, 16), 1.0)], FORMS),
    # A folder: the game folder's path in the settings.
    "foldericon": (58, 45, [(folder(58, 45), 1.0)], FORMS),
}


def drawn_png(width, height, layers, colour):
    canvas = d.Canvas(width, height)
    paint = tuple(v / 255.0 for v in colour) + (1.0,)
    for contours, opacity in layers:
        canvas.fill(contours, paint, opacity, samples=8)
    return canvas.png(alpha=True)


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, cover in ICONS.items():
        for suffix, colour in (("", LIGHT), ("-dark", DARK)):
            with open(os.path.join(folder, name + suffix + ".png"), "wb") as out:
                out.write(png(render(cover, colour)))
    for name, (width, height, layers, forms) in DRAWN.items():
        for suffix, colour in forms:
            with open(os.path.join(folder, name + suffix + ".png"), "wb") as out:
                out.write(drawn_png(width, height, layers, colour))


if __name__ == "__main__":
    main()
