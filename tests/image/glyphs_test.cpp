#include "image/glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/band.h"
#include "machine/qcommon.h"
#include "support/fixture.h"
#include "support/work_count.h"
#include "util/sjis.h"

namespace {

struct Dot {
  int x, y;
  bool operator==(const Dot&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Dot& d) { return out << "(" << d.x << "," << d.y << ")"; }

struct Rect {
  int x0, y0, x1, y1;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")";
}

bool same_box(const GlyphBox& a, const GlyphBox& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Glyph drawing on a 640 x 300 page that lies wholly in the band, so that no
// work file is needed, with a synthetic 576 x 524 font image.
class GlyphTest : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    gSystem->PageWidth = 640;
    gSystem->PageHeight = 300;
    gSystem->DanHeight = 300;
    gSystem->PageImage = alloc_ih(65520, 8);
    ASSERT_NE(gSystem->PageImage, nullptr);
    set_ih(page(), IH_MAGIC_MEMORY, 640, 300);
    font_ih = alloc_ih(576, 524);
    ASSERT_NE(font_ih, nullptr);
  }

  ImageHandle* page() { return gSystem->PageImage; }

  void fill_font(int x, int y, int w, int h) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) ih_ink(font_ih, i, j);
  }
  void fill_font(const GlyphBox& box) { fill_font(box.x, box.y, box.w, box.h); }
  void fill_font_with_noise() {
    std::mt19937 random(7);
    for (int i = 0; i < 72 * 524; ++i) font_ih->data[i] = uint8_t(random());
  }

  std::vector<Dot> page_ink() {
    std::vector<Dot> dots;
    for (int y = 0; y < page()->height; ++y)
      for (int x = 0; x < page()->width; ++x)
        if (ih_dot(page(), x, y)) dots.push_back({x, y});
    return dots;
  }
  Rect ink_bounds() {
    Rect r{1 << 20, 1 << 20, -1, -1};
    for (const Dot& d : page_ink()) {
      r.x0 = std::min(r.x0, d.x);
      r.y0 = std::min(r.y0, d.y);
      r.x1 = std::max(r.x1, d.x);
      r.y1 = std::max(r.y1, d.y);
    }
    return r;
  }
  int ink_count() { return int(page_ink().size()); }
  void clear_page() { std::fill(page()->data, page()->data + 80 * 300, 0); }
};

}  // namespace

TEST(GlyphTable, DigitsLieInTheirGrid) {
  for (int d = 0; d <= 9; ++d) {
    const GlyphBox expected{int16_t(416 + 40 * ((d + 2) % 4)), int16_t(40 * ((d + 2) / 4)), 40, 40};
    EXPECT_TRUE(same_box(fontdata[24 + d], expected)) << "digit " << d;
  }
  EXPECT_TRUE(same_box(fontdata[0], GlyphBox{224, 0, 8, 5}));
  EXPECT_TRUE(same_box(fontdata[18], GlyphBox{244, 0, 64, 124}));
  EXPECT_TRUE(same_box(fontdata[38], GlyphBox{224, 0, 8, 1}));
  EXPECT_TRUE(same_box(fontdata[41], GlyphBox{561, 163, 15, 25}));
  EXPECT_TRUE(same_box(fontdata[42], GlyphBox{0, 132, 28, 56}));
  EXPECT_TRUE(same_box(fontdata[43], GlyphBox{0, 412, 28, 56}));
}

TEST(GlyphTable, CharacterCellsOfBothGrids) {
  struct Row {
    int16_t glyph, position;
    GlyphBox box;
  };
  const Row rows[] = {
      {42, 0x2400, {0, 412, 28, 56}},    // space, grid B
      {75, 0x2400, {364, 468, 28, 56}},  // 'A' = cell 33
      {75, 0x2850, {364, 188, 28, 56}},  // grid A
      {61, 0x0000, {532, 412, 28, 56}},  // cell 19, last of a row
      {62, 0x0040, {0, 188, 28, 56}},    // cell 20, next row of grid A
      {5, 0x0040, {0, 0, 25, 19}},       // glyphs ignore the grid bit
  };
  for (const Row& r : rows)
    EXPECT_TRUE(same_box(*get_font_ptr(0, r.position, r.glyph), r.box)) << r.glyph << " " << r.position;
}

