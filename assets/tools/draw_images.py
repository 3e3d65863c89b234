#!/usr/bin/python3
"""Draws Pictavon's own pictures.

Writes, below the assets folder:
  themes/handdrawn/<Name>_<size>.png   every menu and tool bar icon at 16, 24, 32, 48, 64 px
  themes/handdrawn/<Name>Button.png    the three large buttons of the main window
  themes/handdrawn/theme.cfg           the theme's description (8-bit text, CR LF)
  builtin/banner.bmp                   the about window's banner, 360 x 40, 24 bits a pixel
  icons/quillmer_<size>.png            the application icon that the desktop shows for the
                                       installed program, at 16 to 256 px

The build compiles banner.bmp, the button pictures and the 16 px icons into the program
and packs the theme folder into the default theme archive; it never runs this script.
Run it after changing a drawing and commit what it writes:

  /usr/bin/python3 assets/tools/draw_images.py
  /usr/bin/python3 assets/tools/draw_images.py --sheets /tmp/sheets   # contact sheets to look at

It needs Pillow (Debian's python3-pil) and the DejaVu fonts (fonts-dejavu-core).

Every drawing is made on a 16-unit grid. At 16 and 24 px the outlines are one pixel wide
and every corner and straight edge is moved onto the pixel grid, so the small icons stay
sharp; from 32 px on the outlines get thicker and wobble a little, like a pen on paper.
Shapes are filled by sampling the centre of each pixel of a finer grid (up to 16 x 16
samples a pixel), which gives exact coverage: an edge on a pixel boundary stays crisp.
"""

import argparse
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

ICON_SIZES = (16, 24, 32, 48, 64)

# Command names of the menu and tool bar images.
ICON_NAMES = (
    "New", "Add", "InFiles", "InFolder", "OutFolder", "OutFormat", "FavFolder",
    "ImportFiles", "ExportFiles", "Exit", "Copy", "Delete", "SelectAll", "Convert",
    "Error", "Preferences", "CustomConverter", "Help", "Email", "Web", "Updates", "About",
)

# The large buttons: command name, file name, size.
BUTTONS = (
    ("Convert", "ConvertButton.png", 64),
    ("InFiles", "InFilesButton.png", 48),
    ("InFolder", "InFolderButton.png", 48),
)

# The application icon: the Convert button's drawing, at the sizes a desktop asks for.
APP_ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)

THEME_NAME = "Hand-drawn"
BANNER_SIZE = (360, 40)
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# The palette: an ink for outlines, paper, and a few clear colours with a light tint.
INK = (44, 50, 64)
PAPER = (253, 252, 246)
GREY = (148, 157, 171)
GREY_LIGHT = (214, 219, 226)
BLUE = (60, 132, 216)
BLUE_LIGHT = (160, 204, 244)
GREEN = (72, 172, 78)
GREEN_LIGHT = (170, 222, 150)
RED = (224, 66, 56)
YELLOW = (248, 198, 60)
YELLOW_DARK = (226, 158, 40)


# --------------------------------------------------------------------------- drawing


