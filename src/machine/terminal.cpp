#include "machine/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "machine/pc98.h"
#include "machine/qcommon.h"
#include "main/frame.h"
#include "util/console.h"
#include "util/sjis.h"

namespace {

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

Host host;
bool force_queue = false;

// Touched by the signal handlers.
volatile sig_atomic_t signal_requested = 0;
volatile sig_atomic_t signal_count = 0;
volatile sig_atomic_t resize_requested = 0;
volatile sig_atomic_t terminal_taken = 0;
termios saved_termios;
bool handlers_installed = false;

constexpr char LEAVE_SEQUENCE[] = "\033[?1002l\033[?1006l\033[0m\033[?25h\033[?1049l";

void write_all(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// Async-signal-safe: gives the terminal back without touching the host record.
void emergency_restore() {
  if (!terminal_taken) return;
  terminal_taken = 0;
  ssize_t ignored = write(STDOUT_FILENO, LEAVE_SEQUENCE, sizeof LEAVE_SEQUENCE - 1);
  (void)ignored;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

// The first signal asks for the orderly exit at the next key poll; a second
// one gives the terminal back and ends the process at once.
void on_end_signal(int signal_number) {
  bool again = signal_count != 0;
  signal_count = 1;
  if (again) {
    emergency_restore();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  signal_requested = 1;
}

void on_fatal_signal(int signal_number) {
  emergency_restore();
  std::raise(signal_number);
}

void on_resize(int) { resize_requested = 1; }

void install_handler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: a blocked read returns with EINTR
  sigaction(signal_number, &action, nullptr);
}

void install_signal_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) install_handler(s, on_end_signal, 0);
  if (host.source == Source::Terminal) {
    install_handler(SIGWINCH, on_resize, 0);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) install_handler(s, on_fatal_signal, SA_RESETHAND);
  }
}

void check_signal() {
  if (!signal_requested) return;
  signal_requested = 0;
  qexit("User termination\n");
}

void restore_at_exit() { emergency_restore(); }

void query_terminal_size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    host.term_columns = size.ws_col;
    host.term_rows = size.ws_row;
  }
}

void console_sink(std::string_view text) { host_console_write(text); }

void take_terminal() {
  if (host.state != ScreenState::Idle) return;
  host.state = ScreenState::Taken;
  set_console_sink(console_sink);
  if (host.source != Source::Terminal) return;
  if (tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
    termios raw = saved_termios;
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-C stays a signal; suspend and quit would leave the screen taken.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  terminal_taken = 1;
  static bool exit_hook = false;
  if (!exit_hook) std::atexit(restore_at_exit);
  exit_hook = true;
  std::string enter = "\033[?1049h\033[0m\033[H\033[2J";
  if (host.mouse.present) enter += "\033[?1002h\033[?1006h";
  write_all(enter.data(), enter.size());
  query_terminal_size();
  host.shown.assign(size_t(host.term_rows), std::string());
  host.shown_cursor_column = host.shown_cursor_row = -1;
  host.dirty = true;
}

// ---- Drawing ----

constexpr uint8_t PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const char* box_glyph(uint8_t box_code) {
  switch (box_code) {
    case 0x01: return "┌";
    case 0x02: return "┐";
    case 0x03: return "└";
    case 0x04: return "┘";
    case 0x05: return "│";
    case 0x06: return "─";
    case 0x10: return "┼";
    case 0x15: return "┴";
    case 0x16: return "┬";
    case 0x17: return "┤";
    case 0x19: return "├";
    default: return nullptr;
  }
}

// UTF-8 of a Shift-JIS character (one or two bytes), converted once.
const std::string& sjis_glyph(uint16_t code) {
  static std::map<uint16_t, std::string> cache;
  auto it = cache.find(code);
  if (it != cache.end()) return it->second;
  std::string bytes;
  if (code > 0xFF) bytes.push_back(char(code >> 8));
  bytes.push_back(char(code & 0xFF));
  std::string glyph = sjis_to_utf8(bytes);
  if (glyph.empty() || glyph.find('?') != std::string::npos) glyph = code > 0xFF ? "??" : "?";
  return cache.emplace(code, glyph).first->second;
}

const std::string& cp437_glyph(uint8_t byte) {
  static std::map<uint8_t, std::string> cache;
  auto it = cache.find(byte);
  if (it != cache.end()) return it->second;
  std::string glyph = "?";
  if (iconv_t cd = iconv_open("UTF-8", "CP437"); cd != iconv_t(-1)) {
    char in[1] = {char(byte)};
    char out[8];
    char* in_ptr = in;
    char* out_ptr = out;
    size_t in_left = 1, out_left = sizeof out;
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != size_t(-1)) glyph.assign(out, size_t(out_ptr - out));
    iconv_close(cd);
  }
  return cache.emplace(byte, glyph).first->second;
}

