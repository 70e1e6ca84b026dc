#!/usr/bin/env python3
"""Draws the launcher's pictures (background, action button, brand marks, banner, event icon, F1 help, program icon)
and the updater window's background and spinner.

Every picture is the project's own drawing, made here with the standard
library (see drawing.py); the F1 help picture's letters come from the shipped
fonts through fontTools (help_picture.py). The two JPEG files are written as PNG first and
converted by ImageMagick, called by its full path:

    python3 assets/make_pictures.py            # all pictures
    python3 assets/make_pictures.py button     # only those whose name holds "button"
"""
import math
import os
import random
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # the build copies this folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import carousel_pictures  # noqa: E402
import drawing as d  # noqa: E402
import help_picture  # noqa: E402
import program_icon  # noqa: E402

ASSETS = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(ASSETS)
CONVERT = "/usr/bin/convert"

# The house palette: night blue to violet, with one warm light.
VIOLET = d.rgb("#6A3DF0")
BLUE = d.rgb("#2F6BFF")
LILAC = d.rgb("#9B6BFF")
WHITE = d.rgb("#FFFFFF")
SLATE = d.rgb("#2B3136")


def ridge(width, base, amplitude, waves, seed):
    """A skyline of hills: sums of sines, deterministic per seed."""
    rng = random.Random(seed)
    terms = [(rng.uniform(0.6, 1.0) / (k + 1), (k + 1) * waves * rng.uniform(0.8, 1.2), rng.uniform(0, 6.28))
             for k in range(4)]
    points = []
    for i in range(0, width + 9, 8):
        t = i / width
        y = base - amplitude * sum(a * math.sin(2 * math.pi * f * t + p) for a, f, p in terms)
        points.append((float(i), y))
    return points


def hills(width, height, base, amplitude, waves, seed):
    return [d.solid(ridge(width, base, amplitude, waves, seed) + [(width + 8.0, height + 1.0), (0.0, height + 1.0)])]


# ---------------------------------------------------------------- background


def background():
    """Full-screen night sky: violet light from the upper right, blue from the lower left, misty hills."""
    w, h = 900, 600  # soft layers, enlarged 2x afterwards
    c = d.Canvas(w, h)
    c.fill_rect(0, 0, w, h, d.linear(0, 0, w * 0.35, h, [(0, d.rgb("#0C0C26")), (0.55, d.rgb("#120F30")),
                                                        (1, d.rgb("#0A0A1C"))]))
    c.glow(w * 0.80, h * 0.10, w * 0.75, d.rgb("#4A2C9E"), 0.75, 0.8)
    c.glow(w * 0.96, h * 0.55, w * 0.40, d.rgb("#5B2A8C"), 0.35, 1.0)
    c.glow(w * 0.08, h * 0.95, w * 0.65, d.rgb("#173C8C"), 0.60, 0.7)
    c.glow(w * 0.45, h * 0.42, w * 0.45, d.rgb("#22205A"), 0.45, 0.6)
    c.glow(w * 0.30, h * 0.02, w * 0.35, d.rgb("#1B3A78"), 0.30, 0.6)
    # Aurora ribbons: soft bands that drift across the upper sky.
    for base, amp, thick, colour, strength, phase in ((0.30, 0.06, 0.045, "#5A48D8", 0.22, 0.0),
                                                      (0.38, 0.05, 0.030, "#3E7BE0", 0.16, 1.7),
                                                      (0.22, 0.04, 0.025, "#8C5BE8", 0.12, 3.1)):
        col = d.rgb(colour)
        for x in range(w):
            t = x / w
            centre = h * (base + amp * math.sin(2 * math.pi * (t * 1.3 + phase)) + 0.08 * (t - 0.5))
            fade = d.smoothstep(0.05, 0.45, t) * (1 - d.smoothstep(0.85, 1.0, t))
            half = h * thick * (1 + 0.5 * math.sin(7 * t + phase))
            for y in range(max(0, int(centre - 3 * half)), min(h, int(centre + 3 * half))):
                k = (y - centre) / half
                c.blend(y * w + x, col, strength * fade * math.exp(-k * k))
    # Out-of-focus lights, too soft to draw the eye.
    rng = random.Random(7)
    for _ in range(9):
        x, y = rng.uniform(0.35, 1.0) * w, rng.uniform(0.05, 0.6) * h
        colour = d.mix(d.rgb("#6E7BFF"), d.rgb("#B07CFF"), rng.random())
        c.glow(x, y, rng.uniform(40, 90), colour, rng.uniform(0.08, 0.14))
    # Misty hills, farther ones lighter, each with haze over its crest.
    for base, amp, waves, seed, top, bottom in ((0.76, 0.06, 1.1, 3, "#231B50", "#15123A"),
                                                (0.84, 0.05, 1.5, 5, "#17133C", "#0E0C28"),
                                                (0.92, 0.04, 2.0, 9, "#0E0C28", "#08081A")):
        c.fill_rect(0, int(h * (base - 0.14)), w, int(h * (base + 0.02)),
                    lambda x, y, b=base: (0.20, 0.16, 0.42, 0.22 * math.exp(-((y / h - b + 0.05) / 0.045) ** 2)))
        c.fill(hills(w, h, h * base, h * amp, waves, seed),
               d.linear(0, h * (base - amp), 0, h, [(0, d.rgb(top)), (1, d.rgb(bottom))]))
    big = c.scaled(1800, 1200)
    # Stars, sharp, only where the sky is open.
    rng = random.Random(11)
    for _ in range(170):
        x, y = rng.uniform(0, 1800), rng.uniform(0, 1200) ** 1.6 / 1200 ** 0.6 * 0.7
        r = rng.choice((0.6, 0.7, 0.8, 1.0, 1.3))
        big.fill([d.circle(x, y, r, 16)], d.mix(WHITE, d.rgb("#B9C4FF"), rng.random()), rng.uniform(0.25, 0.8))
    # Vignette keeps the corners quiet under the window's rounded edge.
    big.shade(lambda x, y, r, g, b, a: _vignette(x / 1800, y / 1200, r, g, b, a))
    return big