TEST(GlyphTable, FlagKeepsTheWorkBox) {
  fontwork = GlyphBox{0, 0, 24, 24};
  Flag_GetFontPtr_between_PrintfIh = 1;
  const GlyphBox got = *get_font_ptr(0, 0, 5);
  Flag_GetFontPtr_between_PrintfIh = 0;
  EXPECT_TRUE(same_box(got, GlyphBox{0, 0, 24, 24}));
  EXPECT_EQ(get_font_ptr(0, 0, 5), &fontwork);
}

TEST_F(GlyphTest, NoteheadCentredOnItsPoint) {
  fill_font(fontdata[5]);
  const GlyphBox placed = *put_font_ih(page(), 0, 0x4800, 100, 200, 5);
  EXPECT_EQ(ink_bounds(), (Rect{88, 191, 112, 209}));
  EXPECT_EQ(ink_count(), 25 * 19);
  EXPECT_TRUE(same_box(placed, GlyphBox{0, 0, 25, 19}));
}

TEST_F(GlyphTest, AnchorsAndSizes) {
  fill_font(fontdata[5]);
  struct Row {
    int16_t size, position;
    Rect covered;
  };
  const Row rows[] = {
      {0, 0x2400, {100, 200, 124, 218}},    {0, 0x2410, {100, 200, 149, 218}},
      {0, 0x2800, {100, 191, 124, 209}},    {0, 0x3000, {100, 181, 124, 199}},
      {0, 0x4400, {88, 200, 112, 218}},     {0, 0x4410, {75, 200, 124, 218}},
      {0, 0x5000, {88, 181, 112, 199}},     {0, int16_t(0x8400), {75, 200, 99, 218}},
      {0, 0x0000, {100, 200, 124, 218}},     // no anchor bits: top left
      {0x08, 0x2400, {100, 200, 115, 231}},  // height 32, width 16
      {0x03, 0x2400, {100, 200, 103, 207}},  // lowest bit wins: 8 x 4
      {0x20, 0x4800, {88, 176, 111, 223}},   // 48 x 24 centred
      {0x40, 0x2400, {100, 200, 124, 218}},  // not a size bit
  };
  for (const Row& r : rows) {
    clear_page();
    const GlyphBox placed = *put_font_ih(page(), r.size, r.position, 100, 200, 5);
    EXPECT_EQ(ink_bounds(), r.covered) << r.size << " " << r.position;
    const int w = r.covered.x1 - r.covered.x0 + 1;
    const int h = r.covered.y1 - r.covered.y0 + 1;
    EXPECT_EQ(ink_count(), w * h) << r.size << " " << r.position;
    EXPECT_EQ(placed.w, w);
    EXPECT_EQ(placed.h, h);
  }
}

TEST_F(GlyphTest, SameSizeCopyMatchesTheGlyphDotForDot) {
  fill_font_with_noise();
  for (int16_t glyph : {5, 21, 41, 18}) {
    const GlyphBox box = fontdata[glyph];
    for (int x : {0, 1, 5, 7, 8, 13, 100}) {
      for (int16_t position : {int16_t(0x2400), int16_t(0x2420)}) {
        clear_page();
        put_font_ih(page(), 0, position, x, 10, glyph);
        const bool mirrored = position == 0x2420;
        int mismatches = 0;
        for (int py = 0; py < 300; ++py)
          for (int px = 0; px < 640; ++px) {
            const int i = px - x;
            const int j = py - 10;
            bool expected = false;
            if (i >= 0 && i < box.w && j >= 0 && j < box.h)
              expected = ih_dot(font_ih, box.x + i, box.y + (mirrored ? box.h - 1 - j : j));
            if (ih_dot(page(), px, py) != expected) ++mismatches;
          }
        EXPECT_EQ(mismatches, 0) << "glyph " << glyph << " at x " << x << " position " << position;
      }
    }
  }
}

