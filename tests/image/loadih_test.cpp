/*
 * Checks how image files of several kinds become a one-bit bitmap in memory. Helpers assemble the
 * file bytes, write_file puts them in a temporary directory, load passes the path to load_ih, and
 * Image lets a test probe single dots. The code tables, trees and row decoder are also tested
 * directly on coded bytes, without a file. Two globals outlive a call: mh_bit_counter is reset
 * before it is compared, and captured gathers console text while capture is the sink. The last
 * test holds the shipped font image against coordinates kept here.
 */
#include "image/loadih.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "main/frame.h"
#include "support/fixture.h"
#include "util/console.h"
#include "util/sjis.h"

namespace {

// T.4 codes used by the hand-built rows, copied from the recommendation's
// tables (white make-up 64 = 11011, white terminating 0 = 00110101).
constexpr const char* W0 = "00110101";
constexpr const char* W8 = "10011";
constexpr const char* W36 = "00010101";
constexpr const char* W61 = "00110010";
constexpr const char* W_MAKEUP64 = "11011";
constexpr const char* B3 = "10";
constexpr const char* B20 = "00001101000";

// Packs a text of '0' and '1' into bytes, most significant bit first, padded
// with zero fill bits; then the byte-aligned end of line 00 01.
std::string mh_row(const std::vector<const char*>& codes) {
  // The codes W_MAKEUP64, W36, B20 and W8 give 5 + 8 + 11 + 5 = 29 bits; three fill bits make four
  // bytes, and the end of line makes six.
  std::string bits;
  for (const char* code : codes) bits += code;
  while (bits.size() % 8 != 0) bits += '0';
  std::string bytes;
  for (size_t i = 0; i < bits.size(); i += 8) bytes += char(std::stoi(bits.substr(i, 8), nullptr, 2));
  // The length is explicit because the literal starts with a zero byte, where a plain C string
  // would end.
  return bytes + std::string("\x00\x01", 2);
}

std::string be16(int v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }
std::string le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
// Masking both halves keeps negative values in two's complement: -2 becomes FE FF FF FF, which the
// top-down bitmap case relies on.
std::string le32(int32_t v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); }

// The 16-byte image header with the given kind bytes.
std::string image_header(const char kind[2], int width, int height) {
  // Width lands at byte 4 and height at byte 6, both big-endian. The kind is copied by length, so
  // it may hold any two bytes.
  return std::string(kind, 2) + be16(400) + be16(width) + be16(height) + be16(0) + be16(0) + std::string(4, '\0');
}

// A T.4 encoder over the module's code tables, for long rows.
std::string encode_run(int run, std::span<const MhCode> codes) {
  // Maps each run length to its code. The lookups below need a key that exists, so a run must not
  // be negative.
  std::map<int, const char*> by_run;
  for (const MhCode& c : codes) by_run[c.run] = c.bits;
  for (const MhCode& c : mh_extended_codes) by_run[c.run] = c.bits;
  std::string bits;
  // Repeats the longest make-up code until less than 2560 is left. 5999 becomes 2560, 2560, 832
  // and the terminating code 47.
  for (; run >= 2560; run -= 2560) bits += by_run[2560];
  if (run >= 64) {
    bits += by_run[run / 64 * 64];
    run %= 64;
  }
  // The terminating code is appended even for 0, because a make-up code alone does not finish a
  // run: 64 is coded as 64 then 0.
  return bits + by_run[run];
}

// Owns the handle and frees it when the test's scope ends, also when a failed ASSERT returns
// early. Pass it by reference, as a copy would free the same handle again.
struct Image {
  ImageHandle* ih;
  explicit Image(ImageHandle* handle) : ih(handle) {}
  ~Image() { free_ih(ih); }
  // The row stride is width / 8 bytes, which relies on the loaded width being a multiple of 8.
  // Coordinates are not checked, and the handle must not be null.
  bool ink(int x, int y) const { return (ih->data[y * (ih->width / 8) + x / 8] >> (7 - x % 8)) & 1; }
};

