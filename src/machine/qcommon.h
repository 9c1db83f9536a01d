// The machine dispatch record qcommon: the machine's facts (machine code,
// screen and text sizes, cursor key codes) and the slots of its screen,
// cursor, mouse and printer operations. Everything else reaches the machine
// only through it. Also the JIS/Shift-JIS converters and the box characters.
#pragma once
#include <cstdint>

struct ImageHandle;

struct MouseRegisters {
  uint16_t ax, bx, cx, dx;
};

struct QCommon {
  int16_t count_down_unit;
  int16_t screen_width;
  int16_t screen_height;
  int16_t text_columns;
  int16_t text_rows;
  int16_t mouse_state;
  int8_t machine_code;
  uint8_t start_video_mode;
  uint8_t vtext;
  uint8_t saved_cursor_column;
  uint8_t saved_cursor_row;
  uint8_t key_up;
  uint8_t key_down;
  uint8_t key_right;
  uint8_t key_left;
  int16_t (*graphic_init)(int16_t mode);
  void (*graphic_vramwrite)(int32_t offset, const uint8_t* source, int32_t count, int16_t plane);
  void (*set_cursor)(uint8_t column, uint8_t row);
  void (*current_cursor)(uint8_t* column, uint8_t* row);
  void (*text_vramwrite)(const uint16_t* cells, int16_t count);
  void (*text_vramread)(uint16_t* cells, int16_t count);
  MouseRegisters* (*mouse_int)(int16_t function, int16_t x, int16_t y);
  void (*printer_int)(uint8_t byte);
  void (*printer_init)(uint32_t attributes);
  int16_t (*printer_out)(const char* text);
  int16_t (*printer_ImageOut)(ImageHandle* band);
};

extern QCommon qcommon;

// Machine codes.
constexpr int8_t MACHINE_DOSV = 1;
constexpr int8_t MACHINE_PCAT = 2;
constexpr int8_t MACHINE_PC98 = -1;
constexpr int8_t MACHINE_PC98_HIRESO = -2;

void SetQCommon();
int8_t qCheckMachine();
int16_t qCheckVtext();
int16_t set_video_mode(int16_t mode);
// The 16-bit word at a real-mode address of the machine.
uint16_t qReadShort(uint16_t segment, uint16_t offset);
uint16_t jis_ms(uint16_t jis);
uint16_t ms_jis(uint16_t sjis);

// One box-drawing piece: the box code and its code page 437 character.
struct KeisenPair {
  uint8_t box_code;
  uint8_t cp437;
};
extern const KeisenPair Keisen2[11];

// Keyboard of the host: a key is waiting / the next byte (blocking; ESC when
// the input has ended). Both act on a pending SIGINT, SIGTERM or SIGHUP by
// ending the run with "User termination\n" and the status 128 + the signal.
bool host_key_waiting();
int host_read_key();
// The stop check of a wait outside the key polls (a busy printer): acts on a
// pending end signal, and ends the run on ESC with "User termination\n" and
// the status of an interrupt; other keys typed meanwhile are dropped.
void host_check_stop();
// True when a person sits at a terminal (standard input and output are ttys).
bool host_is_interactive();
// Takes the terminal back to the state it had before the program started and
// sends standard output to the real one again.
void host_restore_terminal();
