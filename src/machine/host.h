// Internal to the host (terminal.cpp, host_screen.cpp, host_input.cpp): the
// record of the emulated machine under the program (screens, cursor, VGA
// state, mouse, input queues, terminal drawing) and the helpers the three
// parts share.
#pragma once
#include <termios.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "machine/terminal.h"

namespace host_internal {

enum class Source : uint8_t { Terminal, Stdin, Queue };
enum class ScreenState : uint8_t { Idle, Taken, Released };

constexpr uint16_t BLANK_CELL = 0x0720;
constexpr uint16_t PC98_BLANK_CHAR = 0x0020;
constexpr uint8_t PC98_DEFAULT_ATTR = 0xE1;  // white, shown
constexpr int MAX_COLUMNS = 240;
constexpr int MAX_ROWS = 120;
constexpr int ESCAPE_WAIT_MS = 40;

struct Mouse {
  bool present = false;
  int16_t x = 0, y = 0;
  uint16_t buttons = 0;
  uint16_t press_count[2] = {0, 0}, release_count[2] = {0, 0};
  int16_t press_x[2] = {0, 0}, press_y[2] = {0, 0};
  int16_t release_x[2] = {0, 0}, release_y[2] = {0, 0};
  int16_t motion_x = 0, motion_y = 0;
};

// The PC-98 console's parser state.
struct Console {
  uint8_t attr = PC98_DEFAULT_ATTR;
  uint8_t pending_lead = 0;
  int escape = 0;  // 0 none, 1 after ESC, 2 in a CSI sequence
  std::string params;
};

struct Host {
  HostProfile profile = HostProfile::Pcat;
  Source source = Source::Queue;
  ScreenState state = ScreenState::Idle;
  int columns = 80, rows = 25;
  uint8_t video_mode = 3;
  int cursor_column = 0, cursor_row = 0;
  std::vector<uint16_t> cells;
  std::vector<uint16_t> pc98_chars;
  std::vector<uint8_t> pc98_attrs;
  std::vector<uint8_t> planes;
  uint8_t sequencer[8] = {0, 0, 0x0F, 0, 0, 0, 0, 0};
  uint8_t graphics_index = 0;
  uint8_t graphics[16] = {};
  uint8_t palette[16] = {};
  Console console;
  Mouse mouse;
  bool test_mouse = false;
  // Input: raw bytes not yet decoded, decoded key bytes, the test queue.
  std::string raw;
  std::deque<uint8_t> keys;
  std::deque<std::string> queue;  // one entry per read, as a terminal delivers
  bool source_ended = false;
  bool read_past_end = false;  // a key read found the input ended and gave ESC
  bool last_was_cr = false;
  // Terminal drawing.
  int term_columns = 80, term_rows = 25;
  std::vector<std::string> shown;
  std::vector<uint16_t> shown_cells, shown_chars;  // contents of the rows as last drawn
  std::vector<uint8_t> shown_attrs;
  bool dirty = true;
  std::string* console_capture = nullptr;
  int shown_cursor_column = -1, shown_cursor_row = -1;
};

extern Host host;
// Tests: keys only from the queue, never from the terminal.
extern bool force_queue;
// Set by the signal handlers: the number of the signal that asks to end.
extern volatile sig_atomic_t signal_requested;
extern volatile sig_atomic_t resize_requested;

bool is_sjis_trail(uint8_t c);
// Numbers of a CSI parameter string ("12;3"); -1 for an empty one.
std::vector<int> csi_numbers(const std::string& params);

// terminal.cpp
void take_terminal();
void draw();
// Ends the run on a pending end signal.
void check_signal();
// Ends the run as the user asked, with the status of the signal (SIGINT for
// ESC).
[[noreturn]] void end_by_user(int signal_number);
// host_screen.cpp
void clear_screen();
// host_input.cpp
Source choose_source();
void pump_input();

}  // namespace host_internal