// load_ih gets a writable buffer with its capacity because it can replace the name's extension.
// The caller's string stays unchanged.
ImageHandle* load(std::string path) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
  return load_ih(buffer, sizeof buffer);
}

std::string captured;
void capture(std::string_view text) { captured += text; }

std::string bmp_file(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const std::string& pixels) {
  std::string info = le32(40) + le32(width) + le32(height) + le16(1) + le16(bits) + le32(int32_t(compression)) +
                     le32(int32_t(pixels.size())) + le32(2835) + le32(2835) + le32(2) + le32(0);
  // Colour 0 is black and colour 1 white, so a 0 bit in the pixel data is ink. Explicit lengths
  // keep the zero bytes.
  std::string palette = std::string("\0\0\0\0", 4) + std::string("\xFF\xFF\xFF\0", 4);
  // 14 bytes of file header, 40 of info header and 8 of palette put the pixels at offset 62.
  int32_t offset = 14 + 40 + int32_t(palette.size());
  return "BM" + le32(offset + int32_t(pixels.size())) + le32(0) + le32(offset) + info + palette + pixels;
}

}  // namespace

// Entries 0 to 63 are the terminating codes, so index 64 is the first make-up code. The 27 make-up
// codes from 64 to 1728 bring each table to 91; longer runs come from the extended table shared by
// both colours.
TEST(MhCodes, TablesHoldTheQuotedCodes) {
  EXPECT_STREQ(mh_white_codes[0].bits, W0);
  EXPECT_EQ(mh_white_codes[64].run, 64);
  EXPECT_STREQ(mh_white_codes[64].bits, W_MAKEUP64);
  EXPECT_STREQ(mh_white_codes[36].bits, W36);
  EXPECT_STREQ(mh_black_codes[20].bits, B20);
  EXPECT_EQ(mh_white_codes.size(), 91u);
  EXPECT_EQ(mh_black_codes.size(), 91u);
  EXPECT_EQ(mh_extended_codes.front().run, 1792);
  EXPECT_EQ(mh_extended_codes.back().run, 2560);
}

// Element 0 of an entry is followed for a 0 bit, starting at the root, node 0. Seven zeros must
// pass through other nodes whose element 1 is 0, and the eighth must return to the root.
TEST(MhCodes, EightZeroBitsLeadBackToTheRoot) {
  for (const MhTree* tree : {&mh_white_tree, &mh_black_tree}) {
    int node = 0;
    for (int i = 0; i < 7; ++i) {
      node = (*tree)[size_t(node)][0];
      EXPECT_NE(node, 0);
      EXPECT_EQ((*tree)[size_t(node)][1], 0);
    }
    EXPECT_EQ((*tree)[size_t(node)][0], 0);
  }
}

TEST(MhCodes, LeafValuesMarkTerminatingAndMakeUpCodes) {
  // White 64 (11011) is make-up value 0x81; white 36 is terminating value 37.
  const std::string bits = mh_row({W_MAKEUP64, W36});
  // The counter is global and must start at zero here. The result adds 64 and 36, and 13 is the 5
  // + 8 bits of the two codes, without the fill bits or the end of line.
  mh_bit_counter = 0;
  EXPECT_EQ(mh_length(reinterpret_cast<const uint8_t*>(bits.data()), bits.size(), mh_white_tree), 100);
  EXPECT_EQ(mh_bit_counter, 13);
}

TEST(MhDecoding, WhiteHundredThenBlackTwenty) {
  std::string row = mh_row({W_MAKEUP64, W36, B20, W8});
  std::vector<uint8_t> pixels(16);
  int32_t consumed = 0;
  int16_t left = mh2pix(128, &consumed, reinterpret_cast<const uint8_t*>(row.data()), row.size(), pixels.data());
  EXPECT_EQ(left, 0);
  // The consumed count takes in the fill bits and the two end-of-line bytes, so it points at the
  // next row.
  EXPECT_EQ(consumed, int32_t(row.size()));
  for (int x = 0; x < 128; ++x) EXPECT_EQ((pixels[size_t(x / 8)] >> (7 - x % 8)) & 1, x >= 100 && x < 120) << x;
}

