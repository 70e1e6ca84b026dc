"""A small raster library for the launcher's pictures, standard library only.

Shapes are contours (lists of points) filled where their winding number is
positive, with sub-scanline anti-aliasing: solid contours run one way and
holes the other, so overlapping solids join and a hole cuts through them (and
a hole over nothing leaves nothing). Paints are colours
or functions of the pixel centre. The canvas keeps premultiplied floats and
is written as PNG with per-row filters (zlib + struct), which keeps smooth
gradients small.
"""
import math
import random
import struct
import zlib
from array import array

# ---------------------------------------------------------------- colours


def rgb(text, alpha=1.0):
    """'#RRGGBB' -> (r, g, b, a) floats in 0..1."""
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4)) + (alpha,)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smoothstep(e0, e1, x):
    t = min(1.0, max(0.0, (x - e0) / (e1 - e0)))
    return t * t * (3 - 2 * t)


def ramp(stops, t):
    """Colour at t of a list of (position, colour) stops sorted by position."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 1.0)
    return stops[-1][1]


def linear(x0, y0, x1, y1, stops):
    dx, dy = x1 - x0, y1 - y0
    inv = 1.0 / (dx * dx + dy * dy)

    def paint(x, y):
        return ramp(stops, ((x - x0) * dx + (y - y0) * dy) * inv)

    return paint


def radial(cx, cy, rx, ry, stops):
    def paint(x, y):
        return ramp(stops, math.hypot((x - cx) / rx, (y - cy) / ry))

    return paint


# ---------------------------------------------------------------- contours


def area(points):
    return 0.5 * sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))


def solid(points):
    """The contour turned so that it adds to the winding number."""
    points = list(points)
    return points if area(points) >= 0 else points[::-1]


def hole(points):
    points = list(points)
    return points if area(points) < 0 else points[::-1]


def ellipse(cx, cy, rx, ry, steps=96):
    return solid((cx + rx * math.cos(2 * math.pi * i / steps), cy + ry * math.sin(2 * math.pi * i / steps))
                 for i in range(steps))


def circle(cx, cy, r, steps=96):
    return ellipse(cx, cy, r, r, steps)


def arc_points(cx, cy, r, a0, a1, steps=24):
    return [(cx + r * math.cos(a0 + (a1 - a0) * i / steps), cy + r * math.sin(a0 + (a1 - a0) * i / steps))
            for i in range(steps + 1)]


def rounded_rect(x, y, w, h, r, steps=12):
    r = min(r, w / 2, h / 2)
    pts = []
    for cx, cy, a in ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90), (x + r, y + r, 180)):
        pts += arc_points(cx, cy, r, math.radians(a), math.radians(a + 90), steps)
    return solid(pts)


def rounded_polygon(points, r, steps=10):
    """A convex polygon with its corners rounded by radius r."""
    points = solid(points)
    n = len(points)
    out = []
    for i in range(n):
        p0, p1, p2 = points[i - 1], points[i], points[(i + 1) % n]
        u = _unit(p0[0] - p1[0], p0[1] - p1[1])
        v = _unit(p2[0] - p1[0], p2[1] - p1[1])
        half = math.acos(max(-1.0, min(1.0, u[0] * v[0] + u[1] * v[1]))) / 2
        bis = _unit(u[0] + v[0], u[1] + v[1])
        along, out_to_centre = r / math.tan(half), r / math.sin(half)
        c = (p1[0] + bis[0] * out_to_centre, p1[1] + bis[1] * out_to_centre)
        s0 = math.atan2(p1[1] + u[1] * along - c[1], p1[0] + u[0] * along - c[0])
        s1 = math.atan2(p1[1] + v[1] * along - c[1], p1[0] + v[0] * along - c[0])
        sweep = (s1 - s0 + math.pi) % (2 * math.pi) - math.pi
        out += arc_points(c[0], c[1], r, s0, s0 + sweep, steps)
    return solid(out)


def _unit(x, y):
    length = math.hypot(x, y)
    return x / length, y / length


def segment(ax, ay, bx, by, width):
    """A straight stroke with flat ends."""
    length = math.hypot(bx - ax, by - ay)
    nx, ny = -(by - ay) / length * width / 2, (bx - ax) / length * width / 2
    return solid([(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny), (ax - nx, ay - ny)])


def stroke(points, width, caps=True):
    """A polyline of the given width with round joins (and round caps)."""
    shapes = [segment(*a, *b, width) for a, b in zip(points, points[1:])]
    joints = points if caps else points[1:-1]
    shapes += [circle(x, y, width / 2, 40) for x, y in joints]
    return shapes


def transform(contours, scale=1.0, dx=0.0, dy=0.0):
    return [[(x * scale + dx, y * scale + dy) for x, y in c] for c in contours]


# ---------------------------------------------------------------- coverage


def coverage(width, height, contours, samples=4):
    """Anti-aliased coverage of the contours, positive winding: (array of floats, bbox)."""
    edges = []
    for c in contours:
        for (x0, y0), (x1, y1) in zip(c, c[1:] + c[:1]):
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
    cover = array("f", bytes(4 * width * height))
    if not edges:
        return cover, (0, 0, 0, 0)
    top = max(0, int(math.floor(min(min(e[1], e[3]) for e in edges))))
    bottom = min(height, int(math.ceil(max(max(e[1], e[3]) for e in edges))))
    rows = [[] for _ in range(height)]
    for e in edges:
        lo, hi = min(e[1], e[3]), max(e[1], e[3])
        for row in range(max(top, int(lo)), min(bottom, int(math.ceil(hi)))):
            rows[row].append(e)
    step = 1.0 / samples
    left_most, right_most = width, 0
    for row in range(top, bottom):
        active = rows[row]
        if not active:
            continue
        base = row * width
        for s in range(samples):
            yc = row + (s + 0.5) * step
            hits = []
            for x0, y0, x1, y1 in active:
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    hits.append((x0 + (yc - y0) * (x1 - x0) / (y1 - y0), 1 if y1 < y0 else -1))
            hits.sort()
            winding = 0
            for x, d in hits:
                before = winding
                winding += d
                if before <= 0 < winding:
                    start = x
                elif winding <= 0 < before:
                    xa, xb = max(0.0, start), min(float(width), x)
                    if xb <= xa:
                        continue
                    ia, ib = int(xa), int(xb)
                    left_most, right_most = min(left_most, ia), max(right_most, ib + 1)
                    if ia == ib:
                        cover[base + ia] += (xb - xa) * step
                        continue
                    cover[base + ia] += (ia + 1 - xa) * step
                    for ix in range(ia + 1, ib):
                        cover[base + ix] += step
                    if ib < width:
                        cover[base + ib] += (xb - ib) * step
    return cover, (max(0, left_most), top, min(width, right_most), bottom)


# ---------------------------------------------------------------- canvas


class Canvas:
    def __init__(self, width, height, background=None):
        self.width, self.height = width, height
        n = width * height
        self.r, self.g, self.b, self.a = (array("f", bytes(4 * n)) for _ in range(4))
        if background:
            self.fill_rect(0, 0, width, height, background)

    def blend(self, i, colour, amount):
        cr, cg, cb, ca = colour
        k = ca * amount
        if k <= 0:
            return
        if k > 1:
            k = 1.0
        inv = 1.0 - k
        self.r[i] = cr * k + self.r[i] * inv
        self.g[i] = cg * k + self.g[i] * inv
        self.b[i] = cb * k + self.b[i] * inv
        self.a[i] = k + self.a[i] * inv

    def fill(self, contours, paint, opacity=1.0, samples=4):
        """Paints the shapes with a colour or a function of (x, y)."""
        cover, (x0, y0, x1, y1) = coverage(self.width, self.height, contours, samples)
        constant = not callable(paint)
        for y in range(y0, y1):
            base = y * self.width
            for x in range(x0, x1):
                c = cover[base + x]
                if c > 0.0005:
                    self.blend(base + x, paint if constant else paint(x + 0.5, y + 0.5), min(c, 1.0) * opacity)

    def fill_rect(self, x0, y0, x1, y1, paint, opacity=1.0):
        """Paints a pixel-aligned rectangle (no coverage pass)."""
        constant = not callable(paint)
        for y in range(max(0, y0), min(self.height, y1)):
            base = y * self.width
            for x in range(max(0, x0), min(self.width, x1)):
                self.blend(base + x, paint if constant else paint(x + 0.5, y + 0.5), opacity)

    def glow(self, cx, cy, radius, colour, strength=1.0, squash=1.0):
        """A soft Gaussian light: strength at the centre, fading to nothing by the radius."""
        ry = radius * squash
        for y in range(max(0, int(cy - ry)), min(self.height, int(cy + ry) + 1)):
            base = y * self.width
            dy = (y + 0.5 - cy) / ry
            for x in range(max(0, int(cx - radius)), min(self.width, int(cx + radius) + 1)):
                dx = (x + 0.5 - cx) / radius
                d = dx * dx + dy * dy
                if d < 1.0:
                    self.blend(base + x, colour, strength * math.exp(-4.0 * d) * (1.0 - d))

    def shade(self, function):
        """Rewrites every pixel: function(x, y, r, g, b, a) -> (r, g, b, a), premultiplied."""
        for y in range(self.height):
            base = y * self.width
            for x in range(self.width):
                i = base + x
                self.r[i], self.g[i], self.b[i], self.a[i] = function(x, y, self.r[i], self.g[i], self.b[i],
                                                                      self.a[i])

    def scaled(self, width, height):
        """A bilinear resample of this canvas (for soft layers drawn at a lower size)."""
        out = Canvas(width, height)
        sx, sy = self.width / width, self.height / height
        for y in range(height):
            fy = min(max((y + 0.5) * sy - 0.5, 0.0), self.height - 1.0)
            y0 = int(fy)
            y1 = min(y0 + 1, self.height - 1)
            ty = fy - y0
            for x in range(width):
                fx = min(max((x + 0.5) * sx - 0.5, 0.0), self.width - 1.0)
                x0 = int(fx)
                x1 = min(x0 + 1, self.width - 1)
                tx = fx - x0
                i = y * width + x
                for src, dst in ((self.r, out.r), (self.g, out.g), (self.b, out.b), (self.a, out.a)):
                    top = src[y0 * self.width + x0] * (1 - tx) + src[y0 * self.width + x1] * tx
                    low = src[y1 * self.width + x0] * (1 - tx) + src[y1 * self.width + x1] * tx
                    dst[i] = top * (1 - ty) + low * ty
        return out

    def pixels(self, alpha=True, dither=0.0, seed=1):
        """8-bit rows, straight alpha; dither adds that much triangular noise (in 1/255 steps)."""
        noise = random.Random(seed)
        rows = []
        for y in range(self.height):
            row = bytearray()
            base = y * self.width
            for x in range(self.width):
                i = base + x
                a = self.a[i]
                if alpha:
                    k = 1.0 / a if a > 1e-6 else 0.0
                    values = (self.r[i] * k, self.g[i] * k, self.b[i] * k)
                else:
                    values = (self.r[i], self.g[i], self.b[i])
                for v in values:
                    if dither:
                        v += (noise.random() - noise.random()) * dither / 255.0
                    row.append(min(255, max(0, int(v * 255.0 + 0.5))))
                if alpha:
                    row.append(min(255, max(0, int(a * 255.0 + 0.5))))
            rows.append(bytes(row))
        return rows

    def png(self, alpha=True, dither=0.0):
        return encode_png(self.width, self.height, self.pixels(alpha, dither), alpha)


# ---------------------------------------------------------------- PNG


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filtered(row, prior, bpp):
    """The row under the filter that leaves the smallest sum of magnitudes."""
    n = len(row)
    left = bytes(bpp) + row[:-bpp]
    upper_left = bytes(bpp) + prior[:-bpp]
    candidates = [
        b"\x00" + row,
        b"\x01" + bytes((row[i] - left[i]) & 255 for i in range(n)),
        b"\x02" + bytes((row[i] - prior[i]) & 255 for i in range(n)),
        b"\x03" + bytes((row[i] - ((left[i] + prior[i]) >> 1)) & 255 for i in range(n)),
        b"\x04" + bytes((row[i] - _paeth(left[i], prior[i], upper_left[i])) & 255 for i in range(n)),
    ]
    return min(candidates, key=lambda c: sum(v if v < 128 else 256 - v for v in c[1:]))


def encode_png(width, height, rows, alpha=True):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    bpp = 4 if alpha else 3
    prior = bytes(width * bpp)
    data = bytearray()
    for row in rows:
        data += _filtered(row, prior, bpp)
        prior = row
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(data), 9)) +
            chunk(b"IEND", b""))
