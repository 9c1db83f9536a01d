// Stand-in until the machine layer is built: a plain PC/AT (or DOS/V under a
// Japanese locale) with an undrawn 80 x 25 text screen and no keyboard input.
#include "machine/qcommon.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "machine/printer_port.h"
#include "print/escp.h"

QCommon qcommon;

const KeisenPair Keisen2[11] = {
    {0x01, 0xC9}, {0x02, 0xBB}, {0x03, 0xC8}, {0x04, 0xBC}, {0x05, 0xBA}, {0x06, 0xCD},
    {0x10, 0xCE}, {0x15, 0xCA}, {0x16, 0xCB}, {0x17, 0xB9}, {0x19, 0xCC},
};

namespace {

uint16_t screen[80 * 25];
uint8_t cursor_column = 0;
uint8_t cursor_row = 0;
MouseRegisters mouse_registers;

int16_t graphic_init_headless(int16_t mode) {
  qcommon.screen_width = 640;
  qcommon.screen_height = 200;
  qcommon.text_columns = 80;
  qcommon.text_rows = 25;
  return int16_t(mode & 0x7F);
}
void vramwrite_headless(int32_t, const uint8_t*, int32_t, int16_t) {}
void set_cursor_headless(uint8_t column, uint8_t row) {
  cursor_column = column;
  cursor_row = row;
}
void current_cursor_headless(uint8_t* column, uint8_t* row) {
  *column = cursor_column;
  *row = cursor_row;
}
void text_write_headless(const uint16_t* cells, int16_t count) {
  for (int i = 0; i < count; ++i) {
    int at = cursor_row * 80 + cursor_column + i;
    if (at >= 0 && at < 80 * 25) screen[at] = cells[i];
  }
}
void text_read_headless(uint16_t* cells, int16_t count) {
  for (int i = 0; i < count; ++i) {
    int at = cursor_row * 80 + cursor_column + i;
    cells[i] = at >= 0 && at < 80 * 25 ? screen[at] : 0;
  }
}
MouseRegisters* mouse_headless(int16_t, int16_t, int16_t) {
  qcommon.mouse_state = -1;
  return &mouse_registers;
}

bool japanese_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

}  // namespace

int8_t qCheckMachine() { return japanese_locale() ? MACHINE_DOSV : MACHINE_PCAT; }
int16_t qCheckVtext() { return 0; }

void SetQCommon() {
  qcommon = QCommon{};
  qcommon.start_video_mode = 3;
  qcommon.machine_code = qCheckMachine();
  qcommon.key_up = 0x48;
  qcommon.key_down = 0x50;
  qcommon.key_right = 0x4D;
  qcommon.key_left = 0x4B;
  qcommon.graphic_init = graphic_init_headless;
  qcommon.graphic_vramwrite = vramwrite_headless;
  qcommon.set_cursor = set_cursor_headless;
  qcommon.current_cursor = current_cursor_headless;
  qcommon.text_vramwrite = text_write_headless;
  qcommon.text_vramread = text_read_headless;
  qcommon.mouse_int = mouse_headless;
  qcommon.printer_int = printer_int_at;
  qcommon.printer_init = escp_init;
  qcommon.printer_out = escp_out;
  qcommon.printer_ImageOut = escp_ImageOut;
  set_video_mode(qcommon.start_video_mode | 0x80);
}

int16_t set_video_mode(int16_t mode) { return qcommon.graphic_init(mode); }

uint16_t jis_ms(uint16_t jis) {
  unsigned high = jis >> 8, low = jis & 0xFF;
  unsigned lead = (high + 1) / 2 + (high <= 0x5E ? 0x70 : 0xB0);
  unsigned trail = (high & 1) ? low + (low >= 0x60 ? 0x20 : 0x1F) : low + 0x7E;
  return uint16_t((lead << 8) | trail);
}

uint16_t ms_jis(uint16_t sjis) {
  unsigned lead = sjis >> 8, trail = sjis & 0xFF;
  bool lead_ok = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF);
  if (!lead_ok || trail < 0x40 || trail > 0xFC || trail == 0x7F) return 0;
  unsigned high = (lead - (lead >= 0xE0 ? 0xB0 : 0x70)) * 2;
  unsigned low;
  if (trail >= 0x9F) {
    low = trail - 0x7E;
  } else {
    high -= 1;
    low = trail - (trail >= 0x80 ? 0x20 : 0x1F);
  }
  return uint16_t((high << 8) | low);
}

bool host_key_waiting() { return false; }
int host_read_key() { return 27; }
bool host_is_interactive() { return false; }
void host_restore_terminal() {}