def _vignette(u, v, r, g, b, a):
    k = 1.0 - 0.45 * d.smoothstep(0.45, 1.05, math.hypot((u - 0.5) * 1.3, (v - 0.5) * 1.1) * 1.4)
    return r * k, g * k, b * k, a


# ---------------------------------------------------------------- main action button


def play_button():
    w, h = 989, 288
    c = d.Canvas(w, h)
    c.fill_rect(0, 0, w, h, d.linear(0, h, w, 0, [(0, d.rgb("#2456F5")), (0.45, d.rgb("#4B4DF7")),
                                                 (1, d.rgb("#8A3CF2"))]))
    c.glow(w * 0.85, h * 0.1, w * 0.45, d.rgb("#C06BFF"), 0.35, 0.8)
    c.glow(w * 0.05, h * 0.95, w * 0.35, d.rgb("#1E8BFF"), 0.35, 0.9)
    # Light streaks leaning forward.
    for x, width, alpha in ((420, 90, 0.06), (540, 36, 0.05), (700, 140, 0.04), (880, 50, 0.05)):
        c.fill([d.solid([(x, 0), (x + width, 0), (x + width - 120, h), (x - 120, h)])], WHITE, alpha)
    # Gloss on the upper half, shade on the lower edge.
    c.fill_rect(0, 0, w, h, lambda x, y: (1, 1, 1, 0.16 * (1 - d.smoothstep(0, h * 0.55, y))))
    c.fill_rect(0, 0, w, h, lambda x, y: (0.05, 0.02, 0.2, 0.25 * d.smoothstep(h * 0.55, h, y)))
    # The play mark: a ring and a rounded triangle, left of the caption.
    cx, cy = 168, 144
    c.glow(cx, cy, 150, d.rgb("#FFFFFF"), 0.16)
    c.fill([d.circle(cx, cy, 86), d.hole(d.circle(cx, cy, 80))], WHITE, 0.32)
    c.fill([d.circle(cx, cy, 74)], WHITE, 0.08)
    c.fill([d.rounded_polygon([(cx - 27, cy - 45), (cx + 47, cy), (cx - 27, cy + 45)], 10)], WHITE, 0.86)
    return c


