#!/usr/bin/python3
"""Judges korvane's PDF and PNG pages with real clients (qpdf, pdfinfo,
pdftoppm, Pillow, ImageMagick) against the BMP images of the same piece.

  check_pages.py pdf PDF BMP_DIR TITLE_ROWS PAPER
      qpdf accepts the file; pdfinfo gives the page count that the printed
      page layout gives for the BMP systems and the paper's size; each page
      rendered by pdftoppm at 360 dpi holds every system's BMP dot for dot at
      its place, and ink elsewhere only in the title block (first page) and
      in the page number below the page image (from the second page on).
  check_pages.py png PDF PNG_PREFIX BMP_DIR TITLE_ROWS PAPER
      one PNG per PDF page, 1-bit, 360 dpi recorded (Pillow and ImageMagick
      agree), holding the systems as the PDF pages do, and each equal to the
      PDF page rendered at 360 dpi: dot for dot, except that the edges of the
      text's glyphs may differ by two dots between the two rasterisers.

The page geometry is worked out here by hand: the page image is 2880 x 3600
dots (8 x 10 inches at 360 dpi) centred on the sheet in whole dots; systems
start at row 216 (below the title block on the first page) and a system
that would pass row 3600 starts a new page.
Prints what failed and exits 1, or exits 0.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageFilter

PAGE_WIDTH, PAGE_HEIGHT, PAGE_TOP = 2880, 3600, 216
# Sheet size in dots at 360 dpi (rounded up as pdftoppm does), the page
# image's top left corner on it, and pdfinfo's page size line.
#   A4: 210 x 297 mm = 595.276 x 841.89 pt = 2976.4 x 4209.4 dots;
#       (2976.4 - 2880) / 2 = 48.2 -> 48, (4209.4 - 3600) / 2 = 304.7 -> 305
#   letter: 8.5 x 11 in = 3060 x 3960 dots; left 90, top 180
PAPERS = {
    "a4": ((2977, 4210), (48, 305), "595.276 x 841.89 pts (A4)"),
    "letter": ((3060, 3960), (90, 180), "612 x 792 pts (letter)"),
}

failures = []


def fail(text):
    failures.append(text)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def render(pdf, directory):
    """The pages of the PDF at 360 dpi, 1-bit, as Pillow images ("1")."""
    result = run("pdftoppm", "-r", "360", "-mono", pdf, os.path.join(directory, "page"))
    if result.returncode != 0:
        fail("pdftoppm: " + result.stderr)
        return []
    names = glob.glob(os.path.join(directory, "page-*.pbm"))
    names.sort(key=lambda name: int(re.search(r"-(\d+)\.pbm$", name).group(1)))
    return [Image.open(name).convert("1") for name in names]


def ink(image):
    """Ink as 255 in an "L" image (pdftoppm and PNG: 0 is black)."""
    return ImageChops.invert(image.convert("L"))


def bmp_ink(path):
    # The BMP's palette entry 0 is black: Pillow reads it as black.
    return ink(Image.open(path).convert("1"))


def layout(bmps, title_rows):
    """(page index, row) of every system, as the printed page places them."""
    places, page, y = [], 0, PAGE_TOP + title_rows
    for path in bmps:
        height = Image.open(path).size[1]
        if y + height > PAGE_HEIGHT:
            page, y = page + 1, PAGE_TOP
        places.append((page, y))
        y += height
    return places


def check_systems(pages, bmps, title_rows, paper, what):
    """Every system's BMP dot for dot at its place on the pages; ink elsewhere
    only in the title block and in the page numbers."""
    (sheet, (left, top), _) = PAPERS[paper]
    covered = [ink(page) for page in pages]
    for number, page in enumerate(pages):
        if page.size != sheet:
            fail("%s page %d is %s dots, expected %s" % (what, number + 1, page.size, sheet))
            return
    boxes = []
    for path, (number, y) in zip(bmps, layout(bmps, title_rows)):
        system = bmp_ink(path)
        width, height = system.size
        box = (left, top + y, left + width, top + y + height)
        if ImageChops.difference(covered[number].crop(box), system).getbbox() is not None:
            fail("%s differs from %s page %d at row %d" % (os.path.basename(path), what, number + 1, y))
        boxes.append((number, box))
    for number, box in boxes:
        # pdftoppm covers one dot more than an image below and to its right,
        # repeating the last row and column there.
        covered[number].paste(0, (box[0], box[1], box[2] + 1, box[3] + 1))
    for number, rest in enumerate(covered):
        title_bottom = top + PAGE_TOP + title_rows if number == 0 else top
        above = rest.crop((0, 0, sheet[0], title_bottom))
        between = rest.crop((0, title_bottom, sheet[0], top + PAGE_HEIGHT))
        foot = rest.crop((0, top + PAGE_HEIGHT, sheet[0], sheet[1]))
        if between.getbbox() is not None:
            fail("%s page %d has ink outside its systems at %s" % (what, number + 1, between.getbbox()))
        if number == 0 and title_rows > 0 and above.getbbox() is None:
            fail("%s page 1 has no title block" % what)
        if number > 0 and above.getbbox() is not None:
            fail("%s page %d has ink above its systems" % (what, number + 1))
        if (number > 0) != (foot.getbbox() is not None):
            fail("%s page %d: page number %s" % (what, number + 1, "missing" if number > 0 else "on the first page"))


def bmp_files(bmp_dir):
    bmps = sorted(glob.glob(os.path.join(bmp_dir, "p*.bmp")))
    if not bmps:
        fail("no BMP files in " + bmp_dir)
    return bmps


def check_pdf(pdf, bmp_dir, title_rows, paper):
    size_line = PAPERS[paper][2]
    check = run("qpdf", "--check", pdf)
    if check.returncode != 0:
        fail("qpdf --check: " + check.stdout + check.stderr)
    info = run("pdfinfo", pdf).stdout
    bmps = bmp_files(bmp_dir)
    if not bmps:
        return
    pages = layout(bmps, title_rows)[-1][0] + 1
    if not re.search(r"^Pages:\s+%d$" % pages, info, re.M):
        fail("pdfinfo pages, expected %d:\n%s" % (pages, info))
    if not re.search(r"^Page size:\s+%s$" % re.escape(size_line), info, re.M):
        fail("pdfinfo page size, expected %s:\n%s" % (size_line, info))
    with tempfile.TemporaryDirectory() as directory:
        rendered = render(pdf, directory)
        if len(rendered) != pages:
            fail("pdftoppm made %d pages, expected %d" % (len(rendered), pages))
            return
        check_systems(rendered, bmps, title_rows, paper, "PDF")


def near(a, b, reach):
    """Ink of a that has no ink of b within reach dots."""
    return ImageChops.multiply(a, ImageChops.invert(b.filter(ImageFilter.MaxFilter(2 * reach + 1))))


def check_png(pdf, prefix, bmp_dir, title_rows, paper):
    (sheet, (left, top), _) = PAPERS[paper]
    names = glob.glob(prefix + "-*.png")
    names.sort(key=lambda name: int(re.search(r"-(\d+)\.png$", name).group(1)))
    pngs = []
    for path in names:
        image = Image.open(path)
        dpi = image.info.get("dpi", (0, 0))
        if image.mode != "1" or abs(dpi[0] - 360) > 0.01 or abs(dpi[1] - 360) > 0.01:
            fail("%s: mode %s, dpi %s" % (path, image.mode, dpi))
        magick = run("identify", "-format", "%w %h %x %y %U", path).stdout.split()
        if len(magick) < 5 or magick[:2] != [str(sheet[0]), str(sheet[1])] or \
                abs(float(magick[2]) * 2.54 - 360) > 0.01 or magick[4] != "PixelsPerCentimeter":
            fail("%s: identify says %s" % (path, magick))
        pngs.append(image.convert("1"))
    bmps = bmp_files(bmp_dir)
    if bmps and pngs:
        check_systems(pngs, bmps, title_rows, paper, "PNG")
    with tempfile.TemporaryDirectory() as directory:
        rendered = render(pdf, directory)
    if len(pngs) != len(rendered):
        fail("%d PNG files for %d PDF pages" % (len(pngs), len(rendered)))
        return
    for number, (png, page) in enumerate(zip(pngs, rendered)):
        if png.size != page.size:
            fail("PNG page %d is %s dots, the PDF page %s" % (number + 1, png.size, page.size))
            continue
        a, b = ink(png), ink(page)
        # pdftoppm's extra row and column past each system (see above).
        for path, (page_number, y) in zip(bmps, layout(bmps, title_rows)):
            if page_number == number:
                width, height = Image.open(path).size
                for image in (a, b):
                    image.paste(0, (left + width, top + y, left + width + 1, top + y + height + 1))
                    image.paste(0, (left, top + y + height, left + width + 1, top + y + height + 1))
        # Text: the title block above the first system, the page number below
        # the page image. Elsewhere the two are equal dot for dot.
        text = [(0, 0, sheet[0], top + PAGE_TOP + title_rows)] if number == 0 else []
        text.append((0, top + PAGE_HEIGHT, sheet[0], sheet[1]))
        outside = ImageChops.difference(a, b)
        for box in text:
            outside.paste(0, box)
        if outside.getbbox() is not None:
            fail("PNG page %d differs from the PDF page at %s" % (number + 1, outside.getbbox()))
        for box in text:
            x, y = a.crop(box), b.crop(box)
            if near(x, y, 2).getbbox() is not None or near(y, x, 2).getbbox() is not None:
                fail("PNG page %d: text differs from the PDF page by more than two dots" % (number + 1))
            if (x.getbbox() is None) != (y.getbbox() is None):
                fail("PNG page %d: text on one of the two only" % (number + 1))


def main():
    if sys.argv[1] == "pdf":
        check_pdf(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
    else:
        check_png(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6])
    for text in failures:
        print(text)
    sys.exit(1 if failures else 0)


main()