TEST(MhDecoding, FileOfRowsIncludingOneStartingWithInk) {
  std::string dir = make_temp_dir();
  // Row 0: white 100, black 20, white 8. Row 1: ink 0..2 then white 125.
  std::string file = image_header("\xD1\x01", 128, 2) + mh_row({W_MAKEUP64, W36, B20, W8}) +
                     mh_row({W0, B3, W_MAKEUP64, W61});
  write_file(dir + "/rows.img", file);
  Image image(load(dir + "/rows.img"));
  ASSERT_NE(image.ih, nullptr);
  EXPECT_EQ(image.ih->magic, IH_MAGIC_MEMORY);
  EXPECT_EQ(image.ih->width, 128);
  EXPECT_EQ(image.ih->height, 2);
  for (int x = 0; x < 128; ++x) {
    EXPECT_EQ(image.ink(x, 0), x >= 100 && x < 120) << x;
    EXPECT_EQ(image.ink(x, 1), x < 3) << x;
  }
}

// Each list of runs must add up to 6000, since mh2pix is expected to return 0 dots left. 2624
// needs three codes, 2560, 64 and 0, and 3995 needs 2560, 1408 and 27.
TEST(MhDecoding, LongRowsWithExtendedMakeUpCodesRoundTrip) {
  const int width = 6000;
  // Alternating runs, white first, covering extended and repeated make-up codes.
  const std::vector<std::vector<int>> rows = {
      {0, 1792, 2560, 1, 1645, 2},
      {2624, 3000, 63, 64, 249},
      {5999, 1},
      {1, 2, 3, 4, 5, 6, 1984, 3995},
  };
  for (const auto& runs : rows) {
    std::string bits;
    for (size_t i = 0; i < runs.size(); ++i) bits += encode_run(runs[i], i % 2 == 0 ? mh_white_codes : mh_black_codes);
    while (bits.size() % 8 != 0) bits += '0';
    std::string coded;
    for (size_t i = 0; i < bits.size(); i += 8) coded += char(std::stoi(bits.substr(i, 8), nullptr, 2));
    coded += std::string("\x00\x01", 2);
    std::vector<uint8_t> pixels(width / 8);
    int32_t consumed = 0;
    EXPECT_EQ(mh2pix(width, &consumed, reinterpret_cast<const uint8_t*>(coded.data()), coded.size(), pixels.data()),
              0);
    EXPECT_EQ(consumed, int32_t(coded.size()));
    int x = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      for (int end = x + runs[i]; x < end; ++x)
        ASSERT_EQ((pixels[size_t(x / 8)] >> (7 - x % 8)) & 1, int(i % 2)) << "run " << i << " dot " << x;
    }
  }
}

TEST(MhDecoding, TruncatedDataLeavesTheRestBlank) {
  std::string dir = make_temp_dir();
  std::string full = mh_row({W0, B3, W_MAKEUP64, W61});
  // Row 1 is cut after its ink, inside its last white code; rows 2 and 3 are missing.
  std::string file = image_header("MH", 128, 4) + full + full.substr(0, 2);
  write_file(dir + "/cut.img", file);
  Image image(load(dir + "/cut.img"));
  ASSERT_NE(image.ih, nullptr);
  EXPECT_TRUE(image.ink(0, 0));
  EXPECT_TRUE(image.ink(0, 1));
  for (int y = 2; y < 4; ++y)
    for (int x = 0; x < 128; ++x) EXPECT_FALSE(image.ink(x, y));
}