# ---------------------------------------------------------------- brand


def t_mark(size):
    """The T mark in a square of the given size: (body, accent) contours.

    The body is the bar's left part with the stem; the accent is the bar's
    right end, split off by a slanted cut that its own end repeats."""
    s = size / 80.0
    body = d.solid([(11, 13), (52, 13), (46.5, 29), (47, 29), (47, 69), (31, 69), (31, 29), (11, 29)])
    accent = d.solid([(57.5, 13), (71, 13), (65.5, 29), (52, 29)])
    return d.transform([body], s), d.transform([accent], s)


def t_dark():
    c = d.Canvas(80, 80)
    body, accent = t_mark(80)
    c.fill(body, SLATE, samples=8)
    c.fill(accent, d.linear(52, 13, 71, 29, [(0, BLUE), (1, VIOLET)]), samples=8)
    return c


def app_icon(size):
    """The program's icon: the T mark in white on a blue-violet tile."""
    c = d.Canvas(size, size)
    s = size / 100.0
    inset = 0 if size <= 16 else 2 * s
    tile = [d.rounded_rect(inset, inset, size - 2 * inset, size - 2 * inset, 22 * s)]
    c.fill(tile, d.linear(0, size, size, 0, [(0, d.rgb("#2456F5")), (0.5, d.rgb("#4B4DF7")), (1, d.rgb("#8A3CF2"))]),
           samples=8)
    c.fill(tile, d.radial(size * 0.8, size * 0.1, size * 0.8, size * 0.8, [(0, d.rgb("#C890FF", 0.45)),
                                                                           (1, d.rgb("#C890FF", 0))]), samples=8)
    c.fill(tile, lambda x, y: (1, 1, 1, 0.14 * (1 - d.smoothstep(0, size * 0.6, y))), samples=8)
    body, accent = t_mark(size * 0.8)
    off = size * 0.1
    c.fill(d.transform(body, 1, off, off * 1.05), WHITE, samples=8)
    c.fill(d.transform(accent, 1, off, off * 1.05), d.rgb("#D9CCFF"), samples=8)
    return c


# ---------------------------------------------------------------- lower banner


def banner():
    """A wide dusk landscape: a low sun over a lake, hills, a small town with its domes, pines in front."""
    w, h = 1156, 139
    horizon = 92
    c = d.Canvas(w, h)
    c.fill_rect(0, 0, w, h, d.linear(0, 0, 0, horizon, [(0, d.rgb("#161240")), (0.45, d.rgb("#3A2A82")),
                                                       (0.8, d.rgb("#A2508E")), (1, d.rgb("#F08A6E"))]))
    sun_x = 800
    c.glow(sun_x, horizon, 420, d.rgb("#FF9A7A"), 0.55, 0.45)
    c.glow(sun_x, horizon, 160, d.rgb("#FFD2A0"), 0.55, 0.6)
    rng = random.Random(21)
    for _ in range(90):
        x, y = rng.uniform(0, w), rng.uniform(0, 1) ** 1.8 * 50
        c.fill([d.circle(x, y, rng.choice((0.5, 0.6, 0.8)), 12)], WHITE, rng.uniform(0.3, 0.8) * (1 - y / 60))
    c.fill([d.circle(sun_x, horizon, 34)], d.linear(0, horizon - 34, 0, horizon, [(0, d.rgb("#FFE7B8")),
                                                                                 (1, d.rgb("#FFA07A"))]))
    # Long thin clouds lit from below.
    for x, y, length, thick, alpha in ((560, 52, 220, 4, 0.5), (700, 62, 320, 3, 0.45), (930, 44, 180, 3.5, 0.4),
                                       (240, 40, 260, 3, 0.25), (1010, 70, 200, 2.5, 0.45)):
        c.fill([d.ellipse(x + length / 2, y, length / 2, thick / 2)], d.rgb("#F7A9B6"), alpha, samples=8)
    # Far mountains, then wooded hills, in the haze of the dusk.
    for base, amp, waves, seed, colour in ((86, 14, 3.0, 31, "#6A4F9E"), (92, 9, 5.0, 33, "#45357C")):
        c.fill(hills(w, h, base, amp, waves, seed), d.rgb(colour))
    town(c, 170, horizon + 1)
    # The lake: the sky again, darker, with the sun's path broken into strokes.
    c.fill_rect(0, horizon, w, h, d.linear(0, horizon, 0, h, [(0, d.rgb("#7A4A8E")), (1, d.rgb("#1E1946"))]))
    for i in range(14):
        y = horizon + 3 + i * 2.6
        half = 30 - i * 1.2 + rng.uniform(-6, 6)
        c.fill(d.stroke([(sun_x - half, y), (sun_x + half, y)], 1.2), d.rgb("#FFC89A"), 0.75 - i * 0.045,
               samples=8)
    # Near shores with pine woods, the darkest layer.
    left = d.solid([(0, 104), (140, 104), (300, 112), (430, 122), (560, 139), (0, 139)])
    right = d.solid([(1156, 110), (1010, 112), (930, 124), (880, 139), (1156, 139)])
    c.fill([left, right], d.rgb("#120F2C"))
    pines(c, rng, [(x, 104 + max(0, x - 140) * 0.05) for x in range(6, 300, 11)] +
          [(x, 111 + max(0, 1010 - x) * 0.12) for x in range(1150, 960, -12)], d.rgb("#120F2C"))
    return c


