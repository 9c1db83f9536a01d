#include "print/escp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/image.h"
#include "machine/qcommon.h"
#include "print/bitdown.h"
#include "support/fixture.h"

namespace {

std::vector<uint8_t> sent;
void capture(uint8_t byte) { sent.push_back(byte); }

class Printer : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    qcommon.printer_int = capture;
    sent.clear();
  }
};

using Bytes = std::vector<uint8_t>;

// A band of the given size whose pixels are set by the caller.
struct Band {
  std::vector<uint8_t> pixels;
  ImageHandle handle{};
  Band(int width, int height) : pixels(size_t(width / 8 * height)) {
    handle.width = int16_t(width);
    handle.height = int16_t(height);
    handle.data = pixels.data();
  }
  void ink(int x, int y) { pixels[size_t(y * (handle.width / 8) + x / 8)] |= uint8_t(0x80 >> (x % 8)); }
};

// The line feeds (n of 1B 33 n 0D 0A) found in an ESC/P stream of a band of
// `width` columns with `bytes_per_column` bytes each.
std::vector<int> escp_passes(const Bytes& stream, int header, int width, int bytes_per_column) {
  std::vector<int> feeds;
  size_t at = 0;
  while (at < stream.size()) {
    at += size_t(header + 2 + width * bytes_per_column);
    if (at + 5 > stream.size() || stream[at] != 0x1B || stream[at + 1] != 0x33) break;
    feeds.push_back(stream[at + 2]);
    at += 5;
  }
  return feeds;
}

}  // namespace

TEST_F(Printer, EscpInitSendsOnlyWhatChanged) {
  escp_init(0x9041);
  EXPECT_EQ(sent, (Bytes{0x1B, 0x40, 0x1B, 0x55, 0x30, 0x1B, 0x61, 0x01, 0x1B, 0x77, 0x31, 0x1B, 0x2D, 0x31}));
  sent.clear();
  escp_init(0x9041);
  EXPECT_TRUE(sent.empty());
  escp_init(0x0081);
  EXPECT_EQ(sent, (Bytes{0x1B, 0x61, 0x02, 0x1B, 0x77, 0x30, 0x1B, 0x2D, 0x30}));
  sent.clear();
  escp_init(0x00010000);
  EXPECT_EQ(sent, (Bytes{0x1B, 0x40, 0x1B, 0x55, 0x01}));
}

// Each on/off attribute of text mode, switched on and off alone.
TEST_F(Printer, EscpAttributeSequences) {
  struct Row {
    uint32_t bit;
    Bytes on, off;
  };
  const Row rows[] = {
      {0x0200, {0x1B, 0x70, 0x31}, {0x1B, 0x70, 0x30}},  // proportional
      {0x0400, {0x0F}, {0x12}},                          // condensed
      {0x0800, {0x1B, 0x45}, {0x1B, 0x46}},              // bold
      {0x1000, {0x1B, 0x77, 0x31}, {0x1B, 0x77, 0x30}},  // double height
      {0x2000, {0x1B, 0x57, 0x31}, {0x1B, 0x57, 0x30}},  // double width
      {0x4000, {0x1B, 0x34}, {0x1B, 0x35}},              // italic
      {0x8000, {0x1B, 0x2D, 0x31}, {0x1B, 0x2D, 0x30}},  // underline
  };
  escp_init(0x0001);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bit);
    sent.clear();
    escp_init(0x0001 | row.bit);
    EXPECT_EQ(sent, row.on);
    sent.clear();
    escp_init(0x0001);
    EXPECT_EQ(sent, row.off);
  }
}

TEST_F(Printer, EscpPitchSetsTheLineAdvance) {
  escp_init(0x0101);
  EXPECT_EQ(escp_LFHeight, 20);
  EXPECT_EQ(escp_out("x\r\ny\r\n"), 40);
}

TEST_F(Printer, EscpOutSendsTextAndCountsLineEnds) {
  escp_LFHeight = 30;
  EXPECT_EQ(escp_out("ab\r\n"), 30);
  EXPECT_EQ(sent, (Bytes{0x61, 0x62, 0x0D, 0x0A}));
  sent.clear();
  // Hiragana a (Shift-JIS 82 A0) goes as JIS 24 22 inside the kanji sequences.
  escp_out("\x82\xa0" "a\x82\xa0");
  EXPECT_EQ(sent, (Bytes{0x1C, 0x26, 0x24, 0x22, 0x1C, 0x2E, 0x61, 0x1C, 0x26, 0x24, 0x22, 0x1C, 0x2E}));
}

TEST_F(Printer, StandardPassesOf24Rows) {
  Band band(8, 130);
  band.ink(0, 0);
  band.ink(7, 129);
  EXPECT_EQ(escp_ImageOut(&band.handle), 130);
  EXPECT_EQ(escp_passes(sent, 3, 8, 3), (std::vector<int>{24, 24, 24, 24, 24, 10}));
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), (Bytes{0x1B, 0x2A, 0x27, 8, 0}));
  EXPECT_EQ(sent[5], 0x80);  // the top dot of column 0 in the most significant bit
  // The last pass starts at row 120: column 7's dot at row 129 is its tenth
  // row, bit 6 of the column's second byte.
  size_t last_pass = sent.size() - 5 - 8 * 3;
  EXPECT_EQ(sent[last_pass + 7 * 3 + 1], 0x40);
}

