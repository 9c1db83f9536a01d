/*
 * Fetches one 24 x 24 character bitmap from a glyph file. The character code is turned into a JIS
 * row and cell, the row table gives the row's block, and the glyph is read at the offset computed
 * from both. The file is read anew on each call; the only state kept is whether the missing file
 * was reported.
 */
#include "image/jfont.h"

#include <cstring>
#include <string>

#include "machine/qcommon.h"
#include "run/assets.h"
#include "util/console.h"
#include "util/endian.h"
#include "util/fileio.h"

namespace {

constexpr char kAssetName[] = "jfont24.bin";
constexpr char kMagic[4] = {'J', 'F', '2', '4'};
constexpr int GLYPH_BYTES = 72;
constexpr int CELLS = 94;  // JIS rows and cells run from 0x21 to 0x7E
constexpr int FIRST_CODE = 0x21;
constexpr int TABLE_OFFSET = 4;
constexpr int GLYPHS_OFFSET = TABLE_OFFSET + 2 * CELLS;
constexpr uint16_t ROW_ABSENT = 0xFFFF;

bool in_jis_range(int value) { return value >= FIRST_CODE && value < FIRST_CODE + CELLS; }

// Set once the missing glyph file has been reported.
bool warned_missing = false;

bool is_glyph_file(const char* path) {
  uint8_t magic[sizeof kMagic];
  return ocread(path, 0, magic, sizeof magic) == 0 && std::memcmp(magic, kMagic, sizeof kMagic) == 0;
}

bool has_ink(const uint8_t* bitmap) {
  for (int i = 0; i < GLYPH_BYTES; ++i)
    if (bitmap[i] != 0) return true;
  return false;
}

}  // namespace

bool read_jfont24_file(const char* path, uint16_t sjis, uint8_t bitmap[72]) {
  std::memset(bitmap, 0, GLYPH_BYTES);
  uint16_t jis = ms_jis(sjis);
  int row = jis >> 8;
  int cell = jis & 0xFF;
  if (!in_jis_range(row) || !in_jis_range(cell)) return false;
  uint8_t header[GLYPHS_OFFSET];
  if (ocread(path, 0, header, sizeof header) != 0 || std::memcmp(header, kMagic, sizeof kMagic) != 0) return false;
  uint16_t block = endian::read16le(header + TABLE_OFFSET + 2 * (row - FIRST_CODE));
  if (block == ROW_ABSENT) return false;
  // Block 3 and cell 0x22 give 192 + (3 * 94 + 1) * 72 = 20568.
  int32_t offset = GLYPHS_OFFSET + (int32_t(block) * CELLS + (cell - FIRST_CODE)) * GLYPH_BYTES;
  if (ocread(path, offset, bitmap, GLYPH_BYTES) != 0) {
    // A failed read must still leave a blank bitmap.
    std::memset(bitmap, 0, GLYPH_BYTES);
    return false;
  }
  // A glyph without ink counts as unavailable.
  return has_ink(bitmap);
}

bool read_jfont24(uint16_t sjis, uint8_t bitmap[72]) {
  std::string path = find_program_asset(kAssetName);
  if (read_jfont24_file(path.c_str(), sjis, bitmap)) return true;
  // A character merely absent from a valid file stays silent.
  if (!is_glyph_file(path.c_str()) && !warned_missing) {
    warned_missing = true;
    console_error("korvane: no Japanese glyphs (" + path + " is missing or unreadable): Japanese text is left blank\n");
  }
  return false;
}

void reset_jfont_state() { warned_missing = false; }