def pines(c, rng, feet, colour):
    for x, y in feet:
        height = rng.uniform(16, 30)
        half = height * 0.26
        tiers = [d.solid([(x, y - height * (0.25 + 0.25 * k) - height * 0.3), (x + half * (1 - 0.2 * k), y - height * 0.22 * k),
                          (x - half * (1 - 0.2 * k), y - height * 0.22 * k)]) for k in range(3)]
        c.fill(tiers + [d.solid([(x - 1, y), (x + 1, y), (x + 1, y - 6), (x - 1, y - 6)])], colour)


def town(c, left, ground):
    """Houses and blocks of flats with lit windows, a church with onion domes and a water tower."""
    body = d.rgb("#2A2160")
    lit = d.rgb("#FFC978")
    rng = random.Random(5)
    shapes = []
    windows = []
    x = left
    for width, height in ((26, 18), (18, 10), (34, 26), (22, 14), (40, 22), (16, 9), (30, 30), (20, 12)):
        shapes.append(d.solid([(x, ground), (x + width, ground), (x + width, ground - height), (x, ground - height)]))
        for wy in range(int(ground - height + 4), int(ground - 3), 5):
            for wx in range(int(x + 3), int(x + width - 3), 5):
                if rng.random() < 0.35:
                    windows.append(d.solid([(wx, wy), (wx + 2, wy), (wx + 2, wy + 2), (wx, wy + 2)]))
        x += width + 3
    # The church: a nave, a drum and three domes.
    cx = x + 34
    shapes.append(d.solid([(cx - 26, ground), (cx + 26, ground), (cx + 26, ground - 16), (cx - 26, ground - 16)]))
    for dx, drum_h, r in ((0, 20, 7.5), (-17, 8, 5), (17, 8, 5)):
        top = ground - 16 - drum_h
        shapes.append(d.solid([(cx + dx - r * 0.55, ground - 16), (cx + dx + r * 0.55, ground - 16),
                               (cx + dx + r * 0.55, top), (cx + dx - r * 0.55, top)]))
        shapes.append(onion(cx + dx, top, r))
    shapes += d.stroke([(cx, ground - 36 - 7.5 * 2.4), (cx, ground - 36 - 7.5 * 2.4 - 7)], 1.2)
    # A water tower on its legs.
    tx = cx + 70
    shapes += d.stroke([(tx - 5, ground), (tx - 3, ground - 26)], 1.6) + d.stroke([(tx + 5, ground), (tx + 3, ground - 26)], 1.6)
    shapes.append(d.rounded_rect(tx - 8, ground - 36, 16, 11, 3))
    c.fill(shapes, body)
    c.fill(windows, lit, 0.85, samples=8)


