/*
 * Keeps the emulated machine's screen, cursor, video mode and VGA planes in the shared record
 * host, and shows the text screen on a real terminal. Text changes mark the host dirty; draw then
 * renders the rows that changed and sends them together. host_open must come first: it resets the
 * record and picks the source of keys, and the first mode, cursor or refresh call takes the
 * terminal. The first end signal and a resize only set flags, which check_signal and draw act on
 * later. The terminal is given back by host_restore_terminal, the exit hook or a handler,
 * whichever comes first.
 */
#include "machine/terminal.h"

#include <iconv.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <map>

#include "machine/host.h"
#include "machine/pc98.h"
#include "machine/qcommon.h"
#include "run/exit.h"
#include "run/outfile.h"
#include "run/workfiles.h"
#include "util/console.h"
#include "util/sjis.h"

namespace host_internal {

Host host;
bool force_queue = false;

// Touched by the signal handlers.
volatile sig_atomic_t signal_requested = 0;
// Stays 1 after check_signal has cleared signal_requested, so a signal that arrives during the
// orderly exit ends the process at once.
volatile sig_atomic_t signal_count = 0;
volatile sig_atomic_t resize_requested = 0;
volatile sig_atomic_t terminal_taken = 0;
termios saved_termios;
bool handlers_installed = false;

constexpr char LEAVE_SEQUENCE[] = "\033[?1002l\033[?1006l\033[0m\033[?25h\033[?1049l";

// Continues after partial writes and after an interrupting signal such as a resize; on other
// errors the rest is dropped.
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
// one gives the terminal back, removes the work files and the outputs not
// completed, and ends the process at once.
void on_end_signal(int signal_number) {
  bool again = signal_count != 0;
  signal_count = 1;
  if (again) {
    emergency_restore();
    remove_work_files();
    remove_unfinished_outputs();
    std::signal(signal_number, SIG_DFL);
    // With the default action back, the raised signal ends the process once the handler returns,
    // so the parent sees a death by signal.
    std::raise(signal_number);
    return;
  }
  signal_requested = signal_number;
}

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Entry i belongs to FATAL_SIGNALS[i]; the two arrays must keep the same length and order.
struct sigaction previous_fatal_actions[5];

// A crash gives the terminal back, then the handler that was there before
// (the default, or a sanitizer's) takes over: a fault happens again on
// return, a sent signal is raised again.
void on_fatal_signal(int signal_number, siginfo_t* info, void*) {
  emergency_restore();
  for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i)
    if (FATAL_SIGNALS[i] == signal_number) sigaction(signal_number, &previous_fatal_actions[i], nullptr);
  // A si_code of 0 or less marks a signal sent by kill, raise or abort, which returning would not
  // repeat.
  if (info == nullptr || info->si_code <= 0) std::raise(signal_number);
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
  // A second pass would save on_fatal_signal as its own previous action, and a crash would then
  // come back to it endlessly.
  if (handlers_installed) return;
  handlers_installed = true;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) install_handler(s, on_end_signal, 0);
  if (host.source == Source::Terminal) {
    install_handler(SIGWINCH, on_resize, 0);
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
      struct sigaction action {};
      action.sa_sigaction = on_fatal_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_SIGINFO;
      sigaction(FATAL_SIGNALS[i], &action, &previous_fatal_actions[i]);
    }
  }
}

void check_signal() {
  if (!signal_requested) return;
  int signal_number = signal_requested;
  // Cleared first, so a check made during the exit does not start it again.
  signal_requested = 0;
  end_by_user(signal_number);
}

// SIGINT (2) gives status 130.
void end_by_user(int signal_number) { qexit_status("User termination\n", 128 + signal_number); }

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
  // Only an Idle host is taken: after host_restore_terminal the state is Released, and later
  // screen output does not take the terminal again until host_open.
  if (host.state != ScreenState::Idle) return;
  host.state = ScreenState::Taken;
  set_console_sink(console_sink);
  if (host.source != Source::Terminal) return;
  hold_console_errors(true);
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
  // Set after the settings are saved, because from here on a handler may write them back.
  terminal_taken = 1;
  static bool exit_hook = false;
  if (!exit_hook) std::atexit(restore_at_exit);
  exit_hook = true;
  std::string enter = "\033[?1049h\033[0m\033[H\033[2J";
  if (host.mouse.present) enter += "\033[?1002h\033[?1006h";
  write_all(enter.data(), enter.size());
  query_terminal_size();
  // Empty rows and a cursor at -1 match nothing drawn, so the first draw sends everything.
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
  // The fallback keeps the width: a two-byte code covers two cells and so becomes two question
  // marks.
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