TEST_F(Printer, ExtendedPassesOf64Rows) {
  escp_Extened();
  Band band(16, 64);
  EXPECT_EQ(escp_ImageOut(&band.handle), 64);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 6), (Bytes{0x1B, 0x7C, 0x42, 0x40, 128, 0}));
  EXPECT_EQ(sent.size(), 6u + 16 * 8 + 5);
  EXPECT_EQ(Bytes(sent.end() - 5, sent.end()), (Bytes{0x1B, 0x33, 32, 0x0D, 0x0A}));
  EXPECT_EQ(escp_ImageOut(nullptr), 0);
}

TEST_F(Printer, PcprPassesAndHeader) {
  Band band(1152, 24);
  band.ink(0, 0);
  band.ink(0, 9);
  EXPECT_EQ(pcpr_ImageOut(&band.handle), 24);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 6), (Bytes{0x1B, 0x4A, 0x31, 0x31, 0x35, 0x32}));
  // Dot j of a column is bit j mod 8 of byte j div 8.
  EXPECT_EQ(sent[6], 0x01);
  EXPECT_EQ(sent[7], 0x02);
  EXPECT_EQ(Bytes(sent.end() - 6, sent.end()), (Bytes{0x1B, 0x54, 0x31, 0x38, 0x0D, 0x0A}));
}

// The column bytes of one pass as the printers read them, dot by dot: for each
// column, `byte_rows` bytes from row `top` down, the top dot in the high bit
// (ESC/P) or the low bit (PC-PR) of the first byte.
Bytes columns_dot_by_dot(const Band& band, int top, int rows, int byte_rows, bool top_in_high_bit) {
  Bytes out;
  const int width = band.handle.width;
  for (int x = 0; x < width; ++x) {
    for (int b = 0; b < byte_rows; ++b) {
      uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int row = b * 8 + bit;
        const uint8_t pixels = row < rows ? band.pixels[size_t((top + row) * (width / 8) + x / 8)] : 0;
        const bool ink = (pixels & (0x80 >> (x % 8))) != 0;
        if (ink) byte = uint8_t(byte | (top_in_high_bit ? 0x80 >> bit : 1 << bit));
      }
      out.push_back(byte);
    }
  }
  return out;
}

TEST_F(Printer, PassesCarryEveryDotOfTheBand) {
  // Bands of pseudo-random dots with blank stretches (every other run of 8
  // bytes of a row), heights that leave a short last pass and a last byte row
  // of fewer than 8 rows.
  struct Case {
    const char* family;
    int width, height;
    int pass_rows, header;
  };
  const Case cases[] = {
      {"standard", 192, 130, 24, 5},
      {"extended", 136, 150, 64, 6},
      {"pcpr", 40, 53, 24, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    reset_printer_state();
    sent.clear();
    Band band(c.width, c.height);
    uint32_t seed = 2024;
    for (size_t i = 0; i < band.pixels.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      const bool blank = (i % size_t(c.width / 8)) / 8 % 2 == 1 || (seed >> 28) < 5;
      band.pixels[i] = blank ? 0 : uint8_t(seed >> 16);
    }
    const bool pcpr = std::string(c.family) == "pcpr";
    if (std::string(c.family) == "extended") escp_Extened();
    EXPECT_EQ(pcpr ? pcpr_ImageOut(&band.handle) : escp_ImageOut(&band.handle), c.height);
    const int byte_rows = c.pass_rows / 8;
    const int trailer = pcpr ? 6 : 5;
    size_t at = 0;
    for (int top = 0; top < c.height; top += c.pass_rows) {
      SCOPED_TRACE(top);
      const int rows = std::min(c.pass_rows, c.height - top);
      const Bytes expected = columns_dot_by_dot(band, top, rows, byte_rows, !pcpr);
      ASSERT_LE(at + size_t(c.header) + expected.size() + size_t(trailer), sent.size());
      const auto columns = sent.begin() + long(at + size_t(c.header));
      EXPECT_EQ(Bytes(columns, columns + long(expected.size())), expected);
      at += size_t(c.header) + expected.size() + size_t(trailer);
    }
    EXPECT_EQ(at, sent.size());
  }
}

TEST_F(Printer, PcprResetsOnceAndCentresText) {
  pcpr_init(0x1041);
  EXPECT_EQ(sent, (Bytes{0x1B, 0x63, 0x31, 0x1B, 0x65, 0x32, 0x31}));
  sent.clear();
  pcpr_init(0x1041);
  EXPECT_TRUE(sent.empty());
  pcpr_out("ab");
  EXPECT_EQ(sent.size(), size_t((80 - 2) / 2 + 2));
  sent.clear();
  pcpr_init(0x00010000);
  EXPECT_EQ(sent, (Bytes{0x1B, 0x65, 0x31, 0x31, 0x1B, 0x59}));
}

TEST(BitDown, TableOrsPairsOfBits) {
  EXPECT_EQ(BitDown[0x00], 0x0);
  EXPECT_EQ(BitDown[0x40], 0x8);
  EXPECT_EQ(BitDown[0x03], 0x1);
  EXPECT_EQ(BitDown[0xFF], 0xF);
  EXPECT_EQ(BitDown[0x81], 0x9);
}

TEST(BitDown, HalvesOddSizes) {
  Band band(24, 3);
  band.ink(1, 1);   // ORed into output row 0, dot 0
  band.ink(16, 0);  // byte 2 alone: high nibble of output byte 1
  band.ink(23, 2);  // the odd last row stays alone
  bitdown_ih(&band.handle);
  EXPECT_EQ(band.handle.width, 16);
  EXPECT_EQ(band.handle.height, 2);
  EXPECT_EQ(band.pixels[0], 0x80);
  EXPECT_EQ(band.pixels[1], 0x80);
  EXPECT_EQ(band.pixels[2], 0x00);
  EXPECT_EQ(band.pixels[3], 0x10);
}
