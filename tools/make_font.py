#!/usr/bin/python3
"""Generates the font image assets/MIDIFONT.BMP that every mark on a page is
copied from: the music glyphs at the rectangles of the glyph table
(fontdata in src/image/glyphs.cpp) and two grids of character cells (grid A bold at row
132, grid B regular at row 412, 28 x 56 dots a cell, 20 cells a row, codes
32 .. 131).

Regenerate (from the repository root):
    /usr/bin/python3 tools/make_font.py assets/MIDIFONT.BMP
    /usr/bin/python3 tools/make_font.py assets/MIDIFONT.BMP --preview staff.png

Needs the Debian packages python3-pil, python3-fonttools, lilypond-fonts (the
Emmentaler music font, SIL Open Font License) and fonts-dejavu-core plus
fonts-dejavu-extra (DejaVu Sans Mono and its bold face). They are needed only
to regenerate the asset, not to build or test the program.

The music glyphs are rasterised from Emmentaler outlines, each mapped from a
rectangle of font units onto the dots of its box (a staff space of 250 units
is about 20 dots); the tie arc, the brace pieces, the dot and the solid
patches are drawn directly so that they join exactly. The output is a
1-bit Windows BMP, bottom-up, whose colour 0 (black) is ink.
"""
import argparse
import glob
import math
import struct

from fontTools.ttLib import TTFont
from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 576, 692
GRID_A_Y, GRID_B_Y = 132, 412
CELL_W, CELL_H = 28, 56
FIRST_CODE, LAST_CODE = 32, 131

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
MONO_REGULAR = DEJAVU + "DejaVuSansMono.ttf"
MONO_BOLD = DEJAVU + "DejaVuSansMono-Bold.ttf"

# Oversampling of the outline rendering before the boxes are area-sampled.
SUPER = 1000  # pixels per em at the high resolution: one pixel per font unit
INK_LEVEL = 110  # grey level (0 .. 255) from which a sampled dot is ink


def music_font_path():
    found = sorted(glob.glob("/usr/share/lilypond/*/fonts/otf/emmentaler-20.otf"))
    if not found:
        raise SystemExit("emmentaler-20.otf not found: install lilypond-fonts")
    return found[-1]


class MusicFont:
    def __init__(self, path):
        self.codes = {name: code for code, name in TTFont(path).getBestCmap().items()}
        self.face = ImageFont.truetype(path, SUPER)

    def render(self, name):
        """High-resolution grey image of a glyph and the pixel of its origin."""
        char = chr(self.codes[name])
        left, top, right, bottom = self.face.getbbox(char, anchor="ls")
        pad = 8
        image = Image.new("L", (right - left + 2 * pad, bottom - top + 2 * pad), 0)
        origin = (pad - left, pad - top)
        ImageDraw.Draw(image).text(origin, char, font=self.face, fill=255, anchor="ls")
        return image, origin