// PC_TO_ANSI swaps the red and blue bits. Attribute 0x1F gives foreground 7 + 90 = 97 and
// background 4 + 40 = 44.
std::string cell_sgr(uint8_t attr) {
  // Bit 3 bright foreground; bit 7 bright background (the VGA look with
  // blinking switched off), so captions and the menu selection stand out.
  int fg = PC_TO_ANSI[attr & 7] + ((attr & 0x08) ? 90 : 30);
  int bg = PC_TO_ANSI[(attr >> 4) & 7] + ((attr & 0x80) ? 100 : 40);
  return "\033[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::string pc98_sgr(uint8_t attr) {
  // Bits 7, 6 and 5 are green, red and blue, reordered to the ANSI weights 2, 1 and 4: 0x41 gives
  // 1, so code 31, red.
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
  // Shift-JIS pairs are shown on every profile (the Japanese-only texts stay
  // readable on the PC/AT one); other bytes above 7Fh are code page 437 there.
  if (is_sjis_lead(ch)) {
    if (column + 1 < host.columns && is_sjis_trail(uint8_t(line[column + 1] & 0xFF)))
      return {sjis_glyph(uint16_t(ch << 8 | (line[column + 1] & 0xFF))), 2, attr};
    // A lead byte without its trail is a blank, except on PC/AT, where it goes on as a code page
    // 437 character.
    if (host.profile != HostProfile::Pcat) return {" ", 1, attr};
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
  // A double-byte word holds the JIS row less 0x20 in the low byte and the JIS column in the high
  // one: 0x2204 is JIS 0x2422, and its right half is 0x2284.
  uint8_t jis_row = uint8_t(low + 0x20);
  if (jis_row >= 0x29 && jis_row <= 0x2B) {
    const char* box = jis_row == 0x2B ? box_glyph(pc98_box_code(high)) : nullptr;
    return {box != nullptr ? box : " ", 1, attr};
  }
  // The next cell must hold the matching right half; a pair half overwritten shows as a blank.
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
    // A terminal narrower than the screen can cut a two-cell glyph at its last column; a blank
    // takes its place so the line does not wrap.
    if (column + glyph.cells > limit) glyph = {" ", 1, glyph.attr};
    out += glyph.text;
    column += glyph.cells;
    // The terminal's idea of a glyph's width may differ; place the next one.
    if (static_cast<unsigned char>(glyph.text[0]) >= 0x80 && column < limit) out += move_to(row, column);
  }
  out += "\033[0m";
  // The attribute is reset before this, so the cleared rest of the line gets default colours. At
  // full width it is left out, as it could erase the last character.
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
  // render_row never returns an empty string, so empty means the row was not drawn since the list
  // was last reset.
  bool changed = host.shown[size_t(row)].empty();
  auto same = [&](auto& now, auto& before) {
    if (std::equal(now.begin() + long(first), now.begin() + long(first + count), before.begin() + long(first)))
      return true;
    std::copy(now.begin() + long(first), now.begin() + long(first + count), before.begin() + long(first));
    return false;
  };
  if (host.profile == HostProfile::Pc98) {
    // Both calls must run, since same also copies the new contents; a short circuit would leave
    // the remembered attributes out of date.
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
    // Cleared before the size is read, so a resize arriving in between is handled by the next
    // draw.
    resize_requested = 0;
    query_terminal_size();
    host.shown.assign(size_t(host.term_rows), std::string());
    out += "\033[0m\033[2J";
  }
  for (int row = 0; host.dirty && row < host.rows && row < host.term_rows; ++row) {
    if (!row_changed(row)) continue;
    std::string line = render_row(row);
    // Cells can change without a visible effect, for example right of a narrow terminal's edge.
    if (line == host.shown[size_t(row)]) continue;
    out += move_to(row, 0) + line;
    host.shown[size_t(row)] = std::move(line);
  }
  host.dirty = false;
  if (out.empty() && host.cursor_column == host.shown_cursor_column && host.cursor_row == host.shown_cursor_row)
    return;
  // The cursor column can lie past the last cell; it is then shown on the last one.
  int column = host.cursor_column < host.columns ? host.cursor_column : host.columns - 1;
  out = "\033[?25l" + out + move_to(host.cursor_row, column) + "\033[?25h";
  host.shown_cursor_column = host.cursor_column;
  host.shown_cursor_row = host.cursor_row;
  write_all(out.data(), out.size());
}

}  // namespace host_internal