bool is_sjis_trail(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

std::string cell_sgr(uint8_t attr) {
  // Bit 3 bright foreground; bit 7 bright background (the VGA look with
  // blinking switched off), so captions and the menu selection stand out.
  int fg = PC_TO_ANSI[attr & 7] + ((attr & 0x08) ? 90 : 30);
  int bg = PC_TO_ANSI[(attr >> 4) & 7] + ((attr & 0x80) ? 100 : 40);
  return "\033[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::string pc98_sgr(uint8_t attr) {
  int colour = ((attr >> 6) & 1) | (((attr >> 7) & 1) << 1) | (((attr >> 5) & 1) << 2);
  std::string sgr = "\033[0;" + std::to_string(30 + colour);
  if (attr & 0x02) sgr += ";5";
  if (attr & 0x04) sgr += ";7";
  if (attr & 0x08) sgr += ";4";
  return sgr + "m";
}

std::string move_to(int row, int column) {
  return "\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// One glyph of a row: its text, how many cells it covers and its attribute.
struct Glyph {
  std::string text;
  int cells;
  int attr;
};

Glyph cell_glyph(int row, int column) {
  const uint16_t* line = &host.cells[size_t(row) * size_t(host.columns)];
  uint8_t ch = uint8_t(line[column] & 0xFF);
  int attr = line[column] >> 8;
  if (host.profile != HostProfile::Pcat && is_sjis_lead(ch)) {
    if (column + 1 < host.columns && is_sjis_trail(uint8_t(line[column + 1] & 0xFF)))
      return {sjis_glyph(uint16_t(ch << 8 | (line[column + 1] & 0xFF))), 2, attr};
    return {" ", 1, attr};
  }
  if (ch < 0x20) {
    const char* box = box_glyph(ch);
    return {box != nullptr ? box : " ", 1, attr};
  }
  if (ch < 0x7F) return {std::string(1, char(ch)), 1, attr};
  if (ch == 0x7F) return {" ", 1, attr};
  if (host.profile == HostProfile::Pcat) return {cp437_glyph(ch), 1, attr};
  if (ch >= 0xA1 && ch <= 0xDF) return {sjis_glyph(ch), 1, attr};
  return {" ", 1, attr};
}

Glyph pc98_glyph(int row, int column) {
  size_t at = size_t(row) * size_t(host.columns) + size_t(column);
  uint16_t word = host.pc98_chars[at];
  int attr = host.pc98_attrs[at];
  if ((attr & 0x01) == 0) return {" ", 1, attr};  // secret
  uint8_t high = uint8_t(word >> 8), low = uint8_t(word & 0xFF);
  if (high == 0) {
    if (low >= 0x20 && low < 0x7F) return {std::string(1, char(low)), 1, attr};
    if (low >= 0xA1 && low <= 0xDF) return {sjis_glyph(low), 1, attr};
    return {" ", 1, attr};
  }
  if (low & 0x80) return {" ", 1, attr};  // a right half without its left half
  uint8_t jis_row = uint8_t(low + 0x20);
  if (jis_row >= 0x29 && jis_row <= 0x2B) {
    const char* box = jis_row == 0x2B ? box_glyph(pc98_box_code(high)) : nullptr;
    return {box != nullptr ? box : " ", 1, attr};
  }
  if (column + 1 < host.columns && host.pc98_chars[at + 1] == (word | 0x80))
    return {sjis_glyph(jis_ms(uint16_t(jis_row << 8 | high))), 2, attr};
  return {" ", 1, attr};
}

std::string render_row(int row) {
  std::string out;
  int shown_attr = -1;
  int limit = host.columns < host.term_columns ? host.columns : host.term_columns;
  for (int column = 0; column < limit;) {
    Glyph glyph = host.profile == HostProfile::Pc98 ? pc98_glyph(row, column) : cell_glyph(row, column);
    if (glyph.attr != shown_attr) {
      out += host.profile == HostProfile::Pc98 ? pc98_sgr(uint8_t(glyph.attr)) : cell_sgr(uint8_t(glyph.attr));
      shown_attr = glyph.attr;
    }
    if (column + glyph.cells > limit) glyph = {" ", 1, glyph.attr};
    out += glyph.text;
    column += glyph.cells;
    // The terminal's idea of a glyph's width may differ; place the next one.
    if (static_cast<unsigned char>(glyph.text[0]) >= 0x80 && column < limit) out += move_to(row, column);
  }
  out += "\033[0m";
  if (host.columns < host.term_columns) out += "\033[K";
  return out;
}

// Compares the row with what was last drawn and remembers it.
bool row_changed(int row) {
  size_t size = size_t(host.columns) * size_t(host.rows);
  if (host.shown_cells.size() != size) {
    host.shown_cells.assign(size, 0);
    host.shown_chars.assign(size, 0);
    host.shown_attrs.assign(size, 0);
    host.shown.assign(size_t(host.term_rows), std::string());
  }
  size_t first = size_t(row) * size_t(host.columns), count = size_t(host.columns);
  bool changed = host.shown[size_t(row)].empty();
  auto same = [&](auto& now, auto& before) {
    if (std::equal(now.begin() + long(first), now.begin() + long(first + count), before.begin() + long(first)))
      return true;
    std::copy(now.begin() + long(first), now.begin() + long(first + count), before.begin() + long(first));
    return false;
  };
  if (host.profile == HostProfile::Pc98) {
    bool chars_same = same(host.pc98_chars, host.shown_chars);
    bool attrs_same = same(host.pc98_attrs, host.shown_attrs);
    return changed || !chars_same || !attrs_same;
  }
  return !same(host.cells, host.shown_cells) || changed;
}

void draw() {
  if (host.state != ScreenState::Taken || host.source != Source::Terminal) return;
  std::string out;
  if (resize_requested) {
    host.dirty = true;
    resize_requested = 0;
    query_terminal_size();
    host.shown.assign(size_t(host.term_rows), std::string());
    out += "\033[0m\033[2J";
  }
  for (int row = 0; host.dirty && row < host.rows && row < host.term_rows; ++row) {
    if (!row_changed(row)) continue;
    std::string line = render_row(row);
    if (line == host.shown[size_t(row)]) continue;
    out += move_to(row, 0) + line;
    host.shown[size_t(row)] = std::move(line);
  }
  host.dirty = false;
  if (out.empty() && host.cursor_column == host.shown_cursor_column && host.cursor_row == host.shown_cursor_row)
    return;
  int column = host.cursor_column < host.columns ? host.cursor_column : host.columns - 1;
  out = "\033[?25l" + out + move_to(host.cursor_row, column) + "\033[?25h";
  host.shown_cursor_column = host.cursor_column;
  host.shown_cursor_row = host.cursor_row;
  write_all(out.data(), out.size());
}

// ---- Screen contents ----

void clear_screen() {
  size_t size = size_t(host.columns) * size_t(host.rows);
  host.cells.assign(size, BLANK_CELL);
  host.pc98_chars.assign(size, PC98_BLANK_CHAR);
  host.pc98_attrs.assign(size, PC98_DEFAULT_ATTR);
  host.cursor_column = host.cursor_row = 0;
}

void scroll_up() {
  size_t columns = size_t(host.columns);
  if (host.profile == HostProfile::Pc98) {
    host.pc98_chars.erase(host.pc98_chars.begin(), host.pc98_chars.begin() + long(columns));
    host.pc98_chars.insert(host.pc98_chars.end(), columns, PC98_BLANK_CHAR);
    host.pc98_attrs.erase(host.pc98_attrs.begin(), host.pc98_attrs.begin() + long(columns));
    host.pc98_attrs.insert(host.pc98_attrs.end(), columns, PC98_DEFAULT_ATTR);
  } else {
    host.cells.erase(host.cells.begin(), host.cells.begin() + long(columns));
    host.cells.insert(host.cells.end(), columns, BLANK_CELL);
  }
}

void line_feed() {
  if (++host.cursor_row >= host.rows) {
    host.cursor_row = host.rows - 1;
    scroll_up();
  }
}

// Wraps a cursor that stands past the last column (writing the last column
// does not scroll until something more is written).
void wrap_if_needed(int cells) {
  if (host.cursor_column + cells <= host.columns) return;
  host.cursor_column = 0;
  line_feed();
}

void put_pc98_word(uint16_t word) {
  wrap_if_needed(1);
  size_t at = size_t(host.cursor_row) * size_t(host.columns) + size_t(host.cursor_column);
  host.pc98_chars[at] = word;
  host.pc98_attrs[at] = host.console.attr;
  ++host.cursor_column;
}

void put_pc98_character(uint8_t lead, uint8_t trail) {
  uint16_t jis = ms_jis(uint16_t(lead << 8 | trail));
  if (jis == 0) {
    put_pc98_word(lead);
    put_pc98_word(trail);
    return;
  }
  uint16_t word = uint16_t((jis & 0xFF) << 8 | ((jis >> 8) - 0x20));
  uint8_t jis_row = uint8_t(jis >> 8);
  if (jis_row >= 0x29 && jis_row <= 0x2B) {
    put_pc98_word(word);
    return;
  }
  wrap_if_needed(2);
  put_pc98_word(word);
  put_pc98_word(uint16_t(word | 0x80));
}

int pc98_colour_bits(int ansi) {
  return ((ansi & 1) << 6) | ((ansi & 2) << 6) | ((ansi & 4) << 3);
}

std::vector<int> csi_numbers(const std::string& params) {
  std::vector<int> numbers;
  int value = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else if (c == ';') {
      numbers.push_back(value);
      value = -1;
    }
  }
  numbers.push_back(value);
  return numbers;
}

void pc98_sgr_sequence(const std::vector<int>& numbers) {
  uint8_t& attr = host.console.attr;
  for (int n : numbers) {
    if (n <= 0) attr = PC98_DEFAULT_ATTR;
    else if (n >= 30 && n <= 37) attr = uint8_t(pc98_colour_bits(n - 30) | (attr & 0x1B));
    else if (n >= 40 && n <= 47) attr = uint8_t(pc98_colour_bits(n - 40) | (attr & 0x1B) | 0x04);
    else if (n == 7) attr |= 0x04;
    else if (n == 5) attr |= 0x02;
    else if (n == 4) attr |= 0x08;
    else if (n == 8) attr &= uint8_t(~0x01);
  }
}

void pc98_csi(char final, const std::string& params) {
  std::vector<int> n = csi_numbers(params);
  auto arg = [&](size_t i) { return i < n.size() && n[i] > 0 ? n[i] : 1; };
  switch (final) {
    case 'H':
    case 'f':
      host.cursor_row = arg(0) - 1 < host.rows ? arg(0) - 1 : host.rows - 1;
      host.cursor_column = arg(1) - 1 < host.columns ? arg(1) - 1 : host.columns - 1;
      break;
    case 'm':
      pc98_sgr_sequence(n);
      break;
    case 'J':
      if (n[0] == 2) {
        host.pc98_chars.assign(host.pc98_chars.size(), PC98_BLANK_CHAR);
        host.pc98_attrs.assign(host.pc98_attrs.size(), PC98_DEFAULT_ATTR);
        host.cursor_column = host.cursor_row = 0;
      }
      break;
    case 'K':
      for (int c = host.cursor_column; c < host.columns; ++c) {
        size_t at = size_t(host.cursor_row) * size_t(host.columns) + size_t(c);
        host.pc98_chars[at] = PC98_BLANK_CHAR;
        host.pc98_attrs[at] = host.console.attr;
      }
      break;
    case 'A': host.cursor_row = std::max(0, host.cursor_row - arg(0)); break;
    case 'B': host.cursor_row = std::min(host.rows - 1, host.cursor_row + arg(0)); break;
    case 'C': host.cursor_column = std::min(host.columns - 1, host.cursor_column + arg(0)); break;
    case 'D': host.cursor_column = std::max(0, host.cursor_column - arg(0)); break;
    default: break;
  }
}

bool control_byte(uint8_t c) {
  switch (c) {
    case '\r': host.cursor_column = 0; return true;
    case '\n':  // standard output in text mode sends CR LF
      host.cursor_column = 0;
      line_feed();
      return true;
    case '\b': if (host.cursor_column > 0) --host.cursor_column; return true;
    case '\a': return true;
    case '\t': host.cursor_column = std::min(host.columns - 1, (host.cursor_column / 8 + 1) * 8); return true;
    default: return false;
  }
}

// The PC-98 console: escape sequences, Shift-JIS pairs (kept across colour
// changes), single bytes.
void pc98_console_byte(uint8_t c) {
  Console& con = host.console;
  if (con.escape == 1) {
    con.escape = c == '[' ? 2 : 0;
    con.params.clear();
    return;
  }
  if (con.escape == 2) {
    if (c >= 0x40 && c <= 0x7E) {
      con.escape = 0;
      pc98_csi(char(c), con.params);
    } else if (con.params.size() < 32) {
      con.params.push_back(char(c));
    }
    return;
  }
  if (c == 0x1B) {
    con.escape = 1;
    return;
  }
  if (con.pending_lead != 0) {
    uint8_t lead = con.pending_lead;
    con.pending_lead = 0;
    if (is_sjis_trail(c)) {
      put_pc98_character(lead, c);
      return;
    }
    put_pc98_word(lead);
  }
  if (control_byte(c)) return;
  if (is_sjis_lead(c)) {
    con.pending_lead = c;
    return;
  }
  put_pc98_word(c);
}

// DOS text output at the cursor: the character is written, the attribute of
// the cell stays.
void dos_console_byte(uint8_t c) {
  if (control_byte(c)) return;
  wrap_if_needed(1);
  uint16_t& cell = host.cells[size_t(host.cursor_row) * size_t(host.columns) + size_t(host.cursor_column)];
  cell = uint16_t((cell & 0xFF00) | c);
  ++host.cursor_column;
}

// ---- Input ----

int input_fd() { return STDIN_FILENO; }

bool mouse_clicks_pending() {
  const Mouse& m = host.mouse;
  return m.press_count[0] || m.press_count[1] || m.release_count[0] || m.release_count[1];
}

// Reads what the source has now (waiting up to the time for the first byte).
bool read_input(int milliseconds) {
  if (host.source == Source::Queue) {
    // The next entry comes once the program has taken everything before it,
    // as a person acts on what the program did.
    if (!host.keys.empty() || mouse_clicks_pending()) return false;
    if (host.queue.empty()) {
      host.source_ended = true;
      return false;
    }
    host.raw += host.queue.front();
    host.queue.pop_front();
    return true;
  }
  if (host.source_ended) return false;
  pollfd fd{input_fd(), POLLIN, 0};
  if (poll(&fd, 1, milliseconds) <= 0) return false;
  char buffer[256];
  ssize_t n = read(input_fd(), buffer, sizeof buffer);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return false;
    host.source_ended = true;
    return false;
  }
  if (n == 0) {
    host.source_ended = true;
    return false;
  }
  host.raw.append(buffer, size_t(n));
  return true;
}