def onion(cx, base, r):
    """An onion dome standing on (cx, base): a bulb with a drawn-out tip."""
    points = []
    for i in range(41):
        t = i / 40.0
        angle = math.pi * t
        # Bulb below, then a point pulled up to 2.4 r above the base.
        y = base - r * (1 - math.cos(angle)) * 0.8 - r * 0.8 * t ** 3
        x = cx + r * math.sin(angle) * (1 - t ** 2.2 * 0.9)
        points.append((x, y))
    return d.solid(points + [(2 * cx - x, y) for x, y in reversed(points)])


# ---------------------------------------------------------------- word mark and event icon

# Letters on a grid of cap height 100 and stroke 20: (advance width, contours).
LETTERS = {
    "T": (72, [d.rounded_rect(0, 0, 72, 20, 1), d.rounded_rect(26, 0, 20, 100, 1)]),
    "R": (72, [d.rounded_rect(0, 0, 20, 100, 1),
               d.solid([(0, 0), (42, 0)] + d.arc_points(42, 29, 29, -math.pi / 2, math.pi / 2) + [(0, 58)]),
               d.hole([(20, 20), (42, 20)] + d.arc_points(42, 29, 9, -math.pi / 2, math.pi / 2) + [(20, 38)]),
               d.solid([(28, 52), (51, 52), (72, 100), (49, 100)])]),
    "E": (58, [d.rounded_rect(0, 0, 20, 100, 1), d.rounded_rect(0, 0, 58, 20, 1), d.rounded_rect(0, 40, 50, 20, 1),
               d.rounded_rect(0, 80, 58, 20, 1)]),
    "V": (80, [d.solid([(0, 0), (22, 0), (40, 68), (58, 0), (80, 0), (51, 100), (29, 100)])]),
    "A": (80, [d.solid([(29, 0), (51, 0), (80, 100), (58, 100), (53, 80), (27, 80), (22, 100), (0, 100)]),
               d.hole([(32, 61), (48, 61), (40, 31)])]),
    "L": (56, [d.rounded_rect(0, 0, 20, 100, 1), d.rounded_rect(0, 80, 56, 20, 1)]),
    "O": (100, [d.circle(50, 50, 50, 160), d.hole(d.circle(50, 50, 30, 160))]),
    "N": (76, [d.rounded_rect(0, 0, 20, 100, 1), d.rounded_rect(56, 0, 20, 100, 1),
               d.solid([(0, 0), (22, 0), (76, 100), (54, 100)])]),
}


def wordmark():
    """The product's name in the house letters, white, over a short accent rule."""
    w, h = 650, 152
    tracking = 18
    word = "TREVALON"
    units = sum(LETTERS[ch][0] for ch in word) + tracking * (len(word) - 1)
    scale = 616.0 / units
    c = d.Canvas(w, h)
    x = (w - units * scale) / 2
    top = 24
    shapes = []
    for ch in word:
        advance, contours = LETTERS[ch]
        shapes += d.transform(contours, scale, x, top)
        x += (advance + tracking) * scale
    c.fill(shapes, d.linear(0, top, 0, top + 100 * scale, [(0, WHITE), (1, d.rgb("#DCD2FF"))]), samples=8)
    c.fill([d.rounded_rect(w / 2 - 60, top + 100 * scale + 18, 120, 5, 2.5)],
           d.linear(w / 2 - 60, 0, w / 2 + 60, 0, [(0, BLUE), (1, LILAC)]), samples=8)
    return c


def loudly_action():
    """A megaphone with two sound waves, white: the event card lays it on the event's colour."""
    size = 96
    s = size / 72.0
    shapes = [d.rounded_rect(11, 28.5, 12, 15, 3),
              d.rounded_polygon([(21, 28.5), (45, 16), (45, 56), (21, 43.5)], 2.5),
              d.rounded_rect(43, 13, 6, 46, 3)]
    shapes += d.stroke([(25, 44), (29.5, 57)], 6.5)
    for radius in (10, 17):
        shapes += d.stroke(d.arc_points(50, 36, radius, -0.75, 0.75, 16), 4.2)
    c = d.Canvas(size, size)
    c.fill(d.transform(shapes, s), WHITE, samples=8)
    return c


