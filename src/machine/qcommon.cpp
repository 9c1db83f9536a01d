/*
 * Decides which kind of machine the program runs on and fills the dispatch record qcommon to
 * match. SetQCommon drives it: a profile is chosen by name or locale, host_open sets up the host
 * for it, qCheckMachine detects the machine from the host's memory and port answers, and install
 * copies the matching operations and key codes into qcommon. Until SetQCommon has run the slots
 * are null, so set_video_mode and other calls through qcommon must come after it.
 */
#include "machine/qcommon.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "machine/dosv.h"
#include "machine/pc98.h"
#include "machine/pcat.h"
#include "machine/printer_port.h"
#include "machine/terminal.h"
#include "run/options.h"

QCommon qcommon;

const KeisenPair Keisen2[11] = {
    {0x01, 0xC9},
    {0x02, 0xBB},
    {0x03, 0xC8},
    {0x04, 0xBC},
    {0x05, 0xBA},
    {0x06, 0xCD},
    {0x10, 0xCE},
    {0x15, 0xCA},
    {0x16, 0xCB},
    {0x17, 0xB9},
    {0x19, 0xCC},
};

namespace {

bool japanese_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is set and not empty decides, even against a later one: LC_ALL=C
    // with LANG=ja_JP gives false.
    if (value != nullptr && *value != '\0') return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

// Leaves the profile untouched and returns false for an unknown name, which lets chosen_profile go
// on to its next source; case matters.
bool profile_named(const std::string& name, HostProfile* profile) {
  if (name == "dosv") *profile = HostProfile::Dosv;
  else if (name == "pcat") *profile = HostProfile::Pcat;
  else if (name == "pc98") *profile = HostProfile::Pc98;
  else return false;
  return true;
}

// --machine, else KORVANE_MACHINE, else DOS/V under a Japanese locale and a
// plain PC/AT otherwise.
HostProfile chosen_profile() {
  HostProfile profile;
  if (profile_named(run_options.machine, &profile)) return profile;
  const char* variable = std::getenv("KORVANE_MACHINE");
  if (variable != nullptr && profile_named(variable, &profile)) return profile;
  return japanese_locale() ? HostProfile::Dosv : HostProfile::Pcat;
}

// The operations and cursor-key codes one kind of machine installs.
struct MachineOperations {
  int16_t (*graphic_init)(int16_t mode);
  void (*graphic_vramwrite)(int32_t offset, const uint8_t* source, int32_t count, int16_t plane);
  void (*set_cursor)(uint8_t column, uint8_t row);
  void (*current_cursor)(uint8_t* column, uint8_t* row);
  void (*text_vramwrite)(const uint16_t* cells, int16_t count);
  void (*text_vramread)(uint16_t* cells, int16_t count);
  MouseRegisters* (*mouse_int)(int16_t function, int16_t x, int16_t y);
  void (*printer_int)(uint8_t byte);
  uint8_t key_up, key_down, key_right, key_left;
};

// One row per kind of machine, in the order of the record above.
constexpr MachineOperations DOSV_OPERATIONS = {graphic_init_v,  graphic_vramwrite_v,  set_cursor_v,      current_cursor_v,
                                               text_vramwrite_v, text_vramread_v,      mouse_int_v,       printer_int_v,
                                               0x48,             0x50,                 0x4D,              0x4B};
constexpr MachineOperations PCAT_OPERATIONS = {graphic_init_at,   graphic_vramwrite_at, set_cursor_at,     current_cursor_at,
                                               text_vramwrite_at, text_vramread_at,     mouse_int_at,      printer_int_at,
                                               0x48,              0x50,                 0x4D,              0x4B};
constexpr MachineOperations PC98_OPERATIONS = {graphic_init_98,   graphic_vramwrite_98, set_cursor_98,     current_cursor_98,
                                               text_vramwrite_98, text_vramread_98,     mouse_int_98,      printer_int_98,
                                               0x0B,              0x0A,                 0x0C,              0x08};

void install(const MachineOperations& ops) {
  qcommon.graphic_init = ops.graphic_init;
  qcommon.graphic_vramwrite = ops.graphic_vramwrite;
  qcommon.set_cursor = ops.set_cursor;
  qcommon.current_cursor = ops.current_cursor;
  qcommon.text_vramwrite = ops.text_vramwrite;
  qcommon.text_vramread = ops.text_vramread;
  qcommon.mouse_int = ops.mouse_int;
  qcommon.printer_int = ops.printer_int;
  qcommon.key_up = ops.key_up;
  qcommon.key_down = ops.key_down;
  qcommon.key_right = ops.key_right;
  qcommon.key_left = ops.key_left;
}

}  // namespace

