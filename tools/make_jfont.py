#!/usr/bin/python3
"""Converts the 24-dot JIS X 0208 bitmap font jiskan24 into assets/jfont24.bin,
the 24 x 24 Japanese glyphs that text drawing looks up by JIS code.

Regenerate (from the repository root):
    /usr/bin/python3 tools/make_jfont.py assets/jfont24.bin

Needs the Debian packages xfonts-base (jiskan24.pcf.gz) and pcf2bdf; they are
needed only to regenerate the asset, not to build or test the program.

Layout of jfont24.bin (all words little-endian):
    bytes 0-3     "JF24"
    bytes 4-191   94 words, one per JIS row 0x21 .. 0x7E: the index of the
                  row's block, 0xFFFF for a row without glyphs
    from byte 192 the blocks, in index order: 94 glyphs each (cells 0x21 ..
                  0x7E), 72 bytes a glyph: 24 rows of 3 bytes, most
                  significant bit leftmost, 1 = ink; a missing cell is blank
"""
import argparse
import struct
import subprocess

SOURCE = "/usr/share/fonts/X11/misc/jiskan24.pcf.gz"
MAGIC = b"JF24"
ABSENT = 0xFFFF
CELLS = 94
GLYPH_BYTES = 72


def read_bdf(text):
    """Glyph bitmaps by JIS code: 24 rows of 24-bit integers, MSB leftmost."""
    ascent = 22
    glyphs = {}
    code = None
    rows = None
    bbx = None
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "FONT_ASCENT":
            ascent = int(words[1])
        elif words[0] == "ENCODING":
            code = int(words[1])
        elif words[0] == "BBX":
            bbx = [int(w) for w in words[1:5]]
        elif words[0] == "BITMAP":
            rows = []
        elif words[0] == "ENDCHAR":
            glyphs[code] = place(rows, bbx, ascent)
            rows = None
        elif rows is not None:
            rows.append(int(words[0], 16) << (24 - 4 * len(words[0])))
    return glyphs


def place(rows, bbx, ascent):
    """Puts a glyph's bitmap into the 24 x 24 cell at its place on the baseline."""
    width, height, x_offset, y_offset = bbx
    cell = [0] * 24
    top = ascent - (y_offset + height)
    for i, bits in enumerate(rows):
        y = top + i
        if 0 <= y < 24:
            cell[y] |= (bits >> x_offset) & 0xFFFFFF
    return cell


def build(glyphs):
    rows_present = sorted({code >> 8 for code in glyphs if 0x21 <= code >> 8 <= 0x7E})
    table = [ABSENT] * CELLS
    blocks = bytearray()
    for index, row in enumerate(rows_present):
        table[row - 0x21] = index
        for cell in range(0x21, 0x7F):
            bitmap = glyphs.get((row << 8) | cell, [0] * 24)
            for bits in bitmap:
                blocks += bits.to_bytes(3, "big")
    return MAGIC + struct.pack("<%dH" % CELLS, *table) + bytes(blocks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    args = parser.parse_args()
    bdf = subprocess.run(["pcf2bdf", SOURCE], check=True, capture_output=True, text=True).stdout
    with open(args.output, "wb") as out:
        out.write(build(read_bdf(bdf)))


if __name__ == "__main__":
    main()