void push_key(uint8_t byte) { host.keys.push_back(byte); }

void push_arrow(uint8_t QCommon::*code) {
  if (qcommon.machine_code > 0) push_key(0);
  push_key(qcommon.*code);
}

int16_t cell_width_dots() {
  return qcommon.text_columns > 0 && qcommon.screen_width >= qcommon.text_columns
             ? int16_t(qcommon.screen_width / qcommon.text_columns)
             : int16_t(8);
}
int16_t cell_height_dots() {
  return qcommon.text_rows > 0 && qcommon.screen_height >= qcommon.text_rows
             ? int16_t(qcommon.screen_height / qcommon.text_rows)
             : int16_t(8);
}

void mouse_report(const std::string& params, bool release) {
  std::vector<int> n = csi_numbers(params.substr(1));
  if (n.size() < 3 || n[0] < 0 || n[1] < 1 || n[2] < 1) return;
  Mouse& m = host.mouse;
  int16_t x = int16_t((n[1] - 1) * cell_width_dots());
  int16_t y = int16_t((n[2] - 1) * cell_height_dots());
  m.motion_x = int16_t(m.motion_x + (x - m.x));
  m.motion_y = int16_t(m.motion_y + (y - m.y));
  m.x = x;
  m.y = y;
  int code = n[0];
  if (code & (32 | 64)) return;  // motion or wheel
  int button = (code & 3) == 0 ? 0 : (code & 3) == 2 ? 1 : -1;
  if (button < 0) return;
  if (release) {
    m.buttons &= uint16_t(~(1 << button));
    ++m.release_count[button];
    m.release_x[button] = x;
    m.release_y[button] = y;
  } else {
    m.buttons |= uint16_t(1 << button);
    ++m.press_count[button];
    m.press_x[button] = x;
    m.press_y[button] = y;
  }
}