class Sheet:
    """The font image being built: 1 = ink."""

    def __init__(self):
        self.image = Image.new("L", (WIDTH, HEIGHT), 0)

    def ink(self, x, y):
        self.image.putpixel((x, y), 255)

    def fill(self, x, y, w, h):
        ImageDraw.Draw(self.image).rectangle((x, y, x + w - 1, y + h - 1), fill=255)

    def place(self, font, name, box, units, dots=None, level=INK_LEVEL):
        """Draws glyph `name` so that the font-unit rectangle `units` (left,
        top, right, bottom; y grows upward) covers the dot rectangle `dots`
        (left, top, right, bottom edges inside the box; the whole box when
        omitted) of the box (x, y, w, h)."""
        bx, by, bw, bh = box
        dx0, dy0, dx1, dy1 = dots if dots else (0, 0, bw, bh)
        ux0, uy0, ux1, uy1 = units
        sx = (dx1 - dx0) / (ux1 - ux0)
        sy = (dy1 - dy0) / (uy0 - uy1)
        glyph, (ox, oy) = font.render(name)
        # The box edges expressed in high-resolution pixels of the glyph image.
        left = ox + ux0 + (0 - dx0) / sx
        right = ox + ux0 + (bw - dx0) / sx
        top = oy - uy0 + (0 - dy0) / sy
        bottom = oy - uy0 + (bh - dy0) / sy
        # Widen the glyph image so that it holds the whole box region.
        shift_x, shift_y = max(0, math.ceil(-left)), max(0, math.ceil(-top))
        canvas = Image.new("L", (max(glyph.width, math.ceil(right)) + shift_x,
                                 max(glyph.height, math.ceil(bottom)) + shift_y), 0)
        canvas.paste(glyph, (shift_x, shift_y))
        box_region = (left + shift_x, top + shift_y, right + shift_x, bottom + shift_y)
        sample = canvas.resize((bw, bh), Image.BOX, box=box_region)
        self.paste_level(sample, bx, by, level)

    def paste_level(self, grey, bx, by, level=INK_LEVEL):
        for j in range(grey.height):
            for i in range(grey.width):
                if grey.getpixel((i, j)) >= level:
                    self.ink(bx + i, by + j)

    def write_bmp(self, path):
        row_bytes = WIDTH // 8
        pixels = bytearray()
        for y in range(HEIGHT - 1, -1, -1):
            row = bytearray(row_bytes)
            for x in range(WIDTH):
                if self.image.getpixel((x, y)) == 0:
                    row[x // 8] |= 0x80 >> (x % 8)  # colour 1 (white) is paper
            pixels += row
        palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
        offset = 14 + 40 + len(palette)
        header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 1, 0, len(pixels), 14173, 14173, 2, 2)
        with open(path, "wb") as out:
            out.write(header + info + palette + pixels)


def stem(sheet, x, y0, y1):
    for y in range(min(y0, y1), max(y0, y1) + 1):
        sheet.ink(x, y)


def draw_grace(sheet, font, box, up):
    """A small note with stem and flag, its head centred in the box's middle
    column: at the bottom (stem up) or at the top (stem down)."""
    bx, by, bw, bh = box
    if up:
        head = (bx + 14, by + 40, 13, 9)
        sheet.place(font, "noteheads.s2", head, (0, 136, 326, -136))
        stem(sheet, bx + 26, by + 2, by + 43)
        sheet.place(font, "flags.u3", (bx + 26, by + 2, 12, 32), (-16, 0, 207, -752), (0, 0, 12, 32))
        # Slash across stem and flag: a grace note, played short.
        for i in range(15):
            sheet.ink(bx + 20 + i, by + 28 - i)
    else:
        head = (bx + 14, by + 1, 13, 9)
        sheet.place(font, "noteheads.s2", head, (0, 136, 326, -136))
        stem(sheet, bx + 14, by + 6, by + 47)
        sheet.place(font, "flags.u3", (bx + 14, by + 16, 12, 32), (-16, 0, 207, -752), (0, 0, 12, 32))
        flag = sheet.image.crop((bx + 14, by + 16, bx + 26, by + 48)).transpose(Image.FLIP_TOP_BOTTOM)
        sheet.image.paste(flag, (bx + 14, by + 16))
        for i in range(15):
            sheet.ink(bx + 8 + i, by + 42 - i)


def draw_tie(sheet, box):
    """A crescent spanning the box, ends at the top corners, deepest at the
    bottom row: sheared below its line, or mirrored above it."""
    bx, by, bw, bh = box
    half = (bw - 1) / 2
    for i in range(bw):
        u = (i - half) / (half + 0.5)
        outer = (bh - 1) * (1 - u * u) ** 0.75
        thickness = 1.0 + 4.0 * (1 - u * u) ** 1.5
        for j in range(bh):
            if outer - thickness <= j + 0.5 <= outer + 1:
                sheet.ink(bx + i, by + j)


# The brace stroke: (column of its centre, half width) as it goes from the
# top end down to the centre point; the straight piece keeps the value at
# the join, so the three pieces meet without a step.
BRACE_CENTRE, BRACE_HALF = 5.5, 2.8


