#include "machine/pcat.h"

#include "machine/dosv.h"
#include "machine/terminal.h"

namespace {

// The cursor moved to the i-th cell after (column, row). Runs longer than
// the rest of the row go on at the start of the next row, so the whole
// screen can be saved and restored in one run.
void cursor_to_cell(uint8_t column, uint8_t row, int i) {
  int linear = row * host_columns() + column + i;
  set_cursor_v(uint8_t(linear % host_columns()), uint8_t(linear / host_columns()));
}

bool cell_on_screen(uint8_t column, uint8_t row, int i) {
  return row * host_columns() + column + i < host_columns() * host_rows();
}

}  // namespace

int16_t graphic_init_at(int16_t mode) { return graphic_init_v(mode); }

void graphic_vramwrite_at(int32_t offset, const uint8_t* source, int32_t count, int16_t plane) {
  graphic_vramwrite_v(offset, source, count, plane);
}

void set_cursor_at(uint8_t column, uint8_t row) { set_cursor_v(column, row); }

void current_cursor_at(uint8_t* column, uint8_t* row) { current_cursor_v(column, row); }

// Video BIOS AH = 09h: the character and attribute at the cursor, once.
void text_vramwrite_at(const uint16_t* cells, int16_t count) {
  uint8_t column, row;
  current_cursor_v(&column, &row);
  uint16_t* buffer = host_text_buffer();
  for (int16_t i = 0; i < count && cell_on_screen(column, row, i); ++i) {
    cursor_to_cell(column, row, i);
    uint8_t c, r;
    current_cursor_v(&c, &r);
    buffer[size_t(r) * size_t(host_columns()) + c] = cells[i];
  }
  set_cursor_v(column, row);
  host_refresh();
}

// Video BIOS AH = 08h: the character and attribute at the cursor.
void text_vramread_at(uint16_t* cells, int16_t count) {
  uint8_t column, row;
  current_cursor_v(&column, &row);
  const uint16_t* buffer = host_text_buffer();
  for (int16_t i = 0; i < count; ++i) {
    if (!cell_on_screen(column, row, i)) {
      cells[i] = 0x0720;
      continue;
    }
    cursor_to_cell(column, row, i);
    uint8_t c, r;
    current_cursor_v(&c, &r);
    cells[i] = buffer[size_t(r) * size_t(host_columns()) + c];
  }
  set_cursor_v(column, row);
}

MouseRegisters* mouse_int_at(int16_t function, int16_t x, int16_t y) { return mouse_int_v(function, x, y); }