void csi_input(const std::string& params, char final) {
  if (!params.empty() && params[0] == '<') {
    if (final == 'M' || final == 'm') mouse_report(params, final == 'm');
    return;
  }
  switch (final) {
    case 'A': push_arrow(&QCommon::key_up); break;
    case 'B': push_arrow(&QCommon::key_down); break;
    case 'C': push_arrow(&QCommon::key_right); break;
    case 'D': push_arrow(&QCommon::key_left); break;
    default: break;
  }
}

// Length of the escape sequence at the start of raw (after it was handled),
// or 0 when it is not complete yet.
size_t escape_input() {
  const std::string& raw = host.raw;
  if (raw.size() < 2) return 0;
  if (raw[1] == 'O') {
    if (raw.size() < 3) return 0;
    csi_input("", raw[2]);
    return 3;
  }
  if (raw[1] != '[') {
    push_key(27);
    return 1;
  }
  for (size_t i = 2; i < raw.size() && i < 40; ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c >= 0x40 && c <= 0x7E) {
      csi_input(raw.substr(2, i - 2), char(c));
      return i + 1;
    }
  }
  if (raw.size() >= 40) {
    push_key(27);
    return 1;
  }
  return 0;
}

size_t utf8_length(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 1;
}

// A character typed in UTF-8 becomes its Shift-JIS bytes; on the PC/AT
// profile, which has no Japanese, it is dropped.
size_t utf8_input() {
  const std::string& raw = host.raw;
  size_t length = utf8_length(static_cast<unsigned char>(raw[0]));
  if (length == 1) return 1;
  if (raw.size() < length) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(raw[i]) & 0xC0) != 0x80) return 1;
  if (host.profile == HostProfile::Pcat) return length;
  std::string sjis = utf8_to_sjis(raw.substr(0, length));
  if (sjis.size() <= 2 && sjis.find('?') == std::string::npos)
    for (char c : sjis) push_key(static_cast<uint8_t>(c));
  return length;
}