uint16_t qReadShort(uint16_t segment, uint16_t offset) { return host_read_memory16(segment, offset); }

int8_t qCheckMachine() {
  // On the DOS/V and PC/AT profiles the word is 0x00FC, and 0xFC & 0xF8 is 0xF8; the table word
  // then parts DOS/V (1) from PC/AT (2). The PC-98 profile reads 0 here and goes on to the port.
  if ((qReadShort(0xFFFF, 0x000E) & 0xF8) == 0xF8) return host_dbcs_table_first_word() != 0 ? 1 : 2;
  return (host_read_port(0x501) & 0x08) ? MACHINE_PC98_HIRESO : MACHINE_PC98;
}

// The host's terminal has no V-text BIOS.
int16_t qCheckVtext() { return 0; }

void SetQCommon() {
  // host_open comes first because the video mode and the detection below read the host it sets up.
  host_open(chosen_profile());
  qcommon = QCommon{};
  qcommon.start_video_mode = host_video_mode();
  qcommon.machine_code = qCheckMachine();
  qcommon.vtext = 0;
  if (qcommon.machine_code == MACHINE_DOSV) {
    qcommon.vtext = uint8_t(qCheckVtext());
    install(DOSV_OPERATIONS);
  } else if (qcommon.machine_code == MACHINE_PC98 || qcommon.machine_code == MACHINE_PC98_HIRESO) {
    install(PC98_OPERATIONS);
  } else {
    install(PCAT_OPERATIONS);
  }
  qcommon.mouse_state = 0;
  // Needs graphic_init installed. Start mode 3 is passed as 0x83, bit 7 asking to keep the screen
  // contents.
  set_video_mode(int16_t(qcommon.start_video_mode + 0x80));
}

int16_t set_video_mode(int16_t mode) { return qcommon.graphic_init(mode); }

uint16_t jis_ms(uint16_t jis) {
  unsigned high = jis >> 8, low = jis & 0xFF;
  // Two JIS rows share one lead byte: 0x2422 has high 0x24, so lead is 0x12 + 0x70 = 0x82 and
  // trail 0x22 + 0x7E = 0xA0, giving 0x82A0. Rows above 0x5E jump to leads from 0xE0.
  unsigned lead = (high + 1) / 2 + (high <= 0x5E ? 0x70 : 0xB0);
  unsigned trail = (high & 1) ? low + (low >= 0x60 ? 0x20 : 0x1F) : low + 0x7E;
  return uint16_t((lead << 8) | trail);
}

uint16_t ms_jis(uint16_t sjis) {
  unsigned lead = sjis >> 8, trail = sjis & 0xFF;
  bool lead_ok = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF);
  // Zero is the answer for anything that is not a double-byte code, single bytes included, so
  // callers can test for it.
  if (!lead_ok || trail < 0x40 || trail > 0xFC || trail == 0x7F) return 0;
  unsigned high = (lead - (lead >= 0xE0 ? 0xB0 : 0x70)) * 2;
  unsigned low;
  if (trail >= 0x9F) {
    low = trail - 0x7E;
  } else {
    // A trail below 0x9F belongs to the odd row of the pair: 0x8140 gives 0x22 - 1 = 0x21 and 0x40
    // - 0x1F = 0x21, so 0x2121.
    high -= 1;
    low = trail - (trail >= 0x80 ? 0x20 : 0x1F);
  }
  return uint16_t((high << 8) | low);
}