class Pen:
    """Draws shapes given on a 16-unit grid into an RGBA picture of `size` pixels."""

    def __init__(self, size, seed):
        self.width = self.height = size
        self.size = size
        self.s = size / 16.0
        self.crisp = size <= 24
        # Samples a pixel along each axis: enough for smooth curves, few enough for speed.
        self.F = 16 if size <= 24 else (12 if size <= 32 else 8)
        # Outline width in pixels.
        self.lw = 1.0 if self.crisp else 2.0 + (size - 32) / 32.0
        self.seed = seed
        # From 32 px on, the drawing shrinks a little about the centre so that the
        # thicker, wobbling outlines of shapes at the grid's edge stay inside the picture.
        self.k = 1.0 if self.crisp else (size / 2 - self.lw * 0.75) / (7.5 * self.s)
        self.img = Image.new("RGBA", (self.width, self.height), (0, 0, 0, 0))

    # -- coordinates

    def _snap_stroke(self, v, width_px):
        """Puts a stroke's centre line where a stroke of that width covers whole pixels."""
        if not self.crisp:
            return v
        w = round(width_px)
        if abs(width_px - w) > 1e-6:
            return v
        if w % 2 == 1:
            return math.floor(v) + 0.5
        return float(round(v))

    def _snap_edge(self, v):
        return float(round(v)) if self.crisp else v

    def to_px(self, x, y):
        k = self.s * self.k
        return self.width / 2 + (x - 8) * k, self.height / 2 + (y - 8) * k

    def px(self, pts, stroke_px=None):
        out = []
        for x, y in pts:
            x, y = self.to_px(x, y)
            if stroke_px is None:
                out.append((self._snap_edge(x), self._snap_edge(y)))
            else:
                out.append((self._snap_stroke(x, stroke_px), self._snap_stroke(y, stroke_px)))
        return out

    # -- hand-drawn wobble

    @staticmethod
    def _noise(rng):
        """A smooth random function of the arc length, about -1 to 1."""
        waves = [(rng.uniform(0.08, 0.2), rng.uniform(0, 2 * math.pi), a) for a in (0.6, 0.4)]
        return lambda t: sum(a * math.sin(f * t + p) for f, p, a in waves)

    def wobble(self, pts, closed):
        """Splits a path into short steps and pushes them sideways a little."""
        if self.crisp or len(pts) < 2:
            return pts, [1.0] * len(pts)
        seq = list(pts) + ([pts[0]] if closed else [])
        fine = [seq[0]]
        for (x0, y0), (x1, y1) in zip(seq, seq[1:]):
            n = max(1, int(math.hypot(x1 - x0, y1 - y0) / 2.0))
            for i in range(1, n + 1):
                fine.append((x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n))
        # The same path wobbles the same way each time it is drawn, so that a fill and
        # an outline drawn apart still meet.
        rng = random.Random(self.seed + ":" + ",".join(f"{x:.2f},{y:.2f}" for x, y in pts))
        side, weight = self._noise(rng), self._noise(rng)
        amp = 0.22 * self.lw
        out, widths, t = [], [], 0.0
        for i, (x, y) in enumerate(fine):
            if i:
                t += math.hypot(x - fine[i - 1][0], y - fine[i - 1][1])
            a = fine[i - 1] if i else fine[0]
            b = fine[i + 1] if i + 1 < len(fine) else fine[-1]
            dx, dy = b[0] - a[0], b[1] - a[1]
            d = math.hypot(dx, dy) or 1.0
            k = amp * side(t)
            out.append((x - dy / d * k, y + dx / d * k))
            widths.append(1.0 + 0.18 * weight(t))
        if closed:
            out[-1] = out[0]
            widths[-1] = widths[0]
        return out, widths

    # -- rasterising

    def _mask(self):
        return Image.new("L", (self.width * self.F, self.height * self.F), 0)

    def _fill_rings(self, draw, rings):
        """Fills polygons (even-odd over all rings) by sampling pixel centres."""
        F = self.F
        edges = []
        ymin, ymax = float("inf"), float("-inf")
        for ring in rings:
            pts = [(x * F, y * F) for x, y in ring]
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if y0 != y1:
                    edges.append((x0, y0, x1, y1))
                ymin, ymax = min(ymin, y0), max(ymax, y0)
        if not edges:
            return
        limit = self.height * F
        for row in range(max(0, math.ceil(ymin - 0.5)), min(limit, math.floor(ymax - 0.5) + 1)):
            yc = row + 0.5
            xs = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for xa, xb in zip(xs[0::2], xs[1::2]):
                i0 = max(0, math.ceil(xa - 0.5))
                i1 = min(self.width * F - 1, math.ceil(xb - 0.5) - 1)
                if i1 >= i0:
                    draw.line((i0, row, i1, row), fill=255)

    def _composite(self, mask, colour):
        cover = mask.reduce(self.F)
        layer = Image.new("RGBA", (self.width, self.height), colour + (255,))
        layer.putalpha(cover)
        self.img = Image.alpha_composite(self.img, layer)

    def _stroke_pieces(self, draw, pts, widths, width_px, closed):
        seq = list(pts) + ([pts[0]] if closed and pts[0] != pts[-1] else [])
        ws = list(widths) + ([widths[0]] if len(seq) > len(pts) else [])
        for (x0, y0), (x1, y1), w0, w1 in zip(seq, seq[1:], ws, ws[1:]):
            dx, dy = x1 - x0, y1 - y0
            d = math.hypot(dx, dy)
            if d == 0:
                continue
            nx, ny = -dy / d, dx / d
            h0, h1 = width_px * w0 / 2, width_px * w1 / 2
            self._fill_rings(draw, [[(x0 + nx * h0, y0 + ny * h0), (x1 + nx * h1, y1 + ny * h1),
                                     (x1 - nx * h1, y1 - ny * h1), (x0 - nx * h0, y0 - ny * h0)]])
        for (x, y), w in zip(seq, ws):
            h = width_px * w / 2
            if self.crisp:
                self._fill_rings(draw, [[(x - h, y - h), (x + h, y - h), (x + h, y + h), (x - h, y + h)]])
            else:
                n = max(8, int(h * 2 * math.pi / 0.7))
                self._fill_rings(draw, [[(x + h * math.cos(2 * math.pi * i / n),
                                          y + h * math.sin(2 * math.pi * i / n)) for i in range(n)]])

    # -- shapes (coordinates in grid units)

    def shape(self, rings, fill=None, stroke=INK, width=1.0, closed=True, snap=True):
        """A path or several rings: filled (even-odd), then outlined `width` outlines wide."""
        if rings and isinstance(rings[0][0], (int, float)):
            rings = [rings]
        width_px = self.lw * width
        if snap:
            px_rings = [self.px(r, width_px if stroke else None) for r in rings]
        else:
            px_rings = [[self.to_px(x, y) for x, y in r] for r in rings]
        drawn = [self.wobble(r, closed) for r in px_rings]
        if fill is not None:
            mask = self._mask()
            self._fill_rings(ImageDraw.Draw(mask), [p for p, _ in drawn])
            self._composite(mask, fill)
        if stroke is not None:
            mask = self._mask()
            d = ImageDraw.Draw(mask)
            for p, w in drawn:
                self._stroke_pieces(d, p, w, width_px, closed)
            self._composite(mask, stroke)

    def rect(self, x0, y0, x1, y1, fill=None, stroke=INK, width=1.0, **kw):
        self.shape([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], fill, stroke, width, **kw)

    def line(self, pts, colour=INK, width=1.0, **kw):
        self.shape(pts, None, colour, width, closed=False, **kw)

    def circle_pts(self, cx, cy, r, a0=0.0, a1=360.0, steps=None):
        """Points of a circle or arc; angles in degrees, clockwise from 3 o'clock."""
        if steps is None:
            steps = max(12, int(abs(a1 - a0) / 360.0 * 2 * math.pi * r * self.s / 0.8))
        return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
                 cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps)))
                for i in range(steps + (0 if a1 - a0 >= 360 else 1))]

    def circle(self, cx, cy, r, fill=None, stroke=INK, width=1.0, **kw):
        self.shape(self.circle_pts(cx, cy, r), fill, stroke, width, snap=False, **kw)

    def arc(self, cx, cy, r, a0, a1, colour=INK, width=1.0, **kw):
        self.shape(self.circle_pts(cx, cy, r, a0, a1), None, colour, width, closed=False,
                   snap=False, **kw)