// Decodes raw bytes into key bytes and mouse reports. An escape sequence or
// UTF-8 character cut short waits a moment for the rest; without it an ESC
// stands alone.
void decode_input() {
  while (!host.raw.empty()) {
    unsigned char c = static_cast<unsigned char>(host.raw[0]);
    size_t used;
    if (c == 0x1B || c >= 0x80) {
      used = c == 0x1B ? escape_input() : utf8_input();
      if (used == 0) {
        if (read_input(ESCAPE_WAIT_MS)) continue;
        if (c == 0x1B) push_key(27);
        used = 1;
      }
      host.last_was_cr = false;
    } else {
      used = 1;
      if (c == '\n' && host.last_was_cr) {
        host.last_was_cr = false;
      } else {
        host.last_was_cr = c == '\r';
        push_key(c == '\n' || c == '\r' ? 13 : c == 0x7F ? 8 : c);
      }
    }
    host.raw.erase(0, used);
  }
}

void pump_input() {
  check_signal();
  draw();
  if (read_input(0)) decode_input();
}

Source choose_source() {
  if (force_queue) return Source::Queue;
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? Source::Terminal : Source::Stdin;
}

}  // namespace

void host_open(HostProfile profile) {
  if (host.state == ScreenState::Taken) host_restore_terminal();
  std::deque<std::string> queue = std::move(host.queue);
  bool test_mouse = host.test_mouse;
  host = Host{};
  host.profile = profile;
  host.source = choose_source();
  host.queue = std::move(queue);
  host.test_mouse = test_mouse;
  host.mouse.present = host.source == Source::Terminal || (host.source == Source::Queue && test_mouse);
  if (profile == HostProfile::Pc98) {
    host.columns = 80;
    host.rows = 24;
  } else if (host.source == Source::Terminal) {
    query_terminal_size();
    host.columns = std::clamp(host.term_columns, 1, MAX_COLUMNS);
    host.rows = std::clamp(host.term_rows, 1, MAX_ROWS);
  }
  host.planes.assign(4 * HOST_PLANE_SIZE, 0);
  clear_screen();
  if (host.source != Source::Queue) install_signal_handlers();
}