TEST(RunList, RecordInksRunsAndOddCountToRowEnd) {
  std::string dir = make_temp_dir();
  // The positions 10, 20 and 40 switch the ink on, off and on again. With an odd count no position
  // ends the last run, so it goes on to dot 63. The 0x55 bytes before the record must not show up
  // as ink.
  std::string file = image_header("\xC0\x04", 64, 5) + std::string(4, '\x55') + le16(3) + le16(3) + le16(10) +
                     le16(20) + le16(40) + le16(12) + le16(0xFFFF);
  write_file(dir + "/runs.cmp", file);
  Image image(load(dir + "/runs.cmp"));
  ASSERT_NE(image.ih, nullptr);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 64; ++x) EXPECT_EQ(image.ink(x, y), y == 3 && ((x >= 10 && x < 20) || x >= 40)) << x << "," << y;
}

TEST(RawImages, SixteenByteHeaderAndShortHeader) {
  std::string dir = make_temp_dir();
  // Header kind "bm", width 12 rounds up to 16: 2 bytes per row.
  write_file(dir + "/raw.img", image_header("bm", 12, 2) + std::string("\x80\x01\xFF\x00", 4));
  Image raw(load(dir + "/raw.img"));
  ASSERT_NE(raw.ih, nullptr);
  // With the stride rounded up to 2 bytes, 80 01 inks dots 0 and 15 of row 0, and FF 00 inks dots
  // 0 to 7 of row 1.
  EXPECT_EQ(raw.ih->width, 16);
  EXPECT_TRUE(raw.ink(0, 0));
  EXPECT_TRUE(raw.ink(15, 0));
  EXPECT_FALSE(raw.ink(1, 0));
  EXPECT_TRUE(raw.ink(7, 1));
  EXPECT_FALSE(raw.ink(8, 1));
  // Any other first bytes: width and height little-endian at bytes 2 and 4.
  write_file(dir + "/short.img", "XY" + le16(9) + le16(2) + std::string("\x40\x00\x00\x02", 4));
  Image other(load(dir + "/short.img"));
  ASSERT_NE(other.ih, nullptr);
  EXPECT_EQ(other.ih->magic, IH_MAGIC_MEMORY);
  EXPECT_EQ(other.ih->width, 16);
  EXPECT_EQ(other.ih->height, 2);
  // Pixels follow directly at byte 6. 0x40 is dot 1 of row 0, and 0x02 in the second byte of row 1
  // is dot 8 + 6 = 14.
  EXPECT_TRUE(other.ink(1, 0));
  EXPECT_TRUE(other.ink(14, 1));
  EXPECT_FALSE(other.ink(0, 0));
}

TEST(RawImages, ShortFileLeavesTheRestBlank) {
  std::string dir = make_temp_dir();
  // An 8 x 4 image needs four bytes and the file has two, so the last two rows must come out as
  // zeros.
  write_file(dir + "/short.img", image_header("\xD0\x01", 8, 4) + "\xFF\x81");
  Image image(load(dir + "/short.img"));
  ASSERT_NE(image.ih, nullptr);
  EXPECT_EQ(image.ih->data[0], 0xFF);
  EXPECT_EQ(image.ih->data[1], 0x81);
  EXPECT_EQ(image.ih->data[2], 0x00);
  EXPECT_EQ(image.ih->data[3], 0x00);
}

TEST(Bmp, HundredDotsWideKeepsThePaddedRow) {
  std::string dir = make_temp_dir();
  // Bottom row first, 16 bytes a row; colour 0 is ink, padding bytes 13 .. 15 are 0.
  std::string bottom(16, '\0');
  std::string top(16, '\0');
  // Thirteen bytes of 1 bits make dots 0 to 103 blank, apart from the two dots cleared below.
  for (int b = 0; b < 13; ++b) bottom[size_t(b)] = char(0xFF), top[size_t(b)] = char(0xFF);
  bottom[0] = char(0x7F);  // dot 0 of the bottom row is ink
  top[12] = char(0xEF);    // dot 99 of the top row is ink; dots 100 .. 103 are padding set to 1
  write_file(dir + "/font.bmp", bmp_file(100, 2, 1, 0, bottom + top));
  Image image(load(dir + "/font.bmp"));
  ASSERT_NE(image.ih, nullptr);
  // The width becomes the whole stored row, 16 bytes or 128 dots, instead of 100.
  EXPECT_EQ(image.ih->width, 128);
  EXPECT_EQ(image.ih->height, 2);
  for (int x = 0; x < 128; ++x) {
    // The file's first row is the image's last. Padding is inverted like any pixel, so the zero
    // bytes 13 to 15 appear as ink from dot 104 on.
    EXPECT_EQ(image.ink(x, 1), x == 0 || x >= 104) << x;
    EXPECT_EQ(image.ink(x, 0), x == 99 || x >= 104) << x;
  }
}