# --------------------------------------------------------------------------- parts


def page(p, x0, y0, x1, y1, fold=3, lines=0, fill=PAPER):
    """A sheet of paper with a turned-down corner and optional text lines."""
    p.shape([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)], fill=fill)
    p.shape([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], fill=GREY_LIGHT)
    for i in range(lines):
        y = y0 + fold + 2 + 2 * i
        if y < y1 - 1:
            p.line([(x0 + 2, y), (x1 - 2 - (2 if i % 2 else 0), y)], GREY)


def folder(p, x0, y0, x1, y1):
    """A yellow folder: back with a tab, and a lighter front."""
    tab = max(4, (x1 - x0) * 0.4)
    p.shape([(x0, y0), (x0 + tab - 1, y0), (x0 + tab + 1, y0 + 2), (x1, y0 + 2), (x1, y1),
             (x0, y1)], fill=YELLOW_DARK)
    p.shape([(x0, y0 + 4), (x1, y0 + 4), (x1, y1), (x0, y1)], fill=YELLOW)


def picture(p, x0, y0, x1, y1):
    """A photo: sky, a sun and a green hill in a frame."""
    p.rect(x0, y0, x1, y1, fill=BLUE_LIGHT, stroke=None)
    w, h = x1 - x0, y1 - y0
    p.circle(x0 + w * 0.7, y0 + h * 0.32, max(1.2, w * 0.12), fill=YELLOW, stroke=None)
    p.shape([(x0, y1), (x0, y0 + h * 0.7), (x0 + w * 0.35, y0 + h * 0.4),
             (x0 + w * 0.65, y0 + h * 0.75), (x0 + w * 0.8, y0 + h * 0.62), (x1, y0 + h * 0.85),
             (x1, y1)], fill=GREEN, stroke=None)
    p.rect(x0, y0, x1, y1, fill=None)