HostProfile host_profile() { return host.profile; }

uint16_t host_read_memory16(uint16_t segment, uint16_t offset) {
  uint32_t address = uint32_t(segment) * 16 + offset;
  if (address == 0xFFFFEu && host.profile != HostProfile::Pc98) return 0x00FC;  // PC/AT model byte
  if (address == 0x0044A) return uint16_t(host.columns);
  if (address == 0x00484) return uint16_t(0x1000 | uint16_t(host.rows - 1));
  return 0;
}

uint16_t host_dbcs_table_first_word() { return host.profile == HostProfile::Pcat ? 0 : 0x9F81; }

uint8_t host_read_port(uint16_t port) { return port == 0x501 ? 0x00 : 0xFF; }

uint8_t host_video_mode() { return host.video_mode; }

void host_set_video_mode(uint8_t mode) {
  take_terminal();
  host.video_mode = mode;
  clear_screen();
  host.dirty = true;
  draw();
}

int host_columns() { return host.columns; }
int host_rows() { return host.rows; }

void host_set_cursor(uint8_t column, uint8_t row) {
  take_terminal();
  host.cursor_column = column;
  host.cursor_row = row < host.rows ? row : host.rows - 1;
}

void host_get_cursor(uint8_t* column, uint8_t* row) {
  *column = uint8_t(host.cursor_column);
  *row = uint8_t(host.cursor_row);
}

