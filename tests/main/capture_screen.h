// Test support for the status displays: a text screen of 132 x 25 cells that
// takes the place of the machine's screen in qcommon, so that what the text
// windows write can be read back (character bytes and attributes).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "machine/qcommon.h"

namespace capture {

constexpr int COLUMNS = 132;
constexpr int ROWS = 25;

inline uint16_t cells[ROWS * COLUMNS];
inline uint8_t cursor_column = 0;
inline uint8_t cursor_row = 0;

inline void set_cursor(uint8_t column, uint8_t row) {
  cursor_column = column;
  cursor_row = row;
}
inline void current_cursor(uint8_t* column, uint8_t* row) {
  *column = cursor_column;
  *row = cursor_row;
}
inline void write(const uint16_t* source, int16_t count) {
  for (int i = 0; i < count; ++i) {
    int at = cursor_row * COLUMNS + cursor_column + i;
    if (at >= 0 && at < ROWS * COLUMNS) cells[at] = source[i];
  }
}
inline void read(uint16_t* target, int16_t count) {
  for (int i = 0; i < count; ++i) {
    int at = cursor_row * COLUMNS + cursor_column + i;
    target[i] = at >= 0 && at < ROWS * COLUMNS ? cells[at] : 0;
  }
}

// Puts the capture screen into qcommon, blank (spaces with attribute 0).
inline void install() {
  for (uint16_t& cell : cells) cell = ' ';
  qcommon.text_columns = COLUMNS;
  qcommon.text_rows = ROWS;
  qcommon.set_cursor = set_cursor;
  qcommon.current_cursor = current_cursor;
  qcommon.text_vramwrite = write;
  qcommon.text_vramread = read;
}

// The character bytes of `length` cells from (column, row).
inline std::string text(int column, int row, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) out += char(cells[row * COLUMNS + column + i] & 0xFF);
  return out;
}
inline uint8_t attribute(int column, int row) { return uint8_t(cells[row * COLUMNS + column] >> 8); }

}  // namespace capture