def sparkle(p, cx, cy, r=4.0):
    """A four-pointed yellow star."""
    pts = []
    for i in range(8):
        rr = r if i % 2 == 0 else r * 0.38
        a = math.radians(-90 + 45 * i)
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    p.shape(pts, fill=YELLOW, snap=False)


def plus_badge(p, cx, cy, arm=3.5, half=1.5, fill=GREEN):
    """A plus sign with an outline, centred on (cx, cy)."""
    a, h = arm, half
    p.shape([(cx - h, cy - a), (cx + h, cy - a), (cx + h, cy - h), (cx + a, cy - h),
             (cx + a, cy + h), (cx + h, cy + h), (cx + h, cy + a), (cx - h, cy + a),
             (cx - h, cy + h), (cx - a, cy + h), (cx - a, cy - h), (cx - h, cy - h)], fill=fill)


def arrow_right(p, x0, x1, cy, shaft=2, head=4, fill=BLUE):
    """A right-pointing block arrow from x0 to its tip at x1, centred on cy.

    With cy on a pixel centre (n + 0.5) and whole-number shaft and head half-heights, the
    arrow is symmetric at 16 px: a shaft of 2 gives a 3-pixel bar inside its outline.
    """
    xh = x1 - head
    p.shape([(x0, cy - shaft), (xh, cy - shaft), (xh, cy - head), (x1, cy), (xh, cy + head),
             (xh, cy + shaft), (x0, cy + shaft)], fill=fill)


# --------------------------------------------------------------------------- icons
# Each draws on the 16-unit grid; a stroke along a pixel row at 16 px is at y + 0.5.


def icon_new(p):
    page(p, 2.5, 1.5, 13.5, 14.5, fold=4)
    sparkle(p, 11.5, 11.5)


def icon_add(p):
    plus_badge(p, 8, 8, arm=6.5, half=2.5)


def icon_in_files(p):
    picture(p, 0.5, 1.5, 12.5, 11.5)
    plus_badge(p, 12, 12)


def icon_in_folder(p):
    folder(p, 0.5, 1.5, 13.5, 12.5)
    plus_badge(p, 12, 12)


def icon_out_folder(p):
    folder(p, 0.5, 1.5, 13.5, 12.5)
    arrow_right(p, 6.5, 15.5, 11.5, shaft=2, head=4)


def icon_fav_folder(p):
    folder(p, 0.5, 1.5, 13.5, 12.5)
    heart = []
    for i in range(40):
        t = 2 * math.pi * i / 40
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        heart.append((11.5 + x * 0.24, 11.3 - y * 0.24))
    p.shape(heart, fill=RED, snap=False)


def icon_out_format(p):
    for y, x, colour in ((3.5, 10, BLUE), (8.5, 5, GREEN), (13.5, 9, RED)):
        p.line([(1.5, y), (14.5, y)], GREY)
        p.rect(x - 2.5, y - 2, x + 1.5, y + 2, fill=colour)


def icon_import_files(p):
    page(p, 5.5, 1.5, 14.5, 14.5, fold=3, lines=4)
    arrow_right(p, 0.5, 9.5, 8.5, fill=GREEN)


def icon_export_files(p):
    page(p, 1.5, 1.5, 10.5, 14.5, fold=3, lines=4)
    arrow_right(p, 6.5, 15.5, 8.5, fill=BLUE)


def icon_exit(p):
    p.rect(1.5, 1.5, 9.5, 14.5, fill=GREY_LIGHT)
    p.shape([(1.5, 1.5), (6.5, 3.5), (6.5, 15.5), (1.5, 14.5)], fill=BLUE)
    arrow_right(p, 6.5, 15.5, 8.5, fill=RED)


