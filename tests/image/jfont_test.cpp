/*
 * Checks the reader of 24 x 24 one-bit glyphs, 72 bytes each, which looks a character up by its
 * Shift-JIS code. The first two tests go through read_jfont24 and the shipped asset; the last
 * builds a tiny font file and reads it with read_jfont24_file. A failed lookup must return false
 * and also leave the bitmap blank, so both are checked together.
 */
#include "image/jfont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/fixture.h"

namespace {

// Dots inked in row y of a 24 x 24 bitmap.
int ink_in_row(const uint8_t* bitmap, int y) {
  int count = 0;
  // The top bit of a byte is its leftmost dot: dot 10 is bit 5 of the row's second byte.
  for (int x = 0; x < 24; ++x) count += (bitmap[y * 3 + x / 8] >> (7 - x % 8)) & 1;
  return count;
}

bool blank(const uint8_t* bitmap) {
  for (int i = 0; i < 72; ++i)
    if (bitmap[i] != 0) return false;
  return true;
}

}  // namespace

TEST(JapaneseGlyphs, ShippedAssetHoldsKnownCharacters) {
  uint8_t bitmap[72];
  // 一 (Shift-JIS 88 EA, JIS 30 6C): a single horizontal stroke across the cell.
  ASSERT_TRUE(read_jfont24(0x88EA, bitmap));
  int widest = 0;
  for (int y = 0; y < 24; ++y) widest = std::max(widest, ink_in_row(bitmap, y));
  EXPECT_GE(widest, 20);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(ink_in_row(bitmap, y), 0) << y;
  for (int y = 18; y < 24; ++y) EXPECT_EQ(ink_in_row(bitmap, y), 0) << y;
  // あ (82 A0) has ink.
  EXPECT_TRUE(read_jfont24(0x82A0, bitmap));
  EXPECT_FALSE(blank(bitmap));
}

TEST(JapaneseGlyphs, UnknownCodesAreBlank) {
  const struct {
    uint16_t sjis;
    const char* what;
  } rows[] = {
      {0x8540, "JIS row 9, not in the font"},
      {0x81AD, "unassigned cell of JIS row 2"},
      {0x0041, "not a double-byte code"},
      {0xF040, "user-defined area"},
  };
  for (const auto& row : rows) {
    uint8_t bitmap[72];
    // A non-zero fill proves that the failed read clears the buffer itself.
    std::memset(bitmap, 0xAA, sizeof bitmap);
    EXPECT_FALSE(read_jfont24(row.sjis, bitmap)) << row.what;
    EXPECT_TRUE(blank(bitmap)) << row.what;
  }
}

TEST(JapaneseGlyphs, ReadsTheAssetLayoutAndToleratesAMissingFile) {
  std::string dir = make_temp_dir();
  // Only JIS row 0x30 present, as block 0; cell 0x6C holds a pattern.
  std::string table(2 * 94, '\xFF');
  // The table has a two-byte entry for each of 94 rows from 0x21, and FF FF marks an absent row.
  // Row 0x30 is entry 15, bytes 30 and 31.
  table[2 * (0x30 - 0x21)] = '\0';
  table[2 * (0x30 - 0x21) + 1] = '\0';
  std::string glyphs(94 * 72, '\0');
  // Cell 0x6C is the 76th of its block, at offset 75 * 72 = 5400. The 72 differing values expose a
  // read that starts at the wrong byte.
  for (int i = 0; i < 72; ++i) glyphs[size_t((0x6C - 0x21) * 72 + i)] = char(i + 1);
  write_file(dir + "/glyphs.bin", "JF24" + table + glyphs);
  uint8_t bitmap[72];
  ASSERT_TRUE(read_jfont24_file((dir + "/glyphs.bin").c_str(), 0x88EA, bitmap));
  for (int i = 0; i < 72; ++i) EXPECT_EQ(bitmap[i], i + 1);
  EXPECT_FALSE(read_jfont24_file((dir + "/glyphs.bin").c_str(), 0x82A0, bitmap));  // row 0x24 absent
  EXPECT_TRUE(blank(bitmap));
  std::memset(bitmap, 0xAA, sizeof bitmap);
  EXPECT_FALSE(read_jfont24_file((dir + "/none.bin").c_str(), 0x88EA, bitmap));
  EXPECT_TRUE(blank(bitmap));
}