// A glyph partly off the page keeps the dots that lie on it,
// each where the whole glyph would have put it.
TEST_F(GlyphTest, SameSizeCopyClippedAtThePageEdges) {
  fill_font_with_noise();
  const GlyphBox box = fontdata[21];  // 133 x 25
  struct Corner {
    int x, y;
  };
  // The right, top and bottom edges, and two of them at once.
  for (const Corner corner : {Corner{560, 40}, Corner{637, 40}, Corner{100, -12}, Corner{100, 290}, Corner{20, -20},
                              Corner{600, 295}}) {
    for (int16_t position : {int16_t(0x2400), int16_t(0x2420)}) {
      clear_page();
      put_font_ih(page(), 0, position, corner.x, corner.y, 21);
      const bool mirrored = position == 0x2420;
      int mismatches = 0;
      for (int py = 0; py < 300; ++py)
        for (int px = 0; px < 640; ++px) {
          const int i = px - corner.x;
          const int j = py - corner.y;
          bool expected = false;
          if (i >= 0 && i < box.w && j >= 0 && j < box.h)
            expected = ih_dot(font_ih, box.x + i, box.y + (mirrored ? box.h - 1 - j : j));
          if (ih_dot(page(), px, py) != expected) ++mismatches;
        }
      EXPECT_EQ(mismatches, 0) << "at " << corner.x << "," << corner.y << " position " << position;
    }
  }
}

TEST_F(GlyphTest, NearestSampleScaling) {
  // Glyph 20 is 5 x 5 at (26, 0); one dot of ink at its (3, 3).
  ih_ink(font_ih, 29, 3);
  draw_zoom_ih(page(), 50, 50, 59, 59, 1, 0, 0, 20);
  EXPECT_EQ(page_ink(), (std::vector<Dot>{{56, 56}, {57, 56}, {56, 57}, {57, 57}}));
  clear_page();
  draw_zoom_ih(page(), 50, 50, 59, 59, -1, 0, 0, 20);
  EXPECT_EQ(page_ink(), (std::vector<Dot>{{56, 52}, {57, 52}, {56, 53}, {57, 53}}));
  clear_page();
  draw_zoom_ih(page(), 50, 50, 52, 52, 1, 0, 0, 20);
  EXPECT_EQ(page_ink(), (std::vector<Dot>{{52, 52}}));
}

TEST_F(GlyphTest, OneRowStretchSamplesTheFirstRow) {
  fill_font(224, 0, 8, 1);  // only the first row of glyph 0
  draw_zoom_ih(page(), 300, 7, 5, 7, 1, 0, 0, 0);
  EXPECT_EQ(ink_bounds(), (Rect{5, 7, 300, 7}));
  EXPECT_EQ(ink_count(), 296);
}

// A rectangle on the page's last column or row is drawn; one that starts just
// past it lies wholly off the page: it is not drawn and does not even move
// the band (the 640 x 300 page is the band here).
TEST_F(GlyphTest, RectangleFromThePagesLastColumnOrRowIsDrawn) {
  fill_font(224, 0, 8, 5);  // glyph 0, solid
  struct Row {
    int16_t x0, y0, x1, y1;
    std::vector<Dot> ink;
  };
  const Row rows[] = {
      {639, 10, 639, 10, {{639, 10}}},
      {640, 10, 645, 10, {}},
      {20, 299, 20, 299, {{20, 299}}},
      {20, 300, 20, 305, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x0 << "," << row.y0);
    clear_page();
    const uint64_t moves = band_moves_of([&] { draw_zoom_ih(page(), row.x0, row.y0, row.x1, row.y1, 1, 0, 0, 0); });
    EXPECT_EQ(page_ink(), row.ink);
    EXPECT_EQ(moves, 0u);
  }
}

TEST_F(GlyphTest, CornersAreBandRelative) {
  fill_font(fontdata[5]);
  page()->x_origin = 64;
  page()->y_origin = 100;
  page()->width = 320;
  page()->height = 100;
  put_font_ih(page(), 0, 0x2400, 100, 150, 5);
  EXPECT_EQ(page()->x_origin, 64);
  EXPECT_EQ(page()->y_origin, 100);
  EXPECT_EQ(ink_bounds(), (Rect{36, 50, 60, 68}));
}