def icon_copy(p):
    page(p, 1.5, 0.5, 10.5, 11.5, fold=3, lines=0)
    page(p, 5.5, 4.5, 14.5, 15.5, fold=3, lines=3)


def icon_delete(p):
    e, q = 6.0, 2.0
    c = 8.0
    pts = [(-e, -e + q), (-e + q, -e), (0, -q), (e - q, -e), (e, -e + q), (q, 0),
           (e, e - q), (e - q, e), (0, q), (-e + q, e), (-e, e - q), (-q, 0)]
    p.shape([(c + x, c + y) for x, y in pts], fill=RED)


def icon_select_all(p):
    for y in (4, 7, 10):
        p.rect(4, y, 12, y + 2, fill=BLUE, stroke=None)
    # A dashed frame: dashes two pixels long at 16 px, one pixel apart.
    for i in range(0, 13, 3):
        t0, t1 = 1.5 + i, min(14.5, 2.5 + i)
        for seg in ([(t0, 1.5), (t1, 1.5)], [(14.5, t0), (14.5, t1)],
                    [(t0, 14.5), (t1, 14.5)], [(1.5, t0), (1.5, t1)]):
            p.line(seg, GREY)


def icon_convert(p):
    p.circle(8, 8, 6.5, fill=GREEN)
    p.shape([(4, 7), (8, 7), (8, 4), (12, 8), (8, 12), (8, 9), (4, 9)], fill=PAPER, stroke=None)


def icon_error(p):
    p.circle(8, 8, 6.5, fill=RED)
    p.rect(7, 3, 9, 9, fill=PAPER, stroke=None)
    p.rect(7, 10, 9, 12, fill=PAPER, stroke=None)


def icon_preferences(p):
    ring = []
    teeth = 8
    for i in range(teeth * 4):
        a = 2 * math.pi * (i - 0.5) / (teeth * 4)
        r = 7.0 if (i % 4) in (0, 1) else 5.0
        ring.append((8 + r * math.cos(a), 8 + r * math.sin(a)))
    hole = p.circle_pts(8, 8, 2.0)
    p.shape([ring, hole], fill=GREY, snap=False)


def icon_custom_converter(p):
    p.shape([(9.2, 10.8), (10.8, 9.2), (15, 13.4), (13.4, 15)], fill=GREY, snap=False)
    p.circle(6.5, 6.5, 5, fill=BLUE_LIGHT)


def icon_help(p):
    p.circle(8, 8, 6.5, fill=BLUE)
    if p.size <= 16:
        # The question mark built from whole pixels.
        for r in ((6, 3, 10, 5), (5, 4, 7, 6), (9, 4, 11, 7), (8, 6, 10, 8), (7, 7, 9, 10),
                  (7, 11, 9, 13)):
            p.rect(*r, fill=PAPER, stroke=None)
    else:
        p.arc(8, 6.3, 2.2, 190, 405, PAPER, width=2)
        p.line([(8, 8.2), (8, 9.5)], PAPER, width=2)
        p.rect(7, 11, 9, 13, fill=PAPER, stroke=None)


def icon_email(p):
    p.rect(0.5, 3.5, 15.5, 13.5, fill=PAPER)
    p.line([(0.5, 3.5), (8, 9), (15.5, 3.5)], INK)


def icon_web(p):
    rim = p.circle_pts(8, 8, 6.5)
    p.shape(rim, fill=BLUE, stroke=None, snap=False)
    p.shape([(8 + 2.6 * math.cos(a), 8 + 6.5 * math.sin(a))
             for a in (2 * math.pi * i / 32 for i in range(32))], stroke=BLUE_LIGHT, snap=False)
    p.line([(1.5, 8), (14.5, 8)], BLUE_LIGHT)
    p.shape(rim, fill=None, snap=False)


def icon_updates(p):
    # A band three quarters round, its head pointing clockwise back to where it started.
    cx, cy, r_out, r_in, spread = 8, 8.4, 6.0, 3.0, 1.8
    a0, a1 = 0, 265
    tip = math.radians(a1 + 50)
    end = math.radians(a1)
    mid = (r_out + r_in) / 2
    head = [(cx + (r_out + spread) * math.cos(end), cy + (r_out + spread) * math.sin(end)),
            (cx + mid * math.cos(tip), cy + mid * math.sin(tip)),
            (cx + (r_in - spread) * math.cos(end), cy + (r_in - spread) * math.sin(end))]
    p.shape(p.circle_pts(cx, cy, r_out, a0, a1) + head + p.circle_pts(cx, cy, r_in, a1, a0),
            fill=GREEN, snap=False)