TEST(Bmp, RejectsOtherThanOneBitUncompressedBottomUp) {
  std::string dir = make_temp_dir();
  const struct {
    int32_t height;
    uint16_t bits;
    uint32_t compression;
    const char* what;
  } rows[] = {
      {2, 8, 0, "8 bits per pixel"},
      {2, 1, 1, "compressed"},
      {-2, 1, 0, "top-down"},
  };
  for (const auto& row : rows) {
    // 64 bytes are enough for 32 x 2 dots even at 8 bits each, so a short file cannot be the cause
    // of the rejection.
    write_file(dir + "/bad.bmp", bmp_file(32, row.height, row.bits, row.compression, std::string(64, '\0')));
    EXPECT_EQ(load_bmp((dir + "/bad.bmp").c_str()), nullptr) << row.what;
  }
  // 22 bytes end inside the 54 bytes of headers.
  write_file(dir + "/cut.bmp", "BM" + std::string(20, '\0'));
  EXPECT_EQ(load_bmp((dir + "/cut.bmp").c_str()), nullptr);
}

TEST(ReadIh, FallsBackThroughTheExtensions) {
  std::string dir = make_temp_dir();
  // Only the .img file exists while the .bmp name is asked for. The load must find it and write
  // the name it used back into path.
  write_file(dir + "/midifont.img", image_header("bm", 8, 1) + "\xA5");
  char path[256];
  std::snprintf(path, sizeof path, "%s/midifont.bmp", dir.c_str());
  Image image(load_ih(path, sizeof path));
  ASSERT_NE(image.ih, nullptr);
  EXPECT_EQ(image.ih->data[0], 0xA5);
  EXPECT_EQ(std::string(path), dir + "/midifont.img");
}

TEST(ReadIh, BmpKindIsReportedAndMissingFileIsAnnounced) {
  std::string dir = make_temp_dir();
  // The kind is told from the first two bytes and not from the extension: a .dat file starting
  // with BM gives 1.
  write_file(dir + "/a.dat", "BM" + std::string(30, '\0'));
  char path[256];
  ImageHandle header{};
  std::snprintf(path, sizeof path, "%s/a.dat", dir.c_str());
  EXPECT_EQ(read_ih(path, sizeof path, &header), 1);

  captured.clear();
  set_console_sink(capture);
  std::snprintf(path, sizeof path, "%s/none.mid", dir.c_str());
  EXPECT_EQ(read_ih(path, sizeof path, &header), -1);
  // load copies the name into a buffer of its own, so this second attempt starts from none.mid
  // again and prints a second message.
  EXPECT_EQ(load(dir + "/none.mid"), nullptr);
  // Detaches capture so that later tests do not add to captured.
  set_console_sink(nullptr);
  // The announced name ends in .bmp although .mid was asked for. The text is Shift-JIS, hence sj
  // around the literals.
  std::string expected = std::string(sj("\nファイル（")) + dir + "/none.bmp" + sj("）がありません");
  EXPECT_EQ(captured, expected + expected);
}

