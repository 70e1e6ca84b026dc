#!/usr/bin/env python3
"""Draws the launcher's icons as PNG files into this folder.

The icons are the project's own: simple strokes rendered here with 4x4
supersampling, written with the standard library only (zlib + struct) so the
script runs on any build machine. Each icon comes in a light form ("name.png",
for dark backgrounds) and a dark form ("name-dark.png", for light ones).

    python3 assets/icons/make_icons.py
"""
import math
import os
import struct
import zlib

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


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, cover in ICONS.items():
        for suffix, colour in (("", LIGHT), ("-dark", DARK)):
            with open(os.path.join(folder, name + suffix + ".png"), "wb") as out:
                out.write(png(render(cover, colour)))


if __name__ == "__main__":
    main()