def icon_about(p):
    p.circle(8, 8, 6.5, fill=PAPER)
    p.rect(7, 3, 9, 5, fill=BLUE, stroke=None)
    p.rect(7, 6, 9, 12, fill=BLUE, stroke=None)


ICONS = {
    "New": icon_new, "Add": icon_add, "InFiles": icon_in_files, "InFolder": icon_in_folder,
    "OutFolder": icon_out_folder, "OutFormat": icon_out_format, "FavFolder": icon_fav_folder,
    "ImportFiles": icon_import_files, "ExportFiles": icon_export_files, "Exit": icon_exit,
    "Copy": icon_copy, "Delete": icon_delete, "SelectAll": icon_select_all,
    "Convert": icon_convert, "Error": icon_error, "Preferences": icon_preferences,
    "CustomConverter": icon_custom_converter, "Help": icon_help, "Email": icon_email,
    "Web": icon_web, "Updates": icon_updates, "About": icon_about,
}


def draw_icon(name, size):
    p = Pen(size, seed=f"{name}/{size}")
    ICONS[name](p)
    return p.img


# --------------------------------------------------------------------------- buttons


def button_convert(p):
    picture(p, 1.5, 1.5, 11.5, 10.5)
    p.circle(10.5, 10.5, 5, fill=GREEN)
    p.shape([(7.5, 9.8), (10.5, 9.8), (10.5, 7.8), (13.5, 10.5), (10.5, 13.2), (10.5, 11.2),
             (7.5, 11.2)], fill=PAPER, stroke=None, snap=False)


def button_in_files(p):
    picture(p, 3.5, 0.5, 14.5, 9.5)
    picture(p, 0.5, 3.5, 11.5, 12.5)
    plus_badge(p, 12, 12)


def button_in_folder(p):
    # A folder with a photo sticking out of it.
    x0, y0, x1, y1 = 0.5, 1.5, 13.5, 13.5
    p.shape([(x0, y0), (x0 + 4, y0), (x0 + 6, y0 + 2), (x1, y0 + 2), (x1, y1), (x0, y1)],
            fill=YELLOW_DARK)
    picture(p, 3, 3.5, 12, 10)
    p.shape([(x0, y0 + 6), (x1, y0 + 6), (x1, y1), (x0, y1)], fill=YELLOW)
    plus_badge(p, 12, 12)


BUTTON_DRAWINGS = {"Convert": button_convert, "InFiles": button_in_files,
                   "InFolder": button_in_folder}


def draw_button(name, size):
    p = Pen(size, seed=f"button/{name}")
    BUTTON_DRAWINGS[name](p)
    return p.img


def draw_app_icon(size):
    p = Pen(size, seed="app-icon")
    button_convert(p)
    return p.img


# --------------------------------------------------------------------------- banner


