/*
 * Checks the conversion between 16-bit screen cells, with the character byte low and the attribute
 * high, and the PC-98 console. Writes are captured as escape sequences and Shift-JIS bytes; reads
 * take the character and attribute planes at the cursor, so the cursor is set before each of them.
 */
#include "machine/pc98.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/terminal.h"
#include "run/options.h"
#include "support/fixture.h"
#include "util/sjis.h"

namespace {

class Pc98 : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    run_options.machine = "pc98";
    SetQCommon();
  }
  void TearDown() override {
    // The captured string is a local of the test body and is gone by now, so the pointer to it
    // must be dropped.
    host_capture_console(nullptr);
    run_options.machine.clear();
    SongTest::TearDown();
  }
};

}  // namespace

TEST_F(Pc98, BoxCellGoesOutAsEscapeSequenceAndShiftJisPair) {
  std::string out;
  host_capture_console(&out);
  const uint16_t cell = 0x0701;
  text_vramwrite_98(&cell, 1);
  EXPECT_EQ(out, "\033[37m\x86\x52\033[m");
}

// Colour numbers pass unchanged: foreground 4 gives 34, background 1 gives 41. Intensity is lost,
// so 0F comes out like 07.
TEST_F(Pc98, ColourCodesOfAttributes) {
  struct Row {
    uint16_t cell;
    const char* out;
  } rows[] = {
      {0x0041, "\033[37mA\033[m"},   // black foreground shows white
      {0x0441, "\033[34mA\033[m"},
      {0x0F41, "\033[37mA\033[m"},
      {0x8741, "\033[47mA\033[m"},   // blink bit: background 0 shows white
      {0x1041, "\033[41mA\033[m"},
  };
  for (const Row& row : rows) {
    std::string out;
    host_capture_console(&out);
    text_vramwrite_98(&row.cell, 1);
    EXPECT_EQ(out, row.out) << std::hex << row.cell;
  }
}

TEST_F(Pc98, CursorIsSetBySequenceAndRemembered) {
  std::string out;
  host_capture_console(&out);
  // Arguments are column, then row, from 0; the sequence has row first, from 1.
  set_cursor_98(4, 2);
  EXPECT_EQ(out, "\033[3;5H");
  uint8_t column, row;
  current_cursor_98(&column, &row);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(row, 2);
}

TEST_F(Pc98, DoubleWidthCharacterReadsBackAsShiftJis) {
  // JIS 2422h is stored as 22h over 24h - 20h = 04h; the right half adds 80h.
  host_pc98_chars()[0] = 0x2204;
  host_pc98_chars()[1] = 0x2284;
  host_pc98_attrs()[0] = 0xE1;  // white
  host_pc98_attrs()[1] = 0xE5;  // white, reverse
  set_cursor_98(0, 0);
  uint16_t cells[2];
  text_vramread_98(cells, 2);
  EXPECT_EQ(cells[0], 0x0782);
  EXPECT_EQ(cells[1], 0x70A0);
}

TEST_F(Pc98, WrittenCellsReadBack) {
  // A window row: box pieces, text and a double-byte character, as PutText
  // hands them over one byte per cell.
  std::string text = std::string("\x01") + "Ab" + sj("あ") + "\x06";
  std::vector<uint16_t> cells;
  // Without the unsigned cast, bytes from 80h up could sign-extend over the attribute.
  for (char c : text) cells.push_back(uint16_t(0x0F00 | static_cast<unsigned char>(c)));
  cells[1] = 0x8741;
  set_cursor_98(10, 5);
  text_vramwrite_98(cells.data(), int16_t(cells.size()));
  EXPECT_EQ(host_pc98_chars()[5 * 80 + 10], 0x330B);  // JIS 2B33h
  std::vector<uint16_t> back(cells.size());
  set_cursor_98(10, 5);
  text_vramread_98(back.data(), int16_t(back.size()));
  std::vector<uint16_t> expected = {0x0701, 0x7041, 0x0762, 0x0782, 0x07A0, 0x0706};
  EXPECT_EQ(back, expected);
}