uint16_t* host_text_buffer() { return host.cells.data(); }

void host_refresh() {
  take_terminal();
  host.dirty = true;
  draw();
}

uint16_t* host_pc98_chars() { return host.pc98_chars.data(); }
uint8_t* host_pc98_attrs() { return host.pc98_attrs.data(); }

void host_console_write(std::string_view bytes) {
  take_terminal();
  if (host.console_capture != nullptr) host.console_capture->append(bytes);
  host.dirty = true;
  for (char c : bytes) {
    if (host.profile == HostProfile::Pc98) pc98_console_byte(static_cast<uint8_t>(c));
    else dos_console_byte(static_cast<uint8_t>(c));
  }
  draw();
}

uint8_t* host_graphics_plane(int plane) { return &host.planes[size_t(plane & 3) * HOST_PLANE_SIZE]; }

void host_port_write16(uint16_t port, uint16_t value) {
  if (port == 0x3C4) host.sequencer[value & 7] = uint8_t(value >> 8);
  else if (port == 0x3CE) host.graphics_index = uint8_t(value & 0x0F);
  else if (port == 0x3CF) host.graphics[host.graphics_index] = uint8_t(value & 0xFF);
}

void host_set_palette(uint8_t index, uint8_t value) { host.palette[index & 15] = value; }

void host_vga_write(uint32_t offset, const uint8_t* source, uint32_t count) {
  uint8_t planes = host.sequencer[2], set_reset_enable = host.graphics[1], colour = host.graphics[0];
  for (int plane = 0; plane < 4; ++plane) {
    if ((planes & (1 << plane)) == 0) continue;
    uint8_t* target = host_graphics_plane(plane);
    for (uint32_t i = 0; i < count && offset + i < HOST_PLANE_SIZE; ++i) {
      uint8_t byte = source[i];
      if (set_reset_enable & (1 << plane)) byte = (colour & (1 << plane)) ? 0xFF : 0x00;
      target[offset + i] = byte;
    }
  }
}