using namespace host_internal;

void host_open(HostProfile profile) {
  if (host.state == ScreenState::Taken) host_restore_terminal();
  // Queued keys and the test mouse may be set up before the run starts, so they are carried over
  // the reset.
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

uint16_t host_read_memory16(uint16_t segment, uint16_t offset) {
  uint32_t address = uint32_t(segment) * 16 + offset;
  if (address == 0xFFFFEu && host.profile != HostProfile::Pc98) return 0x00FC;  // PC/AT model byte
  if (address == 0x0044A) return uint16_t(host.columns);
  // The low byte is the last row's number: 25 rows give 0x1018.
  if (address == 0x00484) return uint16_t(0x1000 | uint16_t(host.rows - 1));
  return 0;
}

uint16_t host_dbcs_table_first_word() { return host.profile == HostProfile::Pcat ? 0 : 0x9F81; }

// Bit 3 clear makes qCheckMachine report MACHINE_PC98, not MACHINE_PC98_HIRESO.
uint8_t host_read_port(uint16_t port) { return port == 0x501 ? 0x00 : 0xFF; }

uint8_t host_video_mode() { return host.video_mode; }

void host_set_video_mode(uint8_t mode) {
  take_terminal();
  host.video_mode = mode & 0x7F;
  // 0x83 stores mode 3 and keeps the cells, while 0x03 blanks them first.
  if ((mode & 0x80) == 0) clear_screen();
  host.dirty = true;
  draw();
}

int host_columns() { return host.columns; }

int host_rows() { return host.rows; }

void host_set_cursor(uint8_t column, uint8_t row) {
  take_terminal();
  host.cursor_column = column;
  // Only the row is clamped here; draw clamps the column. The move shows at the next draw.
  host.cursor_row = row < host.rows ? row : host.rows - 1;
}

void host_get_cursor(uint8_t* column, uint8_t* row) {
  *column = uint8_t(host.cursor_column);
  *row = uint8_t(host.cursor_row);
}

void host_refresh() {
  take_terminal();
  // Callers write the buffers directly through pointers, so the host cannot know what changed;
  // draw finds out row by row.
  host.dirty = true;
  draw();
}

// The pointer goes stale when host_open or reset_terminal_state builds the planes anew. Plane 5
// wraps to 1.
uint8_t* host_graphics_plane(int plane) { return &host.planes[size_t(plane & 3) * HOST_PLANE_SIZE]; }

void host_port_write16(uint16_t port, uint16_t value) {
  // Index in the low byte, value in the high byte: 0x0F02 sets sequencer register 2 to 0x0F, all
  // four planes in host_vga_write.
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
    // Stops at the plane's end: offset 65530 with count 10 writes 6 bytes.
    for (uint32_t i = 0; i < count && offset + i < HOST_PLANE_SIZE; ++i) {
      uint8_t byte = source[i];
      // With set/reset enabled for a plane, its colour bit replaces the source: enable 0x0F and
      // colour 4 fill plane 2 with 0xFF and the others with 0x00.
      if (set_reset_enable & (1 << plane)) byte = (colour & (1 << plane)) ? 0xFF : 0x00;
      target[offset + i] = byte;
    }
  }
}

bool host_is_interactive() { return host.source == Source::Terminal; }

void host_restore_terminal() {
  if (host.state == ScreenState::Taken) {
    set_console_sink(nullptr);
    // The terminal leaves the alternate screen before held errors are let go, so they land on the
    // normal screen.
    emergency_restore();
    hold_console_errors(false);
  }
  host.state = ScreenState::Released;
}

void reset_terminal_state() {
  if (host.state == ScreenState::Taken) host_restore_terminal();
  force_queue = true;
  // Unlike host_open, this drops the queued keys and the test mouse too.
  host = Host{};
  clear_screen();
  host.planes.assign(4 * HOST_PLANE_SIZE, 0);
  signal_requested = 0;
}
