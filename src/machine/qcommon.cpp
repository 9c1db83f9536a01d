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
#include "main/options.h"
#include "print/escp.h"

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
    if (value != nullptr && *value != '\0') return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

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

void install_dosv() {
  qcommon.graphic_init = graphic_init_v;
  qcommon.graphic_vramwrite = graphic_vramwrite_v;
  qcommon.set_cursor = set_cursor_v;
  qcommon.current_cursor = current_cursor_v;
  qcommon.text_vramwrite = text_vramwrite_v;
  qcommon.text_vramread = text_vramread_v;
  qcommon.mouse_int = mouse_int_v;
  qcommon.printer_int = printer_int_v;
}

void install_pcat() {
  qcommon.graphic_init = graphic_init_at;
  qcommon.graphic_vramwrite = graphic_vramwrite_at;
  qcommon.set_cursor = set_cursor_at;
  qcommon.current_cursor = current_cursor_at;
  qcommon.text_vramwrite = text_vramwrite_at;
  qcommon.text_vramread = text_vramread_at;
  qcommon.mouse_int = mouse_int_at;
  qcommon.printer_int = printer_int_at;
}

void install_pc98() {
  qcommon.graphic_init = graphic_init_98;
  qcommon.graphic_vramwrite = graphic_vramwrite_98;
  qcommon.set_cursor = set_cursor_98;
  qcommon.current_cursor = current_cursor_98;
  qcommon.text_vramwrite = text_vramwrite_98;
  qcommon.text_vramread = text_vramread_98;
  qcommon.mouse_int = mouse_int_98;
  qcommon.printer_int = printer_int_98;
}

void set_key_codes(uint8_t up, uint8_t down, uint8_t right, uint8_t left) {
  qcommon.key_up = up;
  qcommon.key_down = down;
  qcommon.key_right = right;
  qcommon.key_left = left;
}

}  // namespace

uint16_t qReadShort(uint16_t segment, uint16_t offset) { return host_read_memory16(segment, offset); }

int8_t qCheckMachine() {
  if ((qReadShort(0xFFFF, 0x000E) & 0xF8) == 0xF8) return host_dbcs_table_first_word() != 0 ? 1 : 2;
  return (host_read_port(0x501) & 0x08) ? MACHINE_PC98_HIRESO : MACHINE_PC98;
}

// The host's terminal has no V-text BIOS.
int16_t qCheckVtext() { return 0; }

void SetQCommon() {
  host_open(chosen_profile());
  qcommon = QCommon{};
  qcommon.start_video_mode = host_video_mode();
  qcommon.machine_code = qCheckMachine();
  qcommon.vtext = 0;
  if (qcommon.machine_code == MACHINE_DOSV) {
    qcommon.vtext = uint8_t(qCheckVtext());
    install_dosv();
    set_key_codes(0x48, 0x50, 0x4D, 0x4B);
  } else if (qcommon.machine_code == MACHINE_PC98 || qcommon.machine_code == MACHINE_PC98_HIRESO) {
    install_pc98();
    set_key_codes(0x0B, 0x0A, 0x0C, 0x08);
  } else {
    install_pcat();
    set_key_codes(0x48, 0x50, 0x4D, 0x4B);
  }
  qcommon.mouse_state = 0;
  qcommon.printer_init = escp_init;
  qcommon.printer_out = escp_out;
  qcommon.printer_ImageOut = escp_ImageOut;
  set_video_mode(int16_t(qcommon.start_video_mode + 0x80));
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