namespace {

// A rectangle in dots from its top-left corner; x + w and y + h lie just outside it.
struct Box {
  int x, y, w, h;
};

// The 42 glyph rectangles the drawing code reads from the font image.
constexpr Box kGlyphBoxes[42] = {
    {224, 0, 8, 5},    {356, 81, 40, 50}, {312, 81, 40, 50}, {356, 81, 40, 36}, {312, 95, 40, 36},
    {0, 0, 25, 19},    {32, 0, 25, 19},   {64, 0, 33, 19},   {0, 24, 32, 60},   {36, 24, 32, 60},
    {72, 24, 32, 60},  {108, 24, 48, 60}, {160, 24, 48, 40}, {212, 24, 28, 40}, {380, 0, 28, 40},
    {0, 88, 24, 40},   {32, 88, 24, 40},  {64, 88, 24, 40},  {244, 0, 64, 124}, {312, 0, 64, 80},
    {26, 0, 5, 5},     {92, 88, 133, 25}, {416, 0, 40, 40},  {456, 0, 40, 40},  {496, 0, 40, 40},
    {536, 0, 40, 40},  {416, 40, 40, 40}, {456, 40, 40, 40}, {496, 40, 40, 40}, {536, 40, 40, 40},
    {416, 80, 40, 40}, {456, 80, 40, 40}, {496, 80, 40, 40}, {536, 80, 40, 40}, {128, 0, 25, 19},
    {100, 0, 25, 19},  {184, 0, 25, 19},  {156, 0, 25, 19},  {224, 0, 8, 1},    {561, 128, 15, 25},
    {561, 153, 15, 10}, {561, 163, 15, 25},
};

// There is no clipping, so the box has to lie inside the image.
int ink_in(const Image& image, Box box) {
  int count = 0;
  for (int y = box.y; y < box.y + box.h; ++y)
    for (int x = box.x; x < box.x + box.w; ++x) count += image.ink(x, y);
  return count;
}

// Twenty cells of 28 x 56 dots stand in a row, starting with the space. 'A' is 65 - 32 = 33, which
// is column 13 of row 1: x 364, y grid_y + 56. Codes up to '~' fill five rows, 280 dots, so the
// grid at 132 ends where the one at 412 begins, and that one ends at the image height, 692.
Box cell(int grid_y, int code) { return {(code - 32) % 20 * 28, grid_y + (code - 32) / 20 * 56, 28, 56}; }

}  // namespace

TEST(FontImage, ShippedImageHasTheGlyphLayout) {
  Image font(load(find_program_asset("MIDIFONT.BMP")));
  ASSERT_NE(font.ih, nullptr);
  EXPECT_EQ(font.ih->width, 576);
  EXPECT_EQ(font.ih->height, 692);
  // 692 rows of 72 bytes are 49824, so the bitmap size fits 16 bits.
  EXPECT_LE(font.ih->height * (font.ih->width / 8), 65535);
  // Boxes 0 and 38 must be solid: every one of their 40 and 8 dots is inked.
  EXPECT_EQ(ink_in(font, kGlyphBoxes[0]), 8 * 5);
  EXPECT_EQ(ink_in(font, kGlyphBoxes[38]), 8);
  for (int i = 0; i < 42; ++i) EXPECT_GT(ink_in(font, kGlyphBoxes[i]), 0) << "glyph " << i;
  // Noteheads reach both side columns, where the stems stand.
  for (int head : {5, 6}) {
    Box box = kGlyphBoxes[head];
    EXPECT_GT(ink_in(font, {box.x, box.y, 1, box.h}), 0) << head;
    // A notehead box is 25 dots wide, so x + 24 is its last column.
    EXPECT_GT(ink_in(font, {box.x + 24, box.y, 1, box.h}), 0) << head;
  }
  // Flags start at the stem end, the top-left dot of their box.
  for (int flag : {8, 9, 10}) EXPECT_TRUE(font.ink(kGlyphBoxes[flag].x, kGlyphBoxes[flag].y)) << flag;
  // Character cells: both grids hold the printable codes; the space is blank.
  for (int grid_y : {132, 412}) {
    EXPECT_EQ(ink_in(font, cell(grid_y, ' ')), 0);
    for (int code = '!'; code <= '~'; ++code) EXPECT_GT(ink_in(font, cell(grid_y, code)), 0) << code;
  }
}