def draw_banner():
    w, h = BANNER_SIZE
    img = Image.new("RGB", (w, h), PAPER)
    mark = Pen(32, seed="banner")
    button_convert(mark)
    img.paste(mark.img, (8, 4), mark.img)
    d = ImageDraw.Draw(img)
    title = ImageFont.truetype(FONT_BOLD, 24)
    d.text((48, h // 2 - 1), "Pictavon", font=title, fill=INK, anchor="lm")
    small = ImageFont.truetype(FONT_REGULAR, 11)
    d.text((w - 10, h // 2 - 1), "batch JPEG converter", font=small, fill=GREY, anchor="rm")
    stripe = (BLUE, GREEN, YELLOW, RED)
    for i, colour in enumerate(stripe):
        d.rectangle((i * w // 4, h - 3, (i + 1) * w // 4 - 1, h - 1), fill=colour)
    return img


# --------------------------------------------------------------------------- output


def theme_cfg():
    lines = ["[Theme]", f"Name={THEME_NAME}", "", "[Buttons]"]
    lines += [f"{name}={file}" for name, file, _ in BUTTONS]
    lines += ["", "[Icons]", ""]
    return "\r\n".join(lines).encode("ascii")


def save_png(img, path):
    img.save(path, "PNG", optimize=True)


def write_all(assets):
    theme = os.path.join(assets, "themes", "handdrawn")
    builtin = os.path.join(assets, "builtin")
    os.makedirs(theme, exist_ok=True)
    os.makedirs(builtin, exist_ok=True)
    for name in ICON_NAMES:
        for size in ICON_SIZES:
            save_png(draw_icon(name, size), os.path.join(theme, f"{name}_{size}.png"))
    for name, file, size in BUTTONS:
        save_png(draw_button(name, size), os.path.join(theme, file))
    with open(os.path.join(theme, "theme.cfg"), "wb") as f:
        f.write(theme_cfg())
    draw_banner().save(os.path.join(builtin, "banner.bmp"), "BMP")
    icons = os.path.join(assets, "icons")
    os.makedirs(icons, exist_ok=True)
    for size in APP_ICON_SIZES:
        save_png(draw_app_icon(size), os.path.join(icons, f"quillmer_{size}.png"))


def contact_sheets(assets, out):
    """Every icon at each size, on a light and a dark ground, enlarged without smoothing."""
    theme = os.path.join(assets, "themes", "handdrawn")
    os.makedirs(out, exist_ok=True)
    grounds = ((238, 238, 236), (46, 52, 54))
    for size in ICON_SIZES:
        scale = 4 if size <= 32 else 2
        cell = size * scale + 8
        cols = 11
        rows = (len(ICON_NAMES) + cols - 1) // cols
        sheet = Image.new("RGB", (cols * cell, 2 * rows * cell), grounds[0])
        ImageDraw.Draw(sheet).rectangle((0, rows * cell, cols * cell, 2 * rows * cell),
                                        fill=grounds[1])
        for g in range(2):
            for i, name in enumerate(ICON_NAMES):
                icon = Image.open(os.path.join(theme, f"{name}_{size}.png")).convert("RGBA")
                big = icon.resize((size * scale, size * scale), Image.NEAREST)
                x = (i % cols) * cell + 4
                y = (g * rows + i // cols) * cell + 4
                sheet.paste(big, (x, y), big)
        sheet.save(os.path.join(out, f"icons_{size}.png"))
    # Real size, as in a menu: every size side by side on both grounds.
    width = sum(ICON_SIZES) + 8 * len(ICON_SIZES) + 8
    sheet = Image.new("RGB", (width * 2, len(ICON_NAMES) * 72 + 8), grounds[0])
    ImageDraw.Draw(sheet).rectangle((width, 0, 2 * width, sheet.height), fill=grounds[1])
    for i, name in enumerate(ICON_NAMES):
        x = 8
        for size in ICON_SIZES:
            icon = Image.open(os.path.join(theme, f"{name}_{size}.png")).convert("RGBA")
            for g in range(2):
                sheet.paste(icon, (x + g * width, 8 + i * 72), icon)
            x += size + 8
    sheet.save(os.path.join(out, "icons_real_size.png"))
    buttons = Image.new("RGB", (3 * 140, 2 * 140), grounds[0])
    ImageDraw.Draw(buttons).rectangle((0, 140, 420, 280), fill=grounds[1])
    for i, (_, file, size) in enumerate(BUTTONS):
        b = Image.open(os.path.join(theme, file)).convert("RGBA")
        b2 = b.resize((size * 2, size * 2), Image.NEAREST)
        for g in range(2):
            buttons.paste(b2, (i * 140 + 4, g * 140 + 4), b2)
    buttons.save(os.path.join(out, "buttons.png"))
    banner = Image.open(os.path.join(assets, "builtin", "banner.bmp"))
    banner.resize((banner.width * 2, banner.height * 2), Image.NEAREST).save(
        os.path.join(out, "banner.png"))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--assets", default=os.path.dirname(here),
                        help="the assets folder to write into (default: the one above this script)")
    parser.add_argument("--sheets", metavar="FOLDER",
                        help="also write contact sheets of the pictures into FOLDER")
    parser.add_argument("--only-sheets", action="store_true",
                        help="write the contact sheets of the pictures already drawn, nothing else")
    args = parser.parse_args()
    if not args.only_sheets:
        write_all(args.assets)
    if args.sheets:
        contact_sheets(args.assets, args.sheets)
    return 0


if __name__ == "__main__":
    sys.exit(main())