# ---------------------------------------------------------------- nickname dialog


def nickname_character():
    """A player's character from the chest up, faceless like the nickname badge, lit in blue from behind.

    The dialog stretches it onto 1134 x 2042 canvas units and shows its middle part; half that size is
    enough at the window's scale."""
    w, h = 567, 1021
    c = d.Canvas(w, h)
    rim = d.rgb("#6FA8FF")
    c.glow(300, 520, 330, d.rgb("#356EBD"), 0.55, 1.1)
    # Jacket: broad shoulders running out of the picture, darker towards the bottom.
    jacket = [d.rounded_polygon([(125, 480), (475, 480), (545, 1100), (55, 1100)], 80)]
    c.fill(jacket, d.linear(0, 470, 0, 1021, [(0, d.rgb("#1B2F52")), (1, d.rgb("#0A1426"))]))
    # Shirt in the opening of the collar, and the lapels over it.
    c.fill([d.solid([(262, 462), (338, 462), (300, 640)])], d.rgb("#D8DEE9"))
    c.fill([d.solid([(236, 462), (300, 650), (250, 700), (200, 480)]),
            d.solid([(364, 462), (300, 650), (350, 700), (400, 480)])], d.rgb("#14243F"))
    # Neck and head.
    skin = d.linear(220, 0, 380, 0, [(0, d.rgb("#8C6B5E")), (1, d.rgb("#C9A28C"))])
    c.fill([d.rounded_rect(268, 380, 64, 110, 24)], d.linear(0, 380, 0, 490, [(0, d.rgb("#9E7A6A")),
                                                                           (1, d.rgb("#5E463D"))]))
    c.fill([d.ellipse(300, 328, 64, 82)], skin)
    c.fill([d.ellipse(300, 280, 70, 50), d.rounded_rect(232, 270, 22, 60, 10)], d.rgb("#2A1E1A"))
    # Rim light on the right edges, where the blue light behind reaches round.
    c.fill([d.ellipse(300, 328, 64, 82), d.hole(d.ellipse(296, 328, 62, 82))], rim, 0.5)
    c.fill(jacket + [d.hole(d.rounded_polygon([(119, 486), (467, 486), (537, 1100), (49, 1100)], 80))], rim, 0.55)
    return c


def updater_background():
    """The updater window's field: the launcher's night sky without its hills, darker in the middle
    where the wordmark, the spinner and the status lines sit (the window lays warm glows over it)."""
    w, h = 600, 400  # soft layers only, enlarged 2x afterwards
    c = d.Canvas(w, h)
    c.fill_rect(0, 0, w, h, d.linear(0, 0, w * 0.4, h, [(0, d.rgb("#0E0C2A")), (0.6, d.rgb("#120F30")),
                                                        (1, d.rgb("#09091A"))]))
    c.glow(w * 0.82, h * 0.12, w * 0.70, d.rgb("#4A2C9E"), 0.70, 0.8)
    c.glow(w * 0.10, h * 0.92, w * 0.60, d.rgb("#173C8C"), 0.55, 0.7)
    c.glow(w * 0.50, h * 0.55, w * 0.40, d.rgb("#06061A"), 0.45, 0.7)
    rng = random.Random(23)
    for _ in range(7):
        x, y = rng.uniform(0.05, 1.0) * w, rng.uniform(0.05, 0.5) * h
        c.glow(x, y, rng.uniform(25, 60), d.mix(d.rgb("#6E7BFF"), d.rgb("#B07CFF"), rng.random()),
               rng.uniform(0.08, 0.14))
    big = c.scaled(1200, 800)
    rng = random.Random(29)
    for _ in range(90):
        x, y = rng.uniform(0, 1200), rng.uniform(0, 800) ** 1.5 / 800 ** 0.5 * 0.6
        big.fill([d.circle(x, y, rng.choice((0.5, 0.7, 0.9)), 12)], d.mix(WHITE, d.rgb("#B9C4FF"), rng.random()),
                 rng.uniform(0.2, 0.7))
    big.shade(lambda x, y, r, g, b, a: _vignette(x / 1200, y / 800, r, g, b, a))
    return big


