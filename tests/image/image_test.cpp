/*
 * Checks image allocation, header encoding, dot addressing, line, square, fill and copy drawing,
 * and the transfer of rows to the screen, mostly on images a few bytes wide so that results can be
 * worked out by hand. A test builds an image, runs one operation, then compares raw bytes or the
 * list of inked dots. Pixels are packed eight to a byte with the leftmost dot in the top bit, and
 * rows follow each other without padding. The display tests replace a hook in the global `qcommon`
 * with a recorder and put the old contents back before they assert.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "machine/qcommon.h"

namespace {

// `unique_ptr` skips the deleter for null, so a refused allocation never reaches `free_ih`.
struct ImageDeleter {
  void operator()(ImageHandle* ih) const { free_ih(ih); }
};
using Image = std::unique_ptr<ImageHandle, ImageDeleter>;

// A fatal `ASSERT_NE` would need a void function, so a failed allocation is reported here and the
// null handle still goes back to the caller.
Image make_image(uint16_t width, uint16_t height) {
  Image ih(alloc_ih(width, height));
  EXPECT_NE(ih, nullptr);
  return ih;
}

// Scans row by row, left to right, so expected lists must be sorted by y and then x, whatever
// order the dots were drawn in.
std::vector<std::pair<int, int>> inked_dots(const ImageHandle* ih) {
  std::vector<std::pair<int, int>> dots;
  for (int y = 0; y < ih->height; ++y)
    for (int x = 0; x < ih->width; ++x)
      if (ih_dot(ih, x, y)) dots.emplace_back(x, y);
  return dots;
}

int ink_count(const ImageHandle* ih) { return int(inked_dots(ih).size()); }

// Returns a copy, so a snapshot taken before drawing does not change with the image.
std::vector<uint8_t> pixels(const ImageHandle* ih) {
  return std::vector<uint8_t>(ih->data, ih->data + ih->height * (ih->width / 8));
}

}  // namespace

TEST(ImageAlloc, OneDotImageIsOneByteWide) {
  Image ih = make_image(1, 1);
  EXPECT_EQ(ih->magic, 0x6D62);
  EXPECT_EQ(ih->reserved, 400);
  EXPECT_EQ(ih->width, 8);
  EXPECT_EQ(ih->height, 1);
  EXPECT_EQ(ih->x_origin, 0);
  EXPECT_EQ(ih->y_origin, 0);
  EXPECT_EQ(ih->data[0], 0);
}

TEST(ImageAlloc, PixelBlockLimit) {
  // 8 190 bytes x 8 rows: the image area, 65 520 bytes.
  Image area(alloc_ih(65520, 8));
  ASSERT_NE(area, nullptr);
  area->data[65519] = 0xFF;
  // 65 535 bytes is the largest block.
  EXPECT_NE(Image(alloc_ih(8, 65535)), nullptr);
  // 2 bytes x 32 768 rows is 65 536, one past the limit, and 1 025 x 64 is 65 600. In 16 bits
  // these sizes would wrap to 0 and 64 and look acceptable.
  EXPECT_EQ(alloc_ih(16, 32768), nullptr);
  EXPECT_EQ(alloc_ih(8200, 64), nullptr);
}

TEST(ImageAlloc, WidthRoundsUpToWholeBytes) {
  Image ih = make_image(13, 3);
  EXPECT_EQ(ih->width, 16);
  EXPECT_EQ(pixels(ih.get()).size(), 6u);
}

TEST(ImageHeader, EncodedFieldByField) {
  ImageHandle ih{};
  set_ih(&ih, 0x6D62, 2880, 1000);
  ih.x_origin = 96;
  ih.y_origin = -2;
  uint8_t header[16];
  // The filler makes a byte that the encoder leaves unwritten show up in the comparison.
  std::fill(header, header + 16, 0xAA);
  encode_ih_header(&ih, header);
  // The magic is stored low byte first, but the other words go high byte first: 400 is 01 90, 2880
  // is 0B 40, and -2 is FF FE in two's complement.
  const uint8_t expected[12] = {'b', 'm', 0x01, 0x90, 0x0B, 0x40, 0x03, 0xE8, 0x00, 0x60, 0xFF, 0xFE};
  EXPECT_EQ(std::vector<uint8_t>(header, header + 12), std::vector<uint8_t>(expected, expected + 12));
  ImageHandle back{};
  decode_ih_header(header, &back);
  EXPECT_EQ(back.magic, 0x6D62);
  EXPECT_EQ(back.reserved, 400);
  EXPECT_EQ(back.width, 2880);
  EXPECT_EQ(back.height, 1000);
  EXPECT_EQ(back.x_origin, 96);
  EXPECT_EQ(back.y_origin, -2);
}

TEST(ImageHeader, CnvSwapsWordsButNotMagic) {
  ImageHandle ih{};
  set_ih(&ih, 0x01D0, 0x0102, 0x0304);
  ih.x_origin = 0x0506;
  ih.y_origin = 0x0708;
  cnv_ih(&ih);
  EXPECT_EQ(ih.magic, 0x01D0);
  // 400 is 0x0190 and swaps to 0x9001; its top bit would read as a sign in a signed word, hence
  // the cast.
  EXPECT_EQ(uint16_t(ih.reserved), 0x9001);
  EXPECT_EQ(ih.width, 0x0201);
  EXPECT_EQ(ih.height, 0x0403);
  EXPECT_EQ(ih.x_origin, 0x0605);
  EXPECT_EQ(ih.y_origin, 0x0807);
  cnv_ih(&ih);
  EXPECT_EQ(ih.reserved, 400);
  EXPECT_EQ(ih.width, 0x0102);
  EXPECT_EQ(ih.y_origin, 0x0708);
}

TEST(ImageAddress, ByteOfDot) {
  Image ih = make_image(64, 4);
  EXPECT_EQ(cptr_to_ih(ih.get(), 17, 2), ih->data + 2 * 8 + 2);
  EXPECT_EQ(cptr_to_ih(ih.get(), 0, 0), ih->data);
}

TEST(ImageLine, SingleDot) {
  Image ih = make_image(16, 8);
  line_ih(ih.get(), 3, 3, 3, 3);
  EXPECT_EQ(inked_dots(ih.get()), (std::vector<std::pair<int, int>>{{3, 3}}));
}

TEST(ImageLine, ShallowLineGoesDiagonalOnTie) {
  Image ih = make_image(16, 8);
  line_ih(ih.get(), 0, 0, 3, 1);
  // The exact height is 1/3 at x 1 and 2/3 at x 2, so the step up falls between them.
  EXPECT_EQ(inked_dots(ih.get()), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
}

TEST(ImageLine, EveryLineInksLongerAxisPlusOneDots) {
  struct Row {
    int16_t x0, y0, x1, y1;
  };
  // The rows cover both directions on each axis, steep and shallow slopes, and level, upright and
  // diagonal lines. The first spans 20 by 7 and must ink 21 dots; a gap or a doubled step would
  // change the count.
  const Row rows[] = {
      {0, 0, 20, 7},    {20, 7, 0, 0},   {5, 30, 9, 0},  {31, 0, 0, 31},
      {10, 10, 30, 10}, {12, 3, 12, 28}, {0, 31, 31, 0},
  };
  for (const Row& r : rows) {
    Image ih = make_image(32, 32);
    line_ih(ih.get(), r.x0, r.y0, r.x1, r.y1);
    const int expected = std::max(std::abs(r.x1 - r.x0), std::abs(r.y1 - r.y0)) + 1;
    EXPECT_EQ(ink_count(ih.get()), expected) << r.x0 << "," << r.y0 << "-" << r.x1 << "," << r.y1;
    EXPECT_TRUE(ih_dot(ih.get(), r.x0, r.y0));
    EXPECT_TRUE(ih_dot(ih.get(), r.x1, r.y1));
  }
}

TEST(ImageLine, XorLineInvertsAndNullImageIsIgnored) {
  Image ih = make_image(16, 4);
  ih->data[0] = 0xF0;
  xorline_ih(ih.get(), 2, 0, 5, 0);
  // Dots 2 to 5 are mask 0x3C, and 0xF0 ^ 0x3C = 0xCC.
  EXPECT_EQ(ih->data[0], 0xCC);
  line_ih(nullptr, 0, 0, 3, 3);
  xorline_ih(nullptr, 0, 0, 3, 3);
}

TEST(ImageLine, DotsOutsideTheImageAreDropped) {
  Image ih = make_image(8, 2);
  line_ih(ih.get(), -3, 0, 10, 0);
  EXPECT_EQ(ih->data[0], 0xFF);
  // Rows are one byte wide, so a dot at x 8 to 10 that was not dropped would land here, in row 1.
  EXPECT_EQ(ih->data[1], 0x00);
}

TEST(ImageSquare, ClampsIntoTheImage) {
  Image ih = make_image(16, 8);
  // Corners are moved to the nearest edge, not clipped away, so the outline appears on the image
  // border: (0,0) to (15,7).
  square_ih(ih.get(), -5, -5, 100, 100);
  EXPECT_EQ(ih->data[0], 0xFF);
  EXPECT_EQ(ih->data[1], 0xFF);
  EXPECT_EQ(ih->data[7 * 2], 0xFF);
  EXPECT_EQ(ih->data[3 * 2], 0x80);
  EXPECT_EQ(ih->data[3 * 2 + 1], 0x01);
  EXPECT_EQ(ink_count(ih.get()), 2 * 16 + 2 * 6);
}

TEST(ImageSquare, XsquareLeavesCornersAndTwiceRestores) {
  Image ih = make_image(32, 16);
  for (int i = 0; i < 64; ++i) ih->data[i] = uint8_t(i * 37 + 11);
  const std::vector<uint8_t> before = pixels(ih.get());
  xsquare_ih(ih.get(), 3, 2, 20, 9);
  // Corners are inverted by two edges and end unchanged; edge dots flip.
  for (auto [x, y] : {std::pair{3, 2}, {20, 2}, {3, 9}, {20, 9}})
    EXPECT_EQ(ih_dot(ih.get(), x, y), (before[y * 4 + x / 8] & (0x80 >> (x % 8))) != 0) << x << "," << y;
  for (auto [x, y] : {std::pair{10, 2}, {10, 9}, {3, 5}, {20, 5}})
    EXPECT_NE(ih_dot(ih.get(), x, y), (before[y * 4 + x / 8] & (0x80 >> (x % 8))) != 0) << x << "," << y;
  for (auto [x, y] : {std::pair{10, 5}, {2, 2}, {21, 9}})
    EXPECT_EQ(ih_dot(ih.get(), x, y), (before[y * 4 + x / 8] & (0x80 >> (x % 8))) != 0) << x << "," << y;
  // Inverting the same dots again cancels the first call, which lets an outline be removed without
  // a saved background.
  xsquare_ih(ih.get(), 3, 2, 20, 9);
  EXPECT_EQ(pixels(ih.get()), before);
}

TEST(ImageBitblt, MasksOfFirstAndLastByte) {
  struct Row {
    int16_t x0, x1, op;
    uint8_t start;
    std::vector<uint8_t> row;
  };
  // Operation 0 clears, 1 sets and 2 inverts. Both x ends are included: 3 to 17 gives a first mask
  // of 0x1F, a whole byte, then 0xC0 for dots 16 and 17. Ends in reverse order, as in the last
  // row, draw nothing.
  const Row rows[] = {
      {5, 6, 1, 0x00, {0x06, 0x00, 0x00}},  // one byte: both masks
      {3, 17, 1, 0x00, {0x1F, 0xFF, 0xC0}},
      {3, 17, 0, 0xFF, {0xE0, 0x00, 0x3F}},
      {0, 23, 2, 0x0F, {0xF0, 0xF0, 0xF0}},
      {3, 17, 3, 0x5A, {0x5A, 0x5A, 0x5A}},  // other operations change nothing
      {6, 5, 1, 0x00, {0x00, 0x00, 0x00}},
  };
  for (const Row& r : rows) {
    Image ih = make_image(24, 3);
    std::fill(ih->data, ih->data + 9, r.start);
    bitblt_ih(ih.get(), r.x0, 1, r.x1, 2, r.op);
    EXPECT_EQ(std::vector<uint8_t>(ih->data + 3, ih->data + 6), r.row)
        << r.x0 << "-" << r.x1 << " op " << r.op;
    // Rows 0 and 2 are outside rows 1 .. 2 - 1.
    EXPECT_EQ(ih->data[0], r.start);
    EXPECT_EQ(ih->data[8], r.start);
  }
}

TEST(ImageBitblt, EmptyRowRangeAndClipping) {
  Image ih = make_image(16, 2);
  bitblt_ih(ih.get(), 0, 1, 15, 1, 1);
  EXPECT_EQ(ink_count(ih.get()), 0);
  bitblt_ih(ih.get(), -4, -1, 40, 9, 1);
  EXPECT_EQ(ink_count(ih.get()), 32);
  bitblt_ih(nullptr, 0, 0, 7, 1, 1);
}

TEST(ImageMove, OrCopyWithClipping) {
  Image src = make_image(16, 4);
  Image dst = make_image(16, 4);
  src->data[0] = 0xC0;  // dots (0,0), (1,0)
  src->data[2] = 0x80;  // dot (0,1)
  dst->data[7] = 0x01;  // dot (15,3) stays
  // Only two columns and two rows fit from (14,2). Source dot (1,1) is paper, yet the ink at
  // (15,3) survives, because the copy ORs instead of overwriting.
  move_ih(dst.get(), src.get(), 14, 2, 0, 0, 8, 8);
  EXPECT_EQ(inked_dots(dst.get()), (std::vector<std::pair<int, int>>{{14, 2}, {15, 2}, {14, 3}, {15, 3}}));
}

TEST(ImageMove, RmoveMirrorsRows) {
  Image src = make_image(8, 3);
  Image dst = make_image(8, 3);
  src->data[0] = 0x80;
  src->data[1] = 0x40;
  src->data[2] = 0x20;
  rmove_ih(dst.get(), src.get(), 0, 0, 0, 0, 8, 3);
  EXPECT_EQ(dst->data[0], 0x20);
  EXPECT_EQ(dst->data[1], 0x40);
  EXPECT_EQ(dst->data[2], 0x80);
  move_ih(nullptr, src.get(), 0, 0, 0, 0, 8, 3);
  rmove_ih(dst.get(), nullptr, 0, 0, 0, 0, 8, 3);
}

namespace {

struct VramWrite {
  int32_t offset;
  const uint8_t* source;
  int32_t count;
  int16_t plane;
};
// The hook's arguments carry no test context, so the calls collect here; a test must clear the
// list before it draws. The recorded source pointers are valid only while the image lives.
std::vector<VramWrite> vram_writes;
void record_vram_write(int32_t offset, const uint8_t* source, int32_t count, int16_t plane) {
  vram_writes.push_back({offset, source, count, plane});
}

}  // namespace

TEST(ImageDisplay, RowsGoToTheScreenThroughTheMachineLayer) {
  const QCommon saved = qcommon;
  qcommon.graphic_vramwrite = record_vram_write;
  qcommon.screen_width = 640;
  qcommon.screen_height = 400;
  vram_writes.clear();
  Image ih = make_image(64, 4);
  disp_ih(ih.get(), 8, 1, 32, 10, 16, 2, 3);
  // Restored before the assertions, since a failing `ASSERT_EQ` returns at once and would leave
  // the recorder installed for later tests.
  qcommon = saved;
  // h is cut to the 3 rows below row 1.
  ASSERT_EQ(vram_writes.size(), 3u);
  for (int row = 0; row < 3; ++row) {
    // A screen row is 640 / 8 = 80 bytes and x 16 is byte 2. In the source, 8 bytes a row, x 8 is
    // byte 1, and 32 dots make the count of 4.
    EXPECT_EQ(vram_writes[row].offset, 80 * (2 + row) + 2);
    EXPECT_EQ(vram_writes[row].source, ih->data + 8 * (1 + row) + 1);
    EXPECT_EQ(vram_writes[row].count, 4);
    EXPECT_EQ(vram_writes[row].plane, 3);
  }
}

TEST(ImageDisplay, WidthCutToTheScreen) {
  const QCommon saved = qcommon;
  qcommon.graphic_vramwrite = record_vram_write;
  qcommon.screen_width = 640;
  qcommon.screen_height = 400;
  vram_writes.clear();
  Image ih = make_image(1024, 1);
  disp_ih(ih.get(), 0, 0, 1024, 1, 600, 399, 0);
  qcommon = saved;
  ASSERT_EQ(vram_writes.size(), 1u);
  // From x 600 only 40 of the 640 dots remain, which is 5 bytes; row 399 is the last on the
  // screen.
  EXPECT_EQ(vram_writes[0].count, 5);
  EXPECT_EQ(vram_writes[0].offset, 80 * 399 + 75);
}