def brace_column(t):
    """Centre column and half width of the stroke for t in 0 (top tip) .. 1
    (join with the straight piece)."""
    centre = BRACE_CENTRE + 4.8 * (1 - t) ** 2.2
    half = 0.5 + (BRACE_HALF - 0.5) * math.sin(t * math.pi / 2)
    return centre, half


def draw_brace(sheet, x, y_end, y_straight, y_centre):
    for j in range(25):
        centre, half = brace_column((j + 0.5) / 25)
        for i in range(15):
            if abs(i + 0.5 - centre) <= half:
                sheet.ink(x + i, y_end + j)
    for j in range(10):
        for i in range(15):
            if abs(i + 0.5 - BRACE_CENTRE) <= BRACE_HALF:
                sheet.ink(x + i, y_straight + j)
    # Centre point: from the straight stroke to a tip at the left edge.
    for j in range(25):
        t = (j + 0.5) / 25
        centre = BRACE_CENTRE - (BRACE_CENTRE - 1.0) * t ** 2.2
        half = BRACE_HALF - (BRACE_HALF - 0.6) * t
        for i in range(15):
            if abs(i + 0.5 - centre) <= half:
                sheet.ink(x + i, y_centre + j)


def draw_dot(sheet, x, y):
    for j in range(5):
        for i in range(5):
            if (i - 2) ** 2 + (j - 2) ** 2 <= 5:
                sheet.ink(x + i, y + j)


def draw_ring(sheet, box):
    """An open ring head: open hi-hat, and the circle around a fret number."""
    bx, by, bw, bh = box
    cx, cy = (bw - 1) / 2, (bh - 1) / 2
    for j in range(bh):
        for i in range(bw):
            r = math.hypot((i - cx) / (cx + 0.5), (j - cy) / (cy + 0.5))
            if 0.78 <= r <= 1.0:
                sheet.ink(bx + i, by + j)


HEAD = (0, 136, 326, -136)


