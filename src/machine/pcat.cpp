#include "machine/pcat.h"

#include <cstddef>

#include "machine/dosv.h"
#include "machine/terminal.h"

namespace {

// The BIOS writes and reads a run of cells one by one, moving the cursor from
// (column, row) along the screen: a run longer than the rest of the row goes
// on at the start of the next row, so the whole screen can be saved and
// restored in one run, and the cursor ends where it started. The i-th cell of
// a run is cell first + i of the screen, cells past the screen's end none.
size_t first_cell(uint8_t column, uint8_t row) { return size_t(row) * size_t(host_columns()) + column; }

size_t screen_cells() { return size_t(host_columns()) * size_t(host_rows()); }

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
  const size_t first = first_cell(column, row);
  const size_t end = screen_cells();
  for (int16_t i = 0; i < count && first + size_t(i) < end; ++i) buffer[first + size_t(i)] = cells[i];
  set_cursor_v(column, row);
  host_refresh();
}

// Video BIOS AH = 08h: the character and attribute at the cursor.
void text_vramread_at(uint16_t* cells, int16_t count) {
  uint8_t column, row;
  current_cursor_v(&column, &row);
  const uint16_t* buffer = host_text_buffer();
  const size_t first = first_cell(column, row);
  const size_t end = screen_cells();
  for (int16_t i = 0; i < count; ++i) cells[i] = first + size_t(i) < end ? buffer[first + size_t(i)] : 0x0720;
  set_cursor_v(column, row);
}

MouseRegisters* mouse_int_at(int16_t function, int16_t x, int16_t y) { return mouse_int_v(function, x, y); }