TEST_F(GlyphTest, TextABScaledIntoCells) {
  fill_font(364, 468, 28, 56);  // 'A' solid
  fill_font(392, 468, 14, 56);  // 'B': its left half
  const GlyphBox placed = *printf_ih(page(), 0x08, 0x2400, 10, 100, "AB");
  EXPECT_TRUE(same_box(placed, GlyphBox{392, 468, 16, 32}));
  EXPECT_EQ(ink_bounds(), (Rect{10, 100, 33, 131}));
  // 16 columns of A, then the 8 columns of B that sample its left half.
  EXPECT_EQ(ink_count(), (16 + 8) * 32);
}

TEST_F(GlyphTest, BraceCentreHalvesMeet) {
  ih_ink(font_ih, 561, 163);  // glyph 41, first row, first column
  ih_ink(font_ih, 575, 187);  // last row, last column: the point
  put_font_ih(page(), 0, 0x3000, 203, 150, 41);
  put_font_ih(page(), 0, 0x2420, 203, 150, 41);
  EXPECT_EQ(page_ink(), (std::vector<Dot>{{203, 125}, {217, 149}, {217, 150}, {203, 174}}));
}

TEST_F(GlyphTest, CellOutsideTheFontDrawsNothing) {
  fill_font_with_noise();
  // Byte 0xFF is cell 223, row 11 of grid B at y 1 028: below the 524 rows.
  const GlyphBox placed = *printf_ih(page(), 0, 0x2400, 10, 100, "\xFF\xFF");
  EXPECT_EQ(ink_count(), 0);
  EXPECT_EQ(placed.w, 28);
  EXPECT_EQ(placed.h, 56);
}

TEST_F(GlyphTest, ControlCodesIndexMusicGlyphs) {
  const GlyphBox placed = *printf_ih(page(), 0, 0x2400, 10, 100, "\x01");
  EXPECT_TRUE(same_box(placed, fontdata[11]));
}

TEST_F(GlyphTest, NullImageStillMeasures) {
  fill_font(fontdata[5]);
  EXPECT_TRUE(same_box(*put_font_ih(nullptr, 0x08, 0x4800, 100, 200, 5), GlyphBox{0, 0, 16, 32}));
  EXPECT_TRUE(same_box(*printf_ih(nullptr, 0, 0x2400, 0, 0, "AB"), GlyphBox{392, 468, 28, 56}));
  EXPECT_EQ(printf_ih(nullptr, 0, 0x2400, 0, 0, "")->w, 0);
  EXPECT_EQ(draw_zoom_ih(nullptr, 0, 0, 10, 10, 1, 0, 0, 5), 0);
  EXPECT_EQ(ink_count(), 0);
}

TEST_F(GlyphTest, JapaneseCharacterOnDosV) {
  fill_font(364, 468, 28, 56);
  qcommon.machine_code = MACHINE_DOSV;
  ImageHandle* font = font_ih;
  const GlyphBox placed = *printf_ih(page(), 0, 0x2400, 10, 100, sj("あA"));
  EXPECT_EQ(font_ih, font);
  EXPECT_EQ(Flag_GetFontPtr_between_PrintfIh, 0);
  // The 24 x 24 character takes 24 dots; the A follows it.
  EXPECT_TRUE(same_box(placed, GlyphBox{364, 468, 28, 56}));
  for (const Dot& d : page_ink())
    EXPECT_TRUE((d.x >= 10 && d.x < 34 && d.y >= 100 && d.y < 124) || (d.x >= 34 && d.x < 62 && d.y < 156))
        << d;
  EXPECT_TRUE(ih_dot(page(), 34, 100));
  EXPECT_TRUE(ih_dot(page(), 61, 155));
  EXPECT_FALSE(ih_dot(page(), 62, 100));
}

TEST_F(GlyphTest, JapaneseCharacterSqueezedBySizeFlag) {
  fill_font(364, 468, 28, 56);
  qcommon.machine_code = MACHINE_DOSV;
  printf_ih(page(), 0x10, 0x2400, 10, 100, sj("あA"));
  // Height 40 makes the character 20 wide; the A is 20 x 40 at x 30.
  EXPECT_TRUE(ih_dot(page(), 30, 100));
  EXPECT_TRUE(ih_dot(page(), 49, 139));
  EXPECT_FALSE(ih_dot(page(), 50, 100));
  EXPECT_FALSE(ih_dot(page(), 30, 140));
}