bool host_mouse_present() { return host.mouse.present; }

void host_mouse_state(int16_t* x, int16_t* y, uint16_t* buttons) {
  pump_input();
  *x = host.mouse.x;
  *y = host.mouse.y;
  *buttons = host.mouse.buttons;
}

void host_mouse_move_to(int16_t x, int16_t y) {
  host.mouse.x = x;
  host.mouse.y = y;
}

void host_mouse_button(int button, bool release, uint16_t* count, int16_t* x, int16_t* y) {
  pump_input();
  Mouse& m = host.mouse;
  int b = button & 1;
  uint16_t& counter = release ? m.release_count[b] : m.press_count[b];
  *count = counter;
  *x = release ? m.release_x[b] : m.press_x[b];
  *y = release ? m.release_y[b] : m.press_y[b];
  counter = 0;
}

void host_mouse_motion(int16_t* dx, int16_t* dy) {
  pump_input();
  *dx = host.mouse.motion_x;
  *dy = host.mouse.motion_y;
  host.mouse.motion_x = host.mouse.motion_y = 0;
}

void host_mouse_driver(MouseRegisters* r, bool nec) {
  switch (r->ax) {
    case 0:
      r->ax = host.mouse.present ? 0xFFFF : 0;
      r->bx = 2;
      break;
    case 3: {
      int16_t x, y;
      host_mouse_state(&x, &y, &r->bx);
      r->cx = uint16_t(x);
      r->dx = uint16_t(y);
      break;
    }
    case 4:
      host_mouse_move_to(int16_t(r->cx), int16_t(r->dx));
      break;
    case 5:
    case 6:
    case 7:
    case 8: {
      if (!nec && r->ax > 6) break;
      bool release = r->ax == 6 || r->ax == 8;
      int button = nec ? (r->ax >= 7 ? 1 : 0) : (r->bx & 1);
      int16_t x, y;
      host_mouse_button(button, release, &r->bx, &x, &y);
      r->ax = host.mouse.buttons;
      r->cx = uint16_t(x);
      r->dx = uint16_t(y);
      break;
    }
    case 0x0B: {
      int16_t dx, dy;
      host_mouse_motion(&dx, &dy);
      r->cx = uint16_t(dx);
      r->dx = uint16_t(dy);
      break;
    }
    default:
      break;
  }
}

void host_wait_for_input(int milliseconds) {
  pump_input();
  if (!host.keys.empty() || host.source == Source::Queue) return;
  if (read_input(milliseconds)) decode_input();
  check_signal();
}

bool host_input_ended() {
  return host.source_ended && host.raw.empty() && host.keys.empty() &&
         (host.source != Source::Queue || host.queue.empty());
}

bool host_key_waiting() {
  pump_input();
  return !host.keys.empty();
}

int host_read_key() {
  for (;;) {
    pump_input();
    if (!host.keys.empty()) {
      uint8_t key = host.keys.front();
      host.keys.pop_front();
      return key;
    }
    if (host_input_ended()) return 27;
    if (read_input(-1)) decode_input();
  }
}

bool host_is_interactive() { return host.source == Source::Terminal; }

void host_restore_terminal() {
  if (host.state == ScreenState::Taken) {
    set_console_sink(nullptr);
    emergency_restore();
  }
  host.state = ScreenState::Released;
}

void reset_terminal_state() {
  if (host.state == ScreenState::Taken) host_restore_terminal();
  force_queue = true;
  host = Host{};
  clear_screen();
  host.planes.assign(4 * HOST_PLANE_SIZE, 0);
  signal_requested = 0;
}

void host_feed_input(std::string_view bytes) {
  host.queue.emplace_back(bytes);
  host.source_ended = false;
}

void host_capture_console(std::string* capture) { host.console_capture = capture; }

void host_enable_test_mouse() {
  host.test_mouse = true;
  if (host.source == Source::Queue) host.mouse.present = true;
}