def updater_spinner():
    """The updater's spinner: a white ring arc of 300 degrees whose tail fades out, on transparent.
    The window turns the picture about its centre; the head sits at the top."""
    size = 176  # drawn into 140 x 140 canvas units, about 1.25 file pixels per unit
    c = d.Canvas(size, size)
    centre, radius, width = size / 2, size / 2 - 16, 15.0
    c.fill([d.circle(centre, centre, radius + width / 2, 120), d.hole(d.circle(centre, centre, radius - width / 2, 120))],
           WHITE, 0.12, samples=8)
    pieces = 40
    head = -math.pi / 2
    sweep = math.radians(300)
    for i in range(pieces):
        a0 = head - sweep * (i + 1) / pieces
        a1 = head - sweep * i / pieces + 0.01
        arc = d.arc_points(centre, centre, radius, a0, a1, 6)
        c.fill(d.stroke(arc, width, caps=(i == 0)), d.mix(WHITE, LILAC, i / pieces), (1 - i / pieces) ** 1.4,
               samples=8)
    return c


# ---------------------------------------------------------------- output

def jpeg(canvas, path, quality):
    """JPEG through ImageMagick: the standard library has no JPEG encoder."""
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "picture.png")
        with open(source, "wb") as out:
            out.write(canvas.png(alpha=False, dither=1.0))
        subprocess.run([CONVERT, source, "-strip", "-sampling-factor", "4:2:0", "-quality", str(quality), path],
                       check=True)


def png(canvas, path, alpha=True):
    with open(path, "wb") as out:
        out.write(canvas.png(alpha))


PICTURES = [
    # (file under assets/, drawing, writer)
    ("cached/D955711779B68AFBD39363263D95EC17D41756D2.jpg", background, lambda c, p: jpeg(c, p, 90)),
    ("images/buttons/playbutton.jpg", play_button, lambda c, p: jpeg(c, p, 92)),
    ("brand/t-dark.png", t_dark, png),
    ("brand/app-icon.png", lambda: app_icon(128), png),
    ("brand/illustrated-banner-clean.png", banner, lambda c, p: png(c, p, alpha=False)),
    ("brand/trevalon-wordmark.png", wordmark, png),
    ("images/actions/loudlyaction.png", loudly_action, png),
    ("images/help/nicknamewindowcharacter.png", nickname_character, png),
    ("cached/apartments-auto-moto.png", carousel_pictures.apartments, lambda c, p: png(c, p, alpha=False)),
    ("cached/9DF6B29ADAEA7282DD9123AA53C3C6DE00DB2E89-clean.png", carousel_pictures.night_river,
     lambda c, p: png(c, p, alpha=False)),
    ("cached/AE17F991EDBD8959C6EA4D104E7EC49C1ACB38D6-clean.png", carousel_pictures.countryside,
     lambda c, p: png(c, p, alpha=False)),
    ("images/game/f1_help_overlay.png", help_picture.help_overlay, lambda c, p: png(c, p, alpha=False)),
    ("background-clean.png", updater_background, lambda c, p: png(c, p, alpha=False)),
    ("icons/updater-spinner.png", updater_spinner, png),
]


def main():
    wanted = sys.argv[1:]
    for name, draw, write in PICTURES:
        if wanted and not any(w in name for w in wanted):
            continue
        path = os.path.join(ASSETS, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(draw(), path)
        print(name, os.path.getsize(path), "bytes")
    if not wanted or any(w in "trevalon.ico" for w in wanted):
        path = os.path.join(REPO, "launcher", "app", "program", "trevalon.ico")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(program_icon.ico({size: app_icon(size) for size in (16, 32, 48, 256)}))
        print("launcher/app/program/trevalon.ico", os.path.getsize(path), "bytes")


if __name__ == "__main__":
    main()