TEST_F(GlyphTest, JapaneseCharacterIsTheSameOnEveryMachine) {
  fill_font(364, 468, 28, 56);
  std::vector<std::vector<Dot>> drawn;
  for (int8_t machine : {MACHINE_DOSV, MACHINE_PCAT, MACHINE_PC98}) {
    SCOPED_TRACE(int(machine));
    qcommon.machine_code = machine;
    std::memset(page()->data, 0, size_t(page()->width / 8) * size_t(page()->height));
    printf_ih(page(), 0, 0x2400, 10, 100, sj("あA"));
    // The 24 x 24 character, then the A at x 34 (not two cells of 28 dots).
    EXPECT_TRUE(ih_dot(page(), 34, 100));
    EXPECT_FALSE(ih_dot(page(), 62, 100));
    drawn.push_back(page_ink());
  }
  EXPECT_EQ(drawn[1], drawn[0]);
  EXPECT_EQ(drawn[2], drawn[0]);
}

TEST_F(GlyphTest, SlurOfNoLengthDrawsNothing) {
  fill_font(fontdata[0]);
  draw_slur_ih(page(), 10, 50, 10, 60, -1, 0);
  draw_slur_ih(page(), 10, 50, 5, 50, -1, 0);
  EXPECT_EQ(ink_count(), 0);
}

TEST_F(GlyphTest, ShortSlurIsHalfTheGlyphHigh) {
  fill_font(fontdata[0]);
  // L = 2: thickness 2 x 5 / 8 = 1, raised to 5 / 2 = 2; x1 is not drawn.
  draw_slur_ih(page(), 10, 50, 12, 50, -1, 0);
  EXPECT_EQ(page_ink(), (std::vector<Dot>{{10, 50}, {11, 50}, {10, 51}, {11, 51}}));
  clear_page();
  draw_slur_ih(page(), 10, 50, 12, 50, 1, 0);
  EXPECT_EQ(page_ink(), (std::vector<Dot>{{10, 49}, {11, 49}, {10, 50}, {11, 50}}));
}

TEST_F(GlyphTest, BeamHangsBelowTheLine) {
  fill_font(fontdata[0]);
  draw_slur_ih(page(), 100, 100, 110, 110, -1, 0);
  // L = 10: thickness 10 x 5 / 8 = 6, lowered to 5.
  EXPECT_EQ(ink_count(), 10 * 5);
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(ih_dot(page(), 100 + i, 100 + i)) << i;
    EXPECT_TRUE(ih_dot(page(), 100 + i, 104 + i)) << i;
    EXPECT_FALSE(ih_dot(page(), 100 + i, 105 + i)) << i;
  }
}

TEST_F(GlyphTest, RisingSlurBaseTruncatesTowardZero) {
  fill_font(fontdata[0]);
  draw_slur_ih(page(), 100, 100, 103, 98, -1, 0);
  // Bases 100, 100 + (-2 / 3) = 100, 100 + (-4 / 3) = 99; two rows each.
  EXPECT_EQ(page_ink(),
            (std::vector<Dot>{{102, 99}, {100, 100}, {101, 100}, {102, 100}, {100, 101}, {101, 101}}));
}

TEST_F(GlyphTest, TieThicknessFollowsItsLength) {
  fill_font(fontdata[21]);
  struct Row {
    int16_t length;
    int thickness;
  };
  // T = L x 25 / 133, kept between 12 and 25.
  for (const Row& r : {Row{40, 12}, Row{100, 18}, Row{200, 25}}) {
    clear_page();
    draw_slur_ih(page(), 100, 150, int16_t(100 + r.length), 150, 1, 21);
    EXPECT_EQ(ink_bounds(), (Rect{100, 150 - r.thickness + 1, 100 + r.length - 1, 150})) << r.length;
    EXPECT_EQ(ink_count(), r.length * r.thickness) << r.length;
  }
}

