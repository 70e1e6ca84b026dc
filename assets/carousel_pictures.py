"""The main screen's three carousel pictures: the city's streets, its river at night, the road out of town.

Each is drawn at the banner card's size (1322 x 1005 canvas units). The
skies and lights are soft layers painted at half size and enlarged; the
buildings, cars and trees are drawn sharp at full size. The palette is the
house night blue and violet, with warm windows and lamps as the one accent.
"""
import math
import random

import drawing as d

W, H = 1322, 1005
WARM = d.rgb("#FFC978")
AMBER = d.rgb("#FFB060")
COOL = d.rgb("#A9B8FF")
WHITE = d.rgb("#FFFFFF")


def rect(x0, y0, x1, y1):
    return d.solid([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def sky(stops, horizon, glows, stars=0, seed=1):
    """A full-size canvas holding a soft sky: the gradient and glows drawn at half size, then enlarged."""
    w, h = W // 2, (H + 1) // 2
    c = d.Canvas(w, h)
    c.fill_rect(0, 0, w, h, d.linear(0, 0, 0, horizon / 2, stops))
    for x, y, radius, colour, strength, squash in glows:
        c.glow(x / 2, y / 2, radius / 2, d.rgb(colour), strength, squash)
    big = c.scaled(W, H)
    rng = random.Random(seed)
    for _ in range(stars):
        x, y = rng.uniform(0, W), rng.uniform(0, 1) ** 1.7 * horizon * 0.7
        big.fill([d.circle(x, y, rng.choice((0.6, 0.8, 1.0, 1.3)), 12)], d.mix(WHITE, COOL, rng.random()),
                 rng.uniform(0.25, 0.8) * (1 - y / horizon))
    return big


def lights(c, spots):
    """Soft lights: (x, y, radius, colour, strength, squash)."""
    for x, y, radius, colour, strength, squash in spots:
        c.glow(x, y, radius, colour, strength, squash)


def windows(c, x0, y0, x1, y1, cols, rows, rng, lit=0.45, body=None, size=(0.55, 0.5)):
    """A facade's grid of windows, some lit warm, a few cool, the rest dark glass."""
    groups = {"warm": [], "amber": [], "cool": [], "dark": []}
    cw, rh = (x1 - x0) / cols, (y1 - y0) / rows
    for r in range(rows):
        for k in range(cols):
            wx, wy = x0 + k * cw + cw * (1 - size[0]) / 2, y0 + r * rh + rh * (1 - size[1]) / 2
            roll = rng.random()
            kind = "dark" if roll > lit else ("cool" if roll < lit * 0.18 else ("amber" if roll < lit * 0.5 else "warm"))
            groups[kind].append(rect(wx, wy, wx + cw * size[0], wy + rh * size[1]))
    dark = body or d.rgb("#3A3278")
    for kind, colour, alpha in (("dark", dark, 0.9), ("warm", WARM, 0.95), ("amber", AMBER, 0.9),
                                ("cool", COOL, 0.8)):
        if groups[kind]:
            c.fill(groups[kind], colour, alpha)
    return groups


# ---------------------------------------------------------------- 1: flats, cars and motorbikes at dusk


def car(c, x, ground, length, colour, facing=1, lit=True):
    """A saloon car seen from the side, its nose towards facing (+1 right, -1 left)."""
    s = length / 300.0

    def at(px, py):  # car space: x 0..300 from the tail, y up from the ground
        return (x + (px if facing > 0 else 300 - px) * s, ground - py * s)

    body = d.solid([at(*p) for p in ((4, 22), (296, 22), (300, 44), (292, 62), (236, 70), (196, 104), (96, 106),
                                     (60, 74), (10, 70), (0, 50))])
    c.fill([body], d.linear(0, ground - 106 * s, 0, ground - 22 * s, [(0, d.mix(colour, WHITE, 0.25)),
                                                                       (0.45, colour),
                                                                       (1, d.mix(colour, d.rgb("#000000"), 0.5))]))
    glass = [d.solid([at(*p) for p in ((76, 74), (142, 74), (142, 100), (100, 100))]),
             d.solid([at(*p) for p in ((150, 74), (222, 72), (192, 100), (150, 100))])]
    c.fill(glass, d.rgb("#1B1A40"), 0.95)
    c.fill([d.solid([at(*p) for p in ((112, 99), (126, 99), (96, 76), (84, 76))])], WHITE, 0.12)
    c.fill(d.stroke([at(10, 58), at(290, 58)], 1.4 * s), WHITE, 0.18)
    for wx in (62, 238):
        cx, cy = at(wx, 24)
        c.fill([d.circle(cx, cy, 27 * s, 48)], d.rgb("#07061A"))
        c.fill([d.circle(cx, cy, 15 * s, 32), d.hole(d.circle(cx, cy, 10 * s, 32))], d.rgb("#8A87B8"), 0.8)
    if lit:
        hx, hy = at(294, 52)
        tx, ty = at(3, 56)
        c.fill([d.ellipse(hx, hy, 6 * s, 5 * s, 20)], d.rgb("#FFF4D6"))
        c.fill([d.ellipse(tx, ty, 5 * s, 6 * s, 20)], d.rgb("#FF4A5E"))
        c.glow(hx, hy, 70 * s, d.rgb("#FFE9B8"), 0.55, 0.6)
        c.glow(tx, ty, 50 * s, d.rgb("#FF3550"), 0.5, 0.7)


def motorbike(c, x, ground, size, colour, facing=1, rider=False):
    """A road motorbike in profile, optionally with a helmeted rider."""
    s = size / 100.0

    def at(px, py):
        return (x + px * s * facing, ground - py * s)

    dark = d.rgb("#0A0920")
    for wx in (0, 100):
        cx, cy = at(wx, 22)
        c.fill([d.circle(cx, cy, 22 * s, 48), d.hole(d.circle(cx, cy, 14 * s, 48))], dark)
        c.fill([d.circle(cx, cy, 6 * s, 20)], d.rgb("#8A87B8"), 0.7)
    frame = d.stroke([at(0, 22), at(40, 40), at(72, 40), at(100, 22)], 5 * s) + d.stroke([at(100, 22), at(84, 68)], 5 * s)
    c.fill(frame, d.rgb("#5C5A8C"))
    c.fill([d.solid([at(*p) for p in ((36, 44), (82, 44), (86, 60), (66, 66), (44, 62))])], colour)
    c.fill([d.solid([at(*p) for p in ((6, 52), (46, 54), (44, 62), (10, 60))])], dark)
    c.fill(d.stroke([at(80, 74), at(92, 70)], 4 * s), dark)
    hx, hy = at(96, 56)
    c.fill([d.circle(hx, hy, 5 * s, 20)], d.rgb("#FFF4D6"))
    c.glow(hx, hy, 60 * s, d.rgb("#FFE9B8"), 0.5, 0.6)
    if rider:
        c.fill(d.stroke([at(34, 60), at(62, 50), at(68, 28)], 10 * s), d.rgb("#1B1840"))
        c.fill(d.stroke([at(34, 62), at(50, 100)], 14 * s) + d.stroke([at(52, 96), at(80, 74)], 7 * s),
               d.rgb("#221E4E"))
        hx, hy = at(54, 114)
        c.fill([d.circle(hx, hy, 12 * s, 32)], colour)
        c.fill([d.solid([at(*p) for p in ((56, 116), (66, 116), (66, 108), (56, 108))])], d.rgb("#1B1A40"))


def street_lamp(c, x, ground, height, reach, facing=1):
    pole = d.stroke([(x, ground), (x, ground - height), (x + reach * 0.6 * facing, ground - height - 16),
                     (x + reach * facing, ground - height - 14)], 6, caps=False)
    c.fill(pole, d.rgb("#0D0B24"))
    hx, hy = x + reach * facing, ground - height - 10
    c.fill([d.ellipse(hx, hy, 18, 5, 24)], d.rgb("#FFE2A8"))
    c.glow(hx, hy + 6, 150, d.rgb("#FFC98A"), 0.45, 1.0)
    c.glow(hx, hy + 4, 40, d.rgb("#FFF1D0"), 0.7, 0.8)
    return hx


def apartments():
    horizon = 640
    c = sky([(0, d.rgb("#100C34")), (0.4, d.rgb("#2A2170")), (0.7, d.rgb("#6A3F9A")), (0.88, d.rgb("#C0628E")),
             (1, d.rgb("#F29A78"))], horizon,
            [(930, 640, 700, "#FF9A7A", 0.45, 0.45), (930, 640, 260, "#FFD2A0", 0.4, 0.5),
             (200, 120, 600, "#3A2C9E", 0.3, 0.7)], stars=70, seed=3)
    rng = random.Random(17)
    # Long thin clouds lit from below.
    for x, y, length, thick, alpha in ((120, 300, 420, 10, 0.25), (700, 380, 520, 8, 0.35), (980, 250, 300, 7, 0.3),
                                       (400, 460, 380, 6, 0.35)):
        c.fill([d.ellipse(x + length / 2, y, length / 2, thick / 2, 64)], d.rgb("#F7A9B6"), alpha)
    # Far blocks in the haze, then the near ones.
    far = []
    x = -10
    while x < W:
        bw, bh = rng.uniform(60, 150), rng.uniform(60, 200)
        far.append(rect(x, horizon - bh, x + bw, horizon + 10))
        x += bw + rng.uniform(-10, 20)
    c.fill(far, d.rgb("#4A3A8A"), 0.85)
    ground = 720
    body = d.linear(0, 120, 0, ground, [(0, d.rgb("#2C2466")), (1, d.rgb("#1A1545"))])
    for x0, x1, top, floors, cols in ((30, 330, 130, 16, 8), (370, 830, 330, 9, 14), (880, 1110, 190, 14, 6),
                                      (1150, 1340, 380, 8, 5)):
        c.fill([rect(x0, top, x1, ground)], body)
        c.fill([rect(x0, top, x0 + 10, ground)], d.rgb("#3E3486"), 0.8)  # the lit edge
        c.fill([rect(x0 - 4, top - 10, x1 + 4, top)], d.rgb("#15113A"))
        windows(c, x0 + 16, top + 18, x1 - 12, ground - 44, cols, floors, rng, lit=0.5)
        # Balcony slabs between the floors.
        rh = (ground - 44 - top - 18) / floors
        c.fill([rect(x0 + 12, top + 18 + r * rh + rh * 0.78, x1 - 8, top + 18 + r * rh + rh * 0.86)
                for r in range(floors)], d.rgb("#120E33"), 0.7)
        c.fill([rect(x0 + (x1 - x0) * 0.45, ground - 40, x0 + (x1 - x0) * 0.45 + 34, ground)], d.rgb("#FFC978"), 0.7)
    # Bushes and young trees along the fronts.
    bushes = []
    for x in range(-20, W + 40, 46):
        bushes.append(d.ellipse(x + rng.uniform(-8, 8), ground - rng.uniform(8, 22), rng.uniform(30, 48),
                                rng.uniform(18, 30), 32))
    c.fill(bushes, d.rgb("#120F30"))
    # Pavement, kerb and a road wet from the rain.
    c.fill_rect(0, ground, W, 760, d.linear(0, ground, 0, 760, [(0, d.rgb("#2A2456")), (1, d.rgb("#221D4A"))]))
    c.fill_rect(0, 760, W, 770, d.rgb("#4A4390"))
    c.fill_rect(0, 770, W, H, d.linear(0, 770, 0, H, [(0, d.rgb("#1C1842")), (1, d.rgb("#0C0A22"))]))
    c.fill([rect(x, 892, x + 90, 899) for x in range(-30, W, 170)], d.rgb("#D9D4FF"), 0.45)
    lamps = [street_lamp(c, x, 750, 330, 60, 1) for x in (250, 720, 1190)]
    for hx in lamps:  # pools of light and their streaks on the wet road
        c.glow(hx, 800, 210, d.rgb("#FFB978"), 0.2, 0.3)
        c.glow(hx, 920, 40, d.rgb("#FFC98A"), 0.22, 3.0)
    # Parked cars by the kerb, two driving past.
    for x, length, colour, facing, lit in ((-40, 290, d.rgb("#3D4FB8"), 1, False), (300, 300, d.rgb("#7A3FB8"), 1, False),
                                           (640, 280, d.rgb("#B8BBD8"), -1, False), (1030, 300, d.rgb("#2C6BD8"), 1, False)):
        car(c, x, 800, length, colour, facing, lit)
    motorbike(c, 1012, 800, 70, d.rgb("#E04A6A"), -1)
    car(c, 120, 975, 420, d.rgb("#5B3FD0"), 1, True)
    motorbike(c, 770, 972, 150, d.rgb("#F2A040"), 1, rider=True)
    # Reflections of the lights on the wet road.
    for x, colour in ((540, "#FFE9B8"), (120, "#FF3550"), (930, "#FFE9B8")):
        c.glow(x, 995, 50, d.rgb(colour), 0.18, 1.4)
    return c


# ---------------------------------------------------------------- 2: the river at night


def reflection(c, x, top, bottom, half, colour, rng, strength=0.5):
    """A light's broken path on the water: short strokes fading down."""
    strokes = []
    y = top
    while y < bottom:
        fade = 1 - (y - top) / (bottom - top)
        span = half * (0.5 + rng.random()) * (0.6 + 0.8 * (1 - fade))
        cx = x + rng.uniform(-half, half) * 0.4
        strokes.append(d.ellipse(cx, y, span, 1.4, 16))
        y += rng.uniform(5, 10)
    c.fill(strokes, colour, strength)


def tower(c, x0, x1, top, ground, colour, rng, kind):
    """A tall building: 'glass' with lit bands, 'spire' stepped with a needle, 'block' with windows."""
    if kind == "spire":
        w = x1 - x0
        steps = [(0, 0.0), (0.12, 0.34), (0.2, 0.5), (0.27, 0.62)]
        shapes = []
        for inset, lift in steps:
            y = top + (ground - top) * (0.42 - lift * 0.6)
            shapes.append(rect(x0 + w * inset, y, x1 - w * inset, ground))
        needle_base = top + (ground - top) * (0.42 - 0.62 * 0.6)
        cx = (x0 + x1) / 2
        shapes.append(d.solid([(cx - w * 0.1, needle_base), (cx + w * 0.1, needle_base), (cx, top)]))
        c.fill(shapes, colour)
        windows(c, x0 + 8, top + (ground - top) * 0.45, x1 - 8, ground - 10, 7, 18, rng, lit=0.4,
                body=d.mix(colour, WHITE, 0.06))
        c.fill([d.circle(cx, top + 4, 3, 16)], d.rgb("#FF5060"))
        c.glow(cx, top + 4, 26, d.rgb("#FF3040"), 0.6)
        return
    c.fill([rect(x0, top, x1, ground)], d.linear(x0, 0, x1, 0, [(0, d.mix(colour, WHITE, 0.08)), (1, colour)]))
    if kind == "glass":
        bands = [rect(x0 + 4, y, x1 - 4, y + 2.2) for y in range(int(top + 14), int(ground - 10), 14)
                 if rng.random() < 0.6]
        c.fill(bands, COOL, 0.35)
        windows(c, x0 + 6, top + 10, x1 - 6, ground - 10, max(2, int((x1 - x0) / 18)), int((ground - top) / 14), rng,
                lit=0.2, body=d.mix(colour, WHITE, 0.04), size=(0.5, 0.3))
        c.fill([rect(x0 + (x1 - x0) * 0.48, top - 34, x0 + (x1 - x0) * 0.52, top)], colour)
        c.fill([d.circle(x0 + (x1 - x0) * 0.5, top - 34, 2.6, 12)], d.rgb("#FF5060"))
        c.glow(x0 + (x1 - x0) * 0.5, top - 34, 22, d.rgb("#FF3040"), 0.55)
    else:
        windows(c, x0 + 6, top + 8, x1 - 6, ground - 8, max(2, int((x1 - x0) / 16)), int((ground - top) / 16), rng,
                lit=0.45, body=d.mix(colour, WHITE, 0.05))


def night_river():
    horizon = 600
    c = sky([(0, d.rgb("#080820")), (0.5, d.rgb("#16124A")), (0.85, d.rgb("#33277A")), (1, d.rgb("#5A3A96"))],
            horizon, [(1040, 560, 640, "#7A3CB0", 0.35, 0.45), (300, 590, 500, "#2F4FB0", 0.3, 0.4),
                      (1080, 130, 90, "#D9D0FF", 0.25, 1.0)], stars=140, seed=9)
    c.fill([d.circle(1080, 130, 34, 96)], d.rgb("#F2EEFF"))
    c.fill([d.circle(1094, 122, 30, 96)], d.rgb("#D6CFF7"), 0.5)
    rng = random.Random(23)
    shore = 610
    # The far bank: low blocks in the haze, then the towers of the new district and an old high-rise.
    far = []
    x = -10
    while x < W:
        bw, bh = rng.uniform(30, 90), rng.uniform(30, 110)
        far.append(rect(x, shore - bh, x + bw, shore))
        x += bw + rng.uniform(0, 8)
    c.fill(far, d.rgb("#2E2568"))
    for x0, x1, top, colour, kind in ((150, 300, 250, "#1E1950", "spire"), (640, 720, 240, "#241F5E", "glass"),
                                      (720, 800, 160, "#1C1852", "glass"), (805, 870, 290, "#2A2466", "glass"),
                                      (875, 960, 210, "#1F1A55", "glass"), (980, 1040, 360, "#272062", "block"),
                                      (40, 120, 420, "#221C58", "block"), (360, 460, 400, "#201A52", "block"),
                                      (480, 560, 350, "#252063", "block"), (1060, 1160, 420, "#201A52", "block"),
                                      (1180, 1260, 380, "#262064", "block")):
        tower(c, x0, x1, top, shore, d.rgb(colour), rng, kind)
    # Embankment wall of the far bank with its row of lamps.
    c.fill_rect(0, shore, W, shore + 18, d.rgb("#15123A"))
    far_lamps = list(range(20, W, 64))
    for x in far_lamps:
        c.fill([d.circle(x, shore - 8, 2.4, 12)], d.rgb("#FFE2A8"))
        c.glow(x, shore - 8, 26, d.rgb("#FFC98A"), 0.5)
    # The river: the sky once more, darker, with every light broken on it.
    river_top, river_bottom = shore + 18, 860
    c.fill_rect(0, river_top, W, river_bottom, d.linear(0, river_top, 0, river_bottom,
                                                         [(0, d.rgb("#2A2070")), (1, d.rgb("#0E0C2C"))]))
    for x in far_lamps:
        reflection(c, x, river_top + 4, river_top + 120, 8, d.rgb("#FFC98A"), rng, 0.45)
    for x in (680, 760, 838, 918):
        reflection(c, x, river_top + 6, river_top + 170, 16, COOL, rng, 0.22)
    reflection(c, 1080, river_top + 10, river_bottom - 20, 26, d.rgb("#E6DEFF"), rng, 0.35)
    reflection(c, 225, river_top + 6, river_top + 200, 14, WARM, rng, 0.2)
    # A bridge on low arches crossing to the far bank on the left.
    deck = 660
    c.fill([rect(-10, deck - 14, 560, deck)], d.rgb("#120F30"))
    piers = [rect(x, deck, x + 16, river_top + 60) for x in range(40, 560, 130)]
    c.fill(piers, d.rgb("#120F30"))
    arches = []
    for x in range(56, 540, 130):
        arches += d.stroke(d.arc_points(x + 57, deck + 6, 60, math.pi, 2 * math.pi, 20), 7)
    c.fill(arches, d.rgb("#120F30"))
    for x in range(0, 560, 36):
        c.fill([d.circle(x, deck - 22, 2.2, 12)], d.rgb("#FFE2A8"))
        c.glow(x, deck - 22, 20, d.rgb("#FFC98A"), 0.45)
        reflection(c, x, deck + 60, deck + 150, 5, d.rgb("#FFC98A"), rng, 0.25)
    # The near embankment: a granite parapet, its rail and tall lamps on the walk.
    c.fill_rect(0, river_bottom, W, H, d.linear(0, river_bottom, 0, H, [(0, d.rgb("#221C4E")), (1, d.rgb("#0C0A20"))]))
    c.fill_rect(0, river_bottom, W, river_bottom + 8, d.rgb("#4A4390"))
    rail_top = 800
    c.fill([rect(0, rail_top, W, rail_top + 8)], d.rgb("#0D0B24"))
    c.fill([rect(x, rail_top + 8, x + 5, river_bottom) for x in range(10, W, 26)], d.rgb("#0D0B24"))
    c.fill_rect(0, rail_top + 44, W, rail_top + 48, d.rgb("#0D0B24"))
    for x in (180, 620, 1060):
        post = [rect(x - 6, 560, x + 6, river_bottom), rect(x - 14, river_bottom - 30, x + 14, river_bottom),
                rect(x - 40, 548, x + 40, 554)]
        c.fill(post, d.rgb("#0A091E"))
        for lx in (x - 38, x + 38):
            c.fill([d.circle(lx, 532, 13, 32)], d.rgb("#FFE8C0"))
            c.glow(lx, 532, 130, d.rgb("#FFC98A"), 0.4)
            c.glow(lx, 532, 36, d.rgb("#FFF4DA"), 0.7)
        c.glow(x, 950, 200, d.rgb("#FFB978"), 0.14, 0.3)
    # Two walkers at the rail.
    for x, h in ((900, 150), (935, 138)):
        c.fill(d.stroke([(x, H - 40), (x, H - 40 - h * 0.6)], h * 0.2) + [d.circle(x, H - 40 - h * 0.78, h * 0.1, 24)],
               d.rgb("#07061A"))
    return c


# ---------------------------------------------------------------- 3: the road out of town in autumn


def birch(c, x, ground, height, lean, rng, width=None, density=1.0):
    """A birch: a pale trunk with dark marks, thin branches and a crown of golden leaves."""
    width = width or height * 0.035
    top = (x + lean, ground - height)
    trunk = d.solid([(x - width, ground), (x + width, ground), (top[0] + width * 0.3, top[1]),
                     (top[0] - width * 0.3, top[1])])
    c.fill([trunk], d.linear(x - width, 0, x + width, 0, [(0, d.rgb("#C9C2E6")), (0.45, d.rgb("#F2EEFA")),
                                                          (1, d.rgb("#8E86B8"))]))
    marks = []
    for _ in range(int(height / 16)):
        t = rng.uniform(0.02, 0.95)
        cx = x + lean * t
        half = width * (1 - 0.7 * t)
        y = ground - height * t
        a = rng.uniform(0.3, 1.0) * half
        marks.append(d.solid([(cx - half, y), (cx - half + a * 1.6, y - 1.5), (cx - half + a * 1.4, y + 3),
                              (cx - half, y + 3.5)]))
        if rng.random() < 0.5:
            marks.append(d.solid([(cx + half, y + 6), (cx + half - a, y + 5), (cx + half - a * 0.8, y + 9),
                                  (cx + half, y + 9)]))
    c.fill(marks, d.rgb("#1A1636"), 0.9)
    tips = []
    branches = []
    for _ in range(int(height / 22)):
        t = rng.uniform(0.35, 0.95)
        bx, by = x + lean * t, ground - height * t
        side = rng.choice((-1, 1))
        reach = height * rng.uniform(0.12, 0.28) * (1.1 - t * 0.5)
        ex, ey = bx + side * reach, by - reach * rng.uniform(0.3, 0.9)
        mx, my = (bx + ex) / 2, (by + ey) / 2 + reach * 0.15
        branches += d.stroke([(bx, by), (mx, my), (ex, ey)], max(1.2, width * 0.18 * (1.2 - t)), caps=False)
        tips.append((ex, ey, reach))
    tips.append((top[0], top[1], height * 0.15))
    c.fill(branches, d.rgb("#2A2448"))
    crown(c, tips, rng, height, density)


def crown(c, tips, rng, height, density=1.0):
    size = max(2.2, height * 0.012)
    groups = [[] for _ in range(5)]
    for ex, ey, reach in tips:
        for _ in range(int((40 + reach * 0.9) * density)):
            a = rng.uniform(0, 2 * math.pi)
            r = reach * 0.55 * math.sqrt(rng.random())
            lx, ly = ex + r * math.cos(a), ey + r * math.sin(a) * 0.8 + reach * 0.1
            # Leaves hang: they droop below the twig, and the shaded ones lie deeper in the crown.
            shade = rng.choice((0, 1, 2)) if ly < ey - reach * 0.1 else rng.choice((1, 2, 3, 3, 4, 4))
            groups[shade].append(d.ellipse(lx, ly + rng.uniform(0, reach * 0.3), size * rng.uniform(0.8, 1.4),
                                           size * rng.uniform(0.6, 1.0), 8))
    for group, colour in zip(groups[::-1], ("#6A3A4A", "#B05A2E", "#E08A2E", "#F2B33D", "#FFD670")):
        if group:
            c.fill(group, d.rgb(colour), 0.95)


def bus_stop(c, x, ground, size):
    """A roadside concrete shelter with a mosaic wall, a bench, a lamp inside and the stop's sign."""
    s = size / 200.0

    def R(x0, y0, x1, y1):
        return rect(x + x0 * s, ground - y1 * s, x + x1 * s, ground - y0 * s)

    concrete = d.rgb("#4A4478")
    c.fill([R(0, 0, 200, 120)], d.rgb("#2E2860"))
    palette = [d.rgb(v) for v in ("#3F6BE0", "#6A3DF0", "#9B6BFF", "#2F4FA0", "#E0A040")]
    for col, row in ((col, row) for row in range(6) for col in range(14)):
        colour = palette[(col * 3 + row * 5 + (col * row) % 4) % len(palette)]
        c.fill([R(10 + col * 13, 20 + row * 14, 21.5 + col * 13, 32 + row * 14)], colour, 0.5)
    c.fill([R(-6, 0, 8, 126), R(192, 0, 206, 126)], concrete)
    roof = d.solid([(x - 30 * s, ground - 126 * s), (x + 236 * s, ground - 126 * s), (x + 236 * s, ground - 140 * s),
                    (x - 30 * s, ground - 150 * s)])
    c.fill([roof], d.linear(0, ground - 150 * s, 0, ground - 126 * s, [(0, d.rgb("#6A63A8")), (1, concrete)]))
    c.fill([R(20, 30, 180, 36), R(30, 0, 36, 30), R(164, 0, 170, 30)], d.rgb("#1A1640"))
    lx, ly = x + 100 * s, ground - 120 * s
    c.fill([d.ellipse(lx, ly, 16 * s, 3 * s, 20)], d.rgb("#FFE8C0"))
    c.glow(lx, ly + 30 * s, 170 * s, d.rgb("#FFC98A"), 0.45, 0.8)
    # The sign: a pole with a yellow plate showing a bus.
    px = x + 250 * s
    c.fill([rect(px - 2.5 * s, ground - 190 * s, px + 2.5 * s, ground)], d.rgb("#8E86B8"))
    c.fill([d.rounded_rect(px - 24 * s, ground - 236 * s, 48 * s, 48 * s, 6 * s)], d.rgb("#F2C23D"))
    c.fill([d.rounded_rect(px - 16 * s, ground - 226 * s, 32 * s, 22 * s, 4 * s),
            d.circle(px - 9 * s, ground - 203 * s, 4 * s, 16), d.circle(px + 9 * s, ground - 203 * s, 4 * s, 16)],
           d.rgb("#1E1A44"))
    c.fill([rect(px - 12 * s, ground - 222 * s, px + 12 * s, ground - 214 * s)], d.rgb("#F2C23D"), 0.9)


def countryside():
    """The road picture at half size: its leaves and grass are fine detail that would make a full-size file
    several times the others, and the card shows it smaller than that anyway."""
    return countryside_full().scaled(W // 2, (H + 1) // 2)


def countryside_full():
    horizon = 560
    c = sky([(0, d.rgb("#14103C")), (0.42, d.rgb("#34287E")), (0.75, d.rgb("#8A4E9A")), (0.92, d.rgb("#D87A86")),
             (1, d.rgb("#F6A878"))], horizon,
            [(520, 560, 620, "#FF9A7A", 0.45, 0.4), (520, 560, 220, "#FFD8A8", 0.45, 0.5),
             (1200, 160, 600, "#3A2C9E", 0.3, 0.7)], stars=40, seed=5)
    rng = random.Random(31)
    for x, y, length, thick, alpha in ((60, 330, 480, 9, 0.3), (620, 420, 600, 7, 0.4), (900, 270, 360, 8, 0.25),
                                       (240, 470, 300, 5, 0.4)):
        c.fill([d.ellipse(x + length / 2, y, length / 2, thick / 2, 64)], d.rgb("#F7A9B6"), alpha)
    # The forest line far away, then the fields going dim towards us.
    edge = []
    for i in range(0, W + 9, 6):
        edge.append((float(i), horizon - 18 - 14 * math.sin(i / 90.0) - 9 * math.sin(i / 23.0 + 1) -
                     rng.uniform(0, 6)))
    c.fill([d.solid(edge + [(W + 8.0, horizon + 6.0), (0.0, horizon + 6.0)])], d.rgb("#3E2E74"))
    c.fill_rect(0, horizon, W, H, d.linear(0, horizon, 0, H, [(0, d.rgb("#7A4E7E")), (0.15, d.rgb("#4A3466")),
                                                              (1, d.rgb("#1A1432"))]))
    c.glow(520, horizon + 8, 420, d.rgb("#FFB080"), 0.25, 0.12)
    # Furrows across the field on the right.
    c.fill([d.ellipse(1000, horizon + 20 + k * k * 5.5, 400 + k * 40, 1.2 + k * 0.25, 64) for k in range(1, 20)],
           d.rgb("#2A1E46"), 0.6)
    # The road running to the horizon, with its edge lines and centre dashes.
    vx, vy = 560, horizon + 2
    road = d.solid([(vx - 6, vy), (vx + 6, vy), (1060, H), (-80, H)])
    c.fill([road], d.linear(0, vy, 0, H, [(0, d.rgb("#6A4A7A")), (0.2, d.rgb("#3A2E5C")), (1, d.rgb("#1E1A3C"))]))

    def lane(f, y):  # x on the road at fraction f across it (0 left edge, 1 right edge) at height y
        t = (y - vy) / (H - vy)
        return (vx - 6) + ((-80) - (vx - 6)) * t + ((vx + 6 - (vx - 6)) + ((1060 + 80) - 12) * t) * f

    for f in (0.04, 0.96):
        c.fill([d.solid([(lane(f, vy + 4), vy + 4), (lane(f + 0.006, vy + 4), vy + 4),
                         (lane(f + 0.012, H), H), (lane(f - 0.012, H), H)])], d.rgb("#C8C0EE"), 0.45)
    dashes = []
    t = 0.03
    while t < 1.0:
        y0, y1 = vy + (H - vy) * t * t, vy + (H - vy) * min(1.0, (t + 0.035) ** 2)
        w0, w1 = 1 + 8 * t * t, 1 + 8 * min(1.0, (t + 0.035) ** 2)
        m0, m1 = lane(0.5, y0), lane(0.5, y1)
        dashes.append(d.solid([(m0 - w0, y0), (m0 + w0, y0), (m1 + w1, y1), (m1 - w1, y1)]))
        t += 0.07
    c.fill(dashes, d.rgb("#EDE6FF"), 0.6)
    # Poles of the power line along the road, shrinking into the distance.
    poles = []
    tops = []
    for k in range(7):
        t = 0.9 ** (k * 3)
        y = vy + (H - vy) * t * 0.75
        x = lane(1.12, y) + 90 * t
        h = 420 * t
        poles += [rect(x - 4 * t - 0.5, y - h, x + 4 * t + 0.5, y), rect(x - 30 * t, y - h + 24 * t, x + 30 * t,
                                                                          y - h + 30 * t + 0.6)]
        tops.append((x, y - h + 26 * t, t))
    c.fill(poles, d.rgb("#1A1434"))
    wires = []
    for (xa, ya, ta), (xb, yb, tb) in zip(tops, tops[1:]):
        for side in (-1, 1):
            pa, pb = (xa + side * 26 * ta, ya), (xb + side * 26 * tb, yb)
            sag = 20 * ta
            wires += d.stroke([pa, ((pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2 + sag), pb], 1.2, caps=False)
    c.fill(wires, d.rgb("#1A1434"), 0.7)
    # Birches far behind the stop, then the stop, then the big birches in front on the left.
    for x, h in ((1000, 240), (1060, 270), (1130, 250), (1200, 290), (1280, 260), (700, 120), (740, 110)):
        birch(c, x, horizon + 70 + h * 0.25, h, rng.uniform(-10, 10), rng)
    bus_stop(c, 840, 800, 300)
    # Grass and fallen leaves along the verges.
    grass = []
    for _ in range(700):
        side = rng.random() < 0.5
        y = rng.uniform(horizon + 40, H)
        x = lane(-0.05, y) - rng.uniform(0, 260) if side else lane(1.05, y) + rng.uniform(0, 240)
        t = (y - vy) / (H - vy)
        grass += d.stroke([(x, y), (x + rng.uniform(-5, 5) * t, y - rng.uniform(8, 22) * t)], 1 + 1.5 * t, caps=False)
    c.fill(grass, d.rgb("#5A3E58"), 0.7)
    fallen = [[] for _ in range(3)]
    for _ in range(500):
        y = rng.uniform(horizon + 120, H)
        t = (y - vy) / (H - vy)
        x = rng.choice((lane(-0.03, y) - rng.uniform(0, 300), lane(1.03, y) + rng.uniform(0, 260),
                        lane(rng.uniform(0.0, 0.15), y)))
        fallen[rng.randrange(3)].append(d.ellipse(x, y, 5 * t + 1, 2.2 * t + 0.6, 8))
    for group, colour in zip(fallen, ("#E08A2E", "#F2B33D", "#B05A2E")):
        c.fill(group, d.rgb(colour), 0.85)
    for x, h, lean in ((70, 1020, 24), (250, 820, -18)):
        birch(c, x, H + 20, h, lean, rng, density=0.3)
    return c
