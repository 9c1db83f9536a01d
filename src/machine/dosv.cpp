/*
 * Turns BIOS and VGA style requests into calls on the emulated host. Setting a mode records the
 * screen and text sizes in qcommon, from which the mouse input scales terminal cells to dots. Text
 * transfers start at the current cursor, so the caller places it first. Mouse calls share one
 * register record and probe for the driver once, keeping the answer in qcommon.mouse_state.
 */
#include "machine/dosv.h"

#include <cstring>

#include "machine/terminal.h"

MouseRegisters mouse_registers_v;

namespace {

void record_screen_size(int16_t mode) {
  switch (mode) {
    case 0x03:
    case 0x70:
      qcommon.screen_width = 640;
      qcommon.screen_height = 200;
      break;
    case 0x10:
      qcommon.screen_width = 640;
      qcommon.screen_height = 350;
      break;
    case 0x12:
    case 0x71:
    case 0x72:
      qcommon.screen_width = 640;
      qcommon.screen_height = 480;
      break;
    // An unlisted mode leaves the previously recorded size in force.
    default:
      break;
  }
}

// Linear cell offset of the cursor in the text buffer.
size_t cursor_offset() {
  uint8_t column, row;
  current_cursor_v(&column, &row);
  return size_t(row) * size_t(host_columns()) + column;
}

size_t buffer_cells() { return size_t(host_columns()) * size_t(host_rows()); }

}  // namespace

// Returns the mode really set, without the keep bit 0x80: with vtext off, 0xF0 gives 0x03.
int16_t graphic_init_v(int16_t mode) {
  bool keep = (mode & 0x80) != 0;
  mode &= 0x7F;
  if (!qcommon.vtext) {
    if (mode == 0x70) mode = 0x03;
    else if (mode == 0x71) mode = 0x72;
  }
  if (!(keep && host_video_mode() == mode)) host_set_video_mode(uint8_t(mode | (keep ? 0x80 : 0)));
  record_screen_size(mode);
  // The BIOS data area holds the last row's index in one byte, hence the mask and the added 1.
  qcommon.text_columns = int16_t(qReadShort(0x0040, 0x004A));
  qcommon.text_rows = int16_t((qReadShort(0x0040, 0x0084) & 0xFF) + 1);
  return mode;
}

void graphic_vramwrite_v(int32_t offset, const uint8_t* source, int32_t count, int16_t plane) {
  MapMask(uint8_t(plane & 0x0F));
  if (offset >= 0 && count > 0) host_vga_write(uint32_t(offset), source, uint32_t(count));
  // Leaves all four planes writable for whatever draws next.
  MapMask(0x0F);
}

// The low byte selects sequencer register 2, the high byte is its value: planes 0x0F sends 0x0F02.
void MapMask(uint8_t planes) { host_port_write16(0x3C4, uint16_t(planes * 256 + 2)); }

void SetPaletto(uint8_t index, uint8_t value) { host_set_palette(index, value); }

namespace {
void graphics_register(uint8_t index, uint8_t value) {
  host_port_write16(0x3CE, index);
  host_port_write16(0x3CF, value);
}
}  // namespace

// Enables set/reset on all four planes, so writes store this colour whatever byte is sent, until
// ResetColor.
void SetColor(uint8_t colour) {
  graphics_register(5, 0);
  graphics_register(3, 0);
  graphics_register(1, 0x0F);
  graphics_register(0, colour);
  graphics_register(8, 0xFF);
}

void ResetColor() {
  graphics_register(1, 0);
  graphics_register(0, 0);
}

void set_cursor_v(uint8_t column, uint8_t row) { host_set_cursor(column, row); }

void current_cursor_v(uint8_t* column, uint8_t* row) { host_get_cursor(column, row); }

void text_vramwrite_v(const uint16_t* cells, int16_t count) {
  size_t start = cursor_offset(), size = buffer_cells();
  uint16_t* buffer = host_text_buffer();
  // The offset is linear, so long text runs on into the next row and is cut at the buffer's end.
  for (int16_t i = 0; i < count && start + size_t(i) < size; ++i) buffer[start + size_t(i)] = cells[i];
  host_refresh();
}

void text_vramread_v(uint16_t* cells, int16_t count) {
  size_t start = cursor_offset(), size = buffer_cells();
  const uint16_t* buffer = host_text_buffer();
  for (int16_t i = 0; i < count; ++i) cells[i] = start + size_t(i) < size ? buffer[start + size_t(i)] : 0x0720;
}

MouseRegisters* mouse_int_v(int16_t function, int16_t x, int16_t y) {
  MouseRegisters& r = mouse_registers_v;
  // Any state but 1 and -1 means the driver has not been probed yet.
  if (qcommon.mouse_state != 1 && qcommon.mouse_state != -1) {
    r = MouseRegisters{0, 0, 0, 0};
    host_mouse_driver(&r, false);
    qcommon.mouse_state = r.ax == 0xFFFF ? 1 : -1;
  }
  if (qcommon.mouse_state != 1) return &r;
  uint16_t ax, bx = r.bx;
  switch (function) {
    case 1: case 2: case 3: case 4: case 11: ax = uint16_t(function); break;
    case 5: case 6: ax = uint16_t(function); bx = 0; break;
    // The high byte asks for the second button, which the driver expects in bx.
    case 0x105: case 0x106: ax = uint16_t(function & 0xFF); bx = 1; break;
    default: return &r;
  }
  r.ax = ax;
  r.bx = bx;
  if (function == 4) {
    r.cx = uint16_t(x);
    r.dx = uint16_t(y);
  }
  host_mouse_driver(&r, false);
  return &r;
}