// Column i of a slur of length L takes glyph column i * w / L; its layer k
// (of the thickness T) takes glyph row k * h / T and lies k rows from the base
// line, which runs from (x0, y0) towards (x1, y1). Checked dot for dot on a
// font of noise, for ties and beams that rise, fall and cross the page's
// edges.
TEST_F(GlyphTest, SlurSamplesTheGlyphColumnByColumnAndLayerByLayer) {
  fill_font_with_noise();
  struct Row {
    int16_t x0, y0, x1, y1, direction, glyph;
  };
  const Row rows[] = {
      {100, 150, 165, 150, 1, 21},   // a tie, level
      {100, 150, 165, 150, -1, 21},  // below its line
      {50, 100, 300, 160, 1, 21},    // longer than the glyph, falling
      {50, 160, 90, 100, -1, 21},    // short and steep, rising
      {30, 20, 100, 5, 1, 21},       // off the top
      {600, 290, 700, 299, -1, 21},  // off the right and the bottom
      {200, 80, 260, 95, -1, 0},     // a beam
      {10, 250, 11, 250, 1, 21},     // a single column
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1);
    clear_page();
    draw_slur_ih(page(), r.x0, r.y0, r.x1, r.y1, r.direction, r.glyph);
    const GlyphBox box = fontdata[r.glyph];
    const int length = r.x1 - r.x0;
    const int thickness = std::clamp(length * box.h / box.w, box.h / 2, int(box.h));
    std::vector<Dot> expected;
    for (int i = 0; i < length; ++i)
      for (int k = 0; k < thickness; ++k)
        if (ih_dot(font_ih, box.x + i * box.w / length, box.y + k * box.h / thickness)) {
          const int x = r.x0 + i;
          const int y = r.y0 + i * (r.y1 - r.y0) / length - r.direction * k;
          if (x >= 0 && x < 640 && y >= 0 && y < 300) expected.push_back({x, y});
        }
    std::sort(expected.begin(), expected.end(), [](const Dot& a, const Dot& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(page_ink(), expected);
  }
}

// The glyph columns of a slur are read from the font image as it is when
// drawn: a font image changed in place draws the new glyph.
TEST_F(GlyphTest, SlurFollowsAFontImageChangedInPlace) {
  fill_font(fontdata[21]);
  draw_slur_ih(page(), 100, 150, 200, 150, 1, 21);
  const int solid = ink_count();
  EXPECT_EQ(solid, 100 * 18);
  clear_page();
  std::fill(font_ih->data, font_ih->data + 72 * 524, 0);
  fill_font(fontdata[21].x, fontdata[21].y, 1, fontdata[21].h);  // the first column only
  draw_slur_ih(page(), 100, 150, 200, 150, 1, 21);
  EXPECT_EQ(ink_count(), 18);
}

// Without ink every operation still places its glyph and gives the same box,
// and the page stays paper; with ink on again the same calls draw.
TEST_F(GlyphTest, WithoutInkGlyphsArePlacedButNotDrawn) {
  fill_font_with_noise();
  const auto draw_all = [this] {
    const GlyphBox head = *put_font_ih(page(), 0, 0x4800, 100, 200, GLYPH_FILLED_HEAD);
    const GlyphBox text = *printf_ih(page(), 0, 0, 20, 40, "Allegro");
    draw_zoom_ih(page(), 300, 10, 340, 60, 1, 0, 0, GLYPH_G_CLEF);
    draw_zoom_ih(page(), 400, 10, 410, 200, 1, 0, 0, GLYPH_SOLID);
    draw_slur_ih(page(), 50, 250, 250, 230, -1, GLYPH_TIE);
    return std::vector<GlyphBox>{head, text};
  };
  set_glyph_ink(false);
  const std::vector<GlyphBox> placed_without = draw_all();
  EXPECT_EQ(ink_count(), 0);
  reset_glyph_state();
  const std::vector<GlyphBox> placed_with = draw_all();
  EXPECT_GT(ink_count(), 0);
  for (size_t i = 0; i < placed_with.size(); ++i) EXPECT_TRUE(same_box(placed_without[i], placed_with[i])) << i;
}