def draw_music(sheet, font):
    sheet.fill(224, 0, 8, 5)  # glyphs 0 and 38: solid patches
    # Noteheads span the whole 25-dot box, so that a stem at either edge
    # column meets their side.
    sheet.place(font, "noteheads.s2", (0, 0, 25, 19), HEAD)
    sheet.place(font, "noteheads.s1", (32, 0, 25, 19), (0, 136, 344, -136))
    sheet.place(font, "noteheads.s0", (64, 0, 33, 19), (0, 136, 491, -136), (0, 0, 29, 19))
    draw_dot(sheet, 26, 0)
    # Drum heads: 35 circled cross (long cymbal), 34 and 37 crosses, 36 ring.
    sheet.place(font, "noteheads.s2xcircle", (100, 0, 25, 19), (0, 171, 388, -171))
    sheet.place(font, "noteheads.s2cross", (128, 0, 25, 19), HEAD)
    sheet.place(font, "noteheads.s2cross", (156, 0, 25, 19), HEAD)
    draw_ring(sheet, (184, 0, 25, 19))
    # Flags hang from the stem end at the box's top-left dot.
    sheet.place(font, "flags.u3", (0, 24, 32, 60), (-16, 0, 207, -752), (0, 0, 18, 60))
    sheet.place(font, "flags.u4", (36, 24, 32, 60), (-16, 0, 207, -877), (0, 0, 18, 60))
    sheet.place(font, "flags.u5", (72, 24, 32, 60), (-16, 0, 207, -1064), (0, 0, 18, 60))
    # Rests, centred on their line: the box middle row is the note's y.
    sheet.place(font, "rests.2", (108, 24, 48, 60), (-23, 396, 243, -321), (14, 1, 34, 59))
    sheet.place(font, "rests.3", (160, 24, 48, 40), (-3, 205, 250, -260), (14, 3, 34, 40))
    sheet.place(font, "rests.4", (212, 24, 28, 40), (-26, 205, 300, -510), (4, 1, 24, 40))
    sheet.place(font, "rests.5", (380, 0, 28, 40), (-55, 455, 325, -510), (3, 0, 25, 40))
    # Accidentals: the box middle row is the line or space of the note.
    sheet.place(font, "accidentals.flat", (0, 88, 24, 40), (-27, 465, 200, -163), (6, 0, 18, 29))
    sheet.place(font, "accidentals.natural", (32, 88, 24, 40), (-7, 382, 174, -382), (8, 0, 17, 40))
    sheet.place(font, "accidentals.sharp", (64, 88, 24, 40), (0, 375, 275, -375), (4, 0, 19, 40))
    # Clefs: box row 62 lies on the middle line (anchored left/middle at the
    # step 6 y), so the G line is row 82 and the F line row 20.
    sheet.place(font, "clefs.G", (244, 0, 64, 124), (2, 0, 645, -635), (4, 82, 4 + 643 * 0.066, 82 + 635 * 0.066))
    sheet.place(font, "clefs.F", (312, 0, 64, 80), (-13, 0, 659, -513), (4, 20, 4 + 672 * 0.076, 20 + 513 * 0.076))
    draw_tie(sheet, (92, 88, 133, 25))
    sheet.place(font, "timesig.C44", (416, 0, 40, 40), (0, 263, 433, -263), (4, 0, 36, 40))
    draw_two_four(sheet, font, (456, 0, 40, 40))
    digit_names = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
    for d, name in enumerate(digit_names):
        x = 416 + 40 * ((d + 2) % 4)
        y = 40 * ((d + 2) // 4)
        draw_digit(sheet, font, name, (x, y, 40, 40), (4, 0, 36, 40))
    # Percussion clef: its two bars span the two middle spaces, box row 20
    # on the middle line.
    sheet.place(font, "clefs.percussion", PERCUSSION_CLEF, (167, 250, 500, -250), (1, 0, 27, 40))
    draw_grace(sheet, font, (356, 81, 40, 50), up=True)
    draw_grace(sheet, font, (312, 81, 40, 50), up=False)
    draw_brace(sheet, 561, 128, 153, 163)


def draw_digit(sheet, font, name, box, dots):
    """A time-signature digit filling its cell; its ink is centred across
    the dot rectangle whatever the glyph's side bearings."""
    bx, by, bw, bh = box
    glyph, (ox, oy) = font.render(name)
    left, top, right, bottom = glyph.getbbox()
    ux0, ux1 = left - ox, right - ox
    sheet.place(font, name, box, (ux0, 500, ux1, 0), dots)


def draw_two_four(sheet, font, box):
    """2 over 4 in one 40-dot cell: the sign drawn for 2/4."""
    bx, by, bw, bh = box
    for name, top in (("two", 0), ("four", 20)):
        glyph, (ox, oy) = font.render(name)
        left, _, right, _ = glyph.getbbox()
        sheet.place(font, name, (bx, by + top, bw, 20), (left - ox, 500, right - ox, 0), (12, 0, 28, 20))


def draw_characters(sheet):
    for grid_y, path in ((GRID_A_Y, MONO_BOLD), (GRID_B_Y, MONO_REGULAR)):
        face = ImageFont.truetype(path, 44)
        for code in range(FIRST_CODE, LAST_CODE + 1):
            char = chr(code)
            if not char.isprintable() or code > 126:
                continue
            cell = code - FIRST_CODE
            x = (cell % 20) * CELL_W
            y = grid_y + (cell // 20) * CELL_H
            grey = Image.new("L", (CELL_W, CELL_H), 0)
            # Baseline at row 43 leaves the descenders inside the cell.
            ImageDraw.Draw(grey).text((CELL_W / 2, 43), char, font=face, fill=255, anchor="ms")
            sheet.paste_level(grey, x, y, 128)


# Glyph boxes (x, y, w, h) by index, as the drawing code reads them.
PERCUSSION_CLEF = (380, 41, 28, 40)  # glyph 300, the first past the character cells
FONTDATA = [
    (224, 0, 8, 5), (356, 81, 40, 50), (312, 81, 40, 50), (356, 81, 40, 36), (312, 95, 40, 36),
    (0, 0, 25, 19), (32, 0, 25, 19), (64, 0, 33, 19), (0, 24, 32, 60), (36, 24, 32, 60),
    (72, 24, 32, 60), (108, 24, 48, 60), (160, 24, 48, 40), (212, 24, 28, 40), (380, 0, 28, 40),
    (0, 88, 24, 40), (32, 88, 24, 40), (64, 88, 24, 40), (244, 0, 64, 124), (312, 0, 64, 80),
    (26, 0, 5, 5), (92, 88, 133, 25), (416, 0, 40, 40), (456, 0, 40, 40),
] + [(416 + 40 * ((d + 2) % 4), 40 * ((d + 2) // 4), 40, 40) for d in range(10)] + [
    (128, 0, 25, 19), (100, 0, 25, 19), (184, 0, 25, 19), (156, 0, 25, 19), (224, 0, 8, 1),
    (561, 128, 15, 25), (561, 153, 15, 10), (561, 163, 15, 25),
]


class Page:
    """A preview page that places glyphs the way the score drawing does."""

    def __init__(self, sheet, width, height):
        self.font = sheet.image
        self.image = Image.new("L", (width, height), 255)

    def glyph(self, index, x, y, anchor="", mirror=False, size=None):
        gx, gy, gw, gh = FONTDATA[index] if index < 42 else PERCUSSION_CLEF if index == 300 else self.cell(index)
        w, h = size if size else (gw, gh)
        if "r" in anchor:
            x -= w
        if "c" in anchor:
            x -= w // 2
        if "b" in anchor:
            y -= h
        if "m" in anchor:
            y -= h // 2
        part = self.font.crop((gx, gy, gx + gw, gy + gh)).resize((w, h), Image.NEAREST)
        if mirror:
            part = part.transpose(Image.FLIP_TOP_BOTTOM)
        for j in range(h):
            for i in range(w):
                if part.getpixel((i, j)):
                    self.image.putpixel((x + i, y + j), 0)
        return w

    def cell(self, index):
        c = index - 42
        return ((c % 20) * CELL_W, GRID_B_Y + (c // 20) * CELL_H, CELL_W, CELL_H)

    def line(self, x0, y0, x1, y1):
        ImageDraw.Draw(self.image).rectangle((x0, y0, x1, y1), fill=0)

    def text(self, x, y, s, size=None):
        for ch in s:
            x += self.glyph(ord(ch) + 10, x, y, "b", size=size)


def preview(sheet, path):
    page = Page(sheet, 2000, 560)
    for top in (60, 320):
        for k in range(5):
            page.line(60, top + 20 * k, 1980, top + 20 * k)
        page.line(60, top, 60, top + 80)
    # Brace over both staves, its pieces joined as the system drawing does.
    top = 40
    mid = (60 + 400) // 2
    x = 50
    page.glyph(39, x, top)
    straight_end = mid - 25
    seg = sheet.image.crop((561, 153, 576, 163)).resize((15, straight_end - top - 25), Image.NEAREST)
    paste_ink(page.image, seg, x, top + 25)
    page.glyph(41, x, mid, "b")
    page.glyph(41, x, mid, mirror=True)
    seg2 = seg.transpose(Image.FLIP_TOP_BOTTOM)
    paste_ink(page.image, seg2, x, mid + 25)
    page.glyph(39, x, mid + 25 + seg.height, mirror=True)
    # Treble staff: clef, key of two sharps, 3/4, notes.
    t, r = 60, 160
    page.glyph(18, 60, r - 60, "m")
    xk = 124
    for step in (10, 7):  # F#, C#
        xk += page.glyph(17, xk, t + 100 - 10 * step - 20)
    page.glyph(27, xk, t + 20, "m")
    page.glyph(28, xk + 20, t + 60, "cm")
    x = xk + 60

    def note(x, r, step, head=5, stem=0, tails=0, acc=None, dot=False):
        y = r - 10 * step
        page.glyph(head, x - 12, y - 9)
        if acc is not None:
            page.glyph(acc, x - 36, y - 20)
        if dot:
            page.glyph(20, x + 18, y - 9 if step % 2 == 0 else y)
        if stem:
            sx = x + 12 if stem > 0 else x - 12
            page.line(sx, min(y, y - stem), sx, max(y, y - stem))
            if tails:
                if stem > 0:
                    page.glyph(6 + tails, sx, y - stem)
                else:
                    page.glyph(6 + tails, sx, y - stem, "b", mirror=True)
        ly = y + (10 if step % 2 else 0)
        s = step
        while s <= 0:
            page.line(x - 20, ly, x + 20, ly)
            ly -= 20
            s += 2
        ly = y - (10 if step % 2 else 0)
        s = step
        while s >= 12:
            page.line(x - 20, ly, x + 20, ly)
            ly += 20
            s -= 2

    for step, stem, head, tails, acc in [(0, 70, 5, 0, None), (2, 70, 5, 2, 17), (4, 70, 6, 0, None),
                                         (6, -70, 5, 3, 15), (8, -70, 5, 4, 16), (11, -70, 5, 0, None),
                                         (13, -70, 6, 2, None)]:
        note(x, r, step, head, stem, tails, acc)
        x += 70
    note(x, r, 5, 7, 0, 0, None, dot=True)
    x += 60
    note(x, r, 4, 5, 70, 0, None, dot=True)
    x += 60
    for idx in (11, 12, 13, 14):
        page.glyph(idx, x, r - 60, "cm")
        x += 50
    # whole and half rests
    page.line(x - 15, r - 80, x + 15, r - 71)
    x += 50
    page.line(x - 15, r - 70, x + 15, r - 61)
    x += 50
    # Two tied notes, the arc below them.
    tie = sheet.image.crop((92, 88, 225, 113))
    note(x, r, 3, 5, 70)
    note(x + 122, r, 3, 5, 70)
    slur(page.image, tie, x + 12, r - 18, x + 110, r - 18, -1)
    x += 190
    # The signs for 4/4 and 2/4.
    page.glyph(22, x, t + 40, "m")
    page.glyph(23, x + 50, t + 40, "m")
    # Grace notes, stem up and stem down.
    page.glyph(1, x + 120, r - 40 + 5, "cb")
    page.glyph(2, x + 170, r - 80 - 5, "c")
    # Bass staff: F clef, common time, notes and a drum-head row.
    t, r = 320, 420
    page.glyph(19, 60, r - 60, "m")
    xk = 124
    for step in (6, 9, 5):  # three flats, shifted by 20 dots as for the F clef
        xk += page.glyph(15, xk, t + 20 + 100 - 10 * step - 20)
    page.glyph(22, xk, t + 40, "m")
    x = xk + 60
    for step, head in [(-2, 5), (0, 6), (2, 5), (8, 5), (12, 5)]:
        note(x, r, step, head, 70 if step < 6 else -70)
        x += 70
    page.glyph(300, x, r - 60, "m")
    x += 60
    for head in (34, 35, 36, 37):
        note(x, r, 11, head, 0)
        x += 50
    page.text(x + 20, t + 40, "Bass A-z gjy 123")
    page.text(x + 20, t + 100, "Chord Cm7", size=(24, 48))
    page.image.save(path)


def paste_ink(image, part, x, y):
    for j in range(part.height):
        for i in range(part.width):
            if part.getpixel((i, j)):
                image.putpixel((x + i, y + j), 0)


def slur(image, glyph, x0, y0, x1, y1, direction):
    gw, gh = glyph.size
    length = x1 - x0
    thickness = max(gh // 2, min(gh, length * gh // gw))
    for i in range(x0, x1):
        base = y0 + (i - x0) * (y1 - y0) // length
        sx = (i - x0) * gw // length
        for k in range(thickness):
            if glyph.getpixel((sx, gh * k // thickness)):
                image.putpixel((i, base - direction * k), 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--preview", help="also write a PNG of glyphs set on staves")
    args = parser.parse_args()
    sheet = Sheet()
    draw_music(sheet, MusicFont(music_font_path()))
    draw_characters(sheet)
    sheet.write_bmp(args.output)
    if args.preview:
        preview(sheet, args.preview)


if __name__ == "__main__":
    main()
