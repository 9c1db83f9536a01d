/*
 * Translates between the program's PC-style cells (character low, attribute high) and the PC-98
 * console and text VRAM. Writing goes out as escape sequences and bytes through
 * host_console_write, while reading takes words straight from the VRAM arrays and turns them back.
 * Both rely on set_cursor_98 being called first: it moves the console cursor and records the
 * position in x98 and y98. Writing text advances the console cursor but not that record, so a read
 * starts at the position last set.
 */
#include "machine/pc98.h"

#include <cstdio>
#include <string>

#include "machine/terminal.h"

uint8_t x98 = 0, y98 = 0;
MouseRegisters mouse_registers_98;

namespace {

// Box code, the Shift-JIS trail byte sent after 86h, and the JIS cell of row
// 2Bh that the text VRAM holds for it.
struct Pc98Box {
  uint8_t box_code;
  uint8_t sjis_trail;
  uint8_t jis_cell;
};
// The last column follows from the second: trail less 1Fh, or less 20h above 7Fh, so 52h gives 33h
// and 8Fh gives 6Fh.
constexpr Pc98Box PC98_BOXES[] = {
    {0x01, 0x52, 0x33},
    {0x02, 0x56, 0x37},
    {0x03, 0x5A, 0x3B},
    {0x04, 0x5E, 0x3F},
    {0x05, 0x46, 0x27},
    {0x06, 0x44, 0x25},
    {0x10, 0x8F, 0x6F},
    {0x15, 0x7E, 0x5F},
    {0x16, 0x76, 0x57},
    {0x17, 0x6E, 0x4F},
    {0x19, 0x66, 0x47},
};

const Pc98Box* box_of_code(uint8_t code) {
  for (const Pc98Box& box : PC98_BOXES)
    if (box.box_code == code) return &box;
  return nullptr;
}

// With any high attribute bit set, only the background counts: 1Fh gives 41. Black is replaced by
// white, so 00h gives 37 and the text stays visible.
int colour_code(uint8_t attr) {
  if (attr & 0xF0) {
    int code = 40 + ((attr >> 4) & 7);
    return code == 40 ? 47 : code;
  }
  int code = 30 + (attr & 7);
  return code == 30 ? 37 : code;
}

// Colour bits of a text VRAM attribute byte moved into the PC/AT layout.
uint8_t pc_attribute(uint8_t a) {
  // Brings the colour to bits 5 to 7 in ANSI order, then to the foreground, or to the background
  // when reverse (04h) is set: E1h gives 07h, 45h gives 10h.
  uint8_t c = uint8_t(((a & 0xC0) >> 1) | (a & 0x1F) | ((a & 0x20) << 2));
  return (c & 0x04) ? uint8_t((c >> 1) & 0x70) : uint8_t(c >> 5);
}

}  // namespace

uint8_t pc98_box_code(uint8_t jis_cell) {
  for (const Pc98Box& box : PC98_BOXES)
    if (box.jis_cell == jis_cell) return box.box_code;
  return 0;
}

int16_t graphic_init_98(int16_t mode) {
  qcommon.screen_width = 640;
  qcommon.screen_height = 400;
  qcommon.text_columns = 80;
  qcommon.text_rows = 24;
  return mode;
}

void graphic_vramwrite_98(int32_t offset, const uint8_t* source, int32_t count, int16_t plane) {
  for (int p = 0; p < 3; ++p) {
    if ((plane & (1 << p)) == 0) continue;
    uint8_t* target = host_graphics_plane(p);
    // Each byte is checked by itself, so a run that starts before the plane or passes its end is
    // clipped, not dropped.
    for (int32_t i = 0; i < count; ++i)
      if (offset + i >= 0 && size_t(offset + i) < HOST_PLANE_SIZE) target[offset + i] = source[i];
  }
}

void set_cursor_98(uint8_t column, uint8_t row) {
  char sequence[24];
  int n = std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", row + 1, column + 1);
  host_console_write(std::string_view(sequence, size_t(n)));
  x98 = column;
  y98 = row;
}

void current_cursor_98(uint8_t* column, uint8_t* row) {
  *column = x98;
  *row = y98;
}

void text_vramwrite_98(const uint16_t* cells, int16_t count) {
  std::string out;
  for (int16_t i = 0; i < count; ++i) {
    uint8_t ch = uint8_t(cells[i] & 0xFF);
    out += "\033[" + std::to_string(colour_code(uint8_t(cells[i] >> 8))) + "m";
    if (const Pc98Box* box = box_of_code(ch)) {
      out.push_back(char(0x86));
      out.push_back(char(box->sjis_trail));
    } else {
      out.push_back(char(ch));
    }
  }
  out += "\033[m";
  host_console_write(out);
}

void text_vramread_98(uint16_t* cells, int16_t count) {
  size_t start = size_t(y98) * size_t(qcommon.text_columns) + x98;
  size_t size = size_t(host_columns()) * size_t(host_rows());
  const uint16_t* chars = host_pc98_chars();
  const uint8_t* attrs = host_pc98_attrs();
  // All raw words are copied before any is translated, because the pair test below compares a word
  // with its still untranslated neighbour.
  for (int16_t i = 0; i < count; ++i) cells[i] = start + size_t(i) < size ? chars[start + size_t(i)] : 0x0020;
  for (int16_t i = 0; i < count; ++i) {
    uint8_t low = uint8_t(cells[i] & 0xFF), high = uint8_t(cells[i] >> 8);
    if (high != 0 && low == 0x0B && pc98_box_code(high) != 0) {
      cells[i] = pc98_box_code(high);
    } else if (high != 0 && i + 1 < count && cells[i + 1] == (cells[i] | 0x80)) {
      // For 2110h and 2190h this rebuilds JIS 3021h and leaves 88h and 9Fh. The second cell now
      // has a zero high byte, so its own turn only adds the attribute.
      uint16_t sjis = jis_ms(uint16_t((low + 0x20) << 8 | high));
      cells[i] = uint16_t(sjis >> 8);
      cells[i + 1] = uint16_t(sjis & 0xFF);
    }
    uint8_t a = start + size_t(i) < size ? attrs[start + size_t(i)] : 0xE1;
    cells[i] = uint16_t(cells[i] | (pc_attribute(a) << 8));
  }
}

MouseRegisters* mouse_int_98(int16_t function, int16_t x, int16_t y) {
  MouseRegisters& r = mouse_registers_98;
  // The driver is reset and probed once; mouse_state then remembers 1 for present or -1 for
  // absent.
  if (qcommon.mouse_state != 1 && qcommon.mouse_state != -1) {
    r = MouseRegisters{0, 0, 0, 0};
    host_mouse_driver(&r, true);
    qcommon.mouse_state = r.ax == 0xFFFF ? 1 : -1;
  }
  if (qcommon.mouse_state != 1) return &r;
  switch (function) {
    case 1: case 2: case 3: case 4: case 5: case 6: r.ax = uint16_t(function); break;
    case 11: r.ax = 0x0B; break;
    case 0x105: r.ax = 7; break;
    case 0x106: r.ax = 8; break;
    default: return &r;
  }
  if (function == 4) {
    r.cx = uint16_t(x);
    r.dx = uint16_t(y);
  }
  host_mouse_driver(&r, true);
  return &r;
}
