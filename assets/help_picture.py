"""The F1 help picture of the launcher: the game's keys, drawn with the
shipped Open Sans outlines.

The letters are the glyph outlines of fonts/OpenSans-*.ttf, read with
fontTools (Debian package python3-fonttools), flattened into contours and
filled by drawing.py like every other shape.
"""
import os

import drawing as d

ASSETS = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 1600, 900

WHITE = d.rgb("#FFFFFF")
INK = d.rgb("#EDEDED")
MUTED = d.rgb("#A9B4C6")
BLUE = d.rgb("#2F6BFF")
LILAC = d.rgb("#9B6BFF")
KEY_FILL = d.rgb("#1B2A44")
KEY_EDGE = d.rgb("#3D5378")

# (keys, what they do), one row each; a row may show several keys.
MOVING = [
    (["W", "A", "S", "D"], "Движение"),
    (["Shift"], "Бег"),
    (["Пробел"], "Прыжок"),
    (["Ctrl"], "Присесть"),
    (["F"], "Сесть в транспорт / выйти"),
    (["E"], "Взаимодействие"),
]
TALKING = [
    (["T"], "Чат"),
    (["M"], "Карта"),
    (["I"], "Инвентарь"),
    (["Tab"], "Список игроков"),
    (["F12"], "Снимок экрана"),
    (["Esc"], "Меню игры"),
]


class _Outline:
    """A pen of fontTools that flattens a glyph into drawing.py contours."""

    def __init__(self, glyph_set, place):
        from fontTools.pens.basePen import BasePen

        outline = self

        class Pen(BasePen):
            def _moveTo(self, p):
                outline.current = [place(p)]

            def _lineTo(self, p):
                outline.current.append(place(p))

            def _curveToOne(self, p1, p2, p3):
                p0 = self._getCurrentPoint()
                for i in range(1, 9):
                    t = i / 8
                    u = 1 - t
                    outline.current.append(place((
                        u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                        u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1])))

            def _qCurveToOne(self, p1, p2):
                p0 = self._getCurrentPoint()
                for i in range(1, 7):
                    t = i / 6
                    u = 1 - t
                    outline.current.append(place((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                                                  u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1])))

            def _closePath(self):
                if len(outline.current) > 2:
                    # Outlines run clockwise with y up, so flipped onto the
                    # canvas they add to the winding number as drawing.py
                    # wants; their holes run the other way and stay holes.
                    outline.contours.append(outline.current)
                outline.current = []

            _endPath = _closePath

        self.contours = []
        self.current = []
        self.pen = Pen(glyph_set)


class Face:
    def __init__(self, file):
        from fontTools.ttLib import TTFont

        self.font = TTFont(os.path.join(ASSETS, "fonts", file))
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()
        self.em = self.font["head"].unitsPerEm
        self.metrics = self.font["hmtx"].metrics

    def width(self, text, size):
        return sum(self.metrics[self.cmap[ord(ch)]][0] for ch in text) * size / self.em

    def contours(self, text, size, x, baseline):
        """The text's contours with its baseline at y and its left edge at x."""
        scale = size / self.em
        shapes = []
        for ch in text:
            name = self.cmap[ord(ch)]
            left = x
            outline = _Outline(self.glyphs, lambda p, left=left: (left + p[0] * scale, baseline - p[1] * scale))
            self.glyphs[name].draw(outline.pen)
            shapes += outline.contours
            x += self.metrics[name][0] * scale
        return shapes


def _key(c, bold, x, top, label):
    """One key cap; returns its right edge."""
    size = 30
    width = max(62, bold.width(label, size) + 40)
    c.fill([d.rounded_rect(x, top, width, 62, 12)], KEY_EDGE)
    c.fill([d.rounded_rect(x + 2, top + 2, width - 4, 56, 10)], KEY_FILL)
    c.fill(bold.contours(label, size, x + (width - bold.width(label, size)) / 2, top + 42), WHITE, samples=8)
    return x + width


def _column(c, bold, regular, x, top, heading, rows):
    c.fill(bold.contours(heading, 34, x, top), MUTED, samples=8)
    c.fill([d.rounded_rect(x, top + 18, 90, 5, 2.5)], d.linear(x, 0, x + 90, 0, [(0, BLUE), (1, LILAC)]))
    y = top + 60
    for keys, action in rows:
        right = x
        for label in keys:
            right = _key(c, bold, right, y, label) + 10
        assert right <= x + 300, keys
        c.fill(regular.contours(action, 32, x + 310, y + 42), INK, samples=8)
        y += 84


def help_overlay():
    bold = Face("OpenSans-Bold.ttf")
    regular = Face("OpenSans-Regular.ttf")
    c = d.Canvas(WIDTH, HEIGHT)
    c.fill_rect(0, 0, WIDTH, HEIGHT, d.linear(0, 0, WIDTH, HEIGHT, [(0, d.rgb("#0E1D36")), (1, d.rgb("#17143A"))]))
    c.glow(WIDTH * 0.82, HEIGHT * 0.1, 520, d.rgb("#6A3DF0", 0.22))
    c.glow(WIDTH * 0.1, HEIGHT * 0.95, 480, d.rgb("#2F6BFF", 0.16))

    c.fill(bold.contours("Управление в игре", 58, 80, 118), WHITE, samples=8)
    c.fill(regular.contours("F1 в игре открывает и скрывает эту подсказку.", 30, 80, 172), MUTED, samples=8)
    _column(c, bold, regular, 80, 262, "Передвижение", MOVING)
    _column(c, bold, regular, 900, 262, "Общение и меню", TALKING)
    c.fill([d.rounded_rect(80, 820, WIDTH - 160, 2, 1)], d.rgb("#FFFFFF", 0.12))
    c.fill(regular.contours("Подробнее об игре — в разделе «Помощь» на сайте TREVALON.", 28, 80, 866), MUTED, samples=8)
    return c
