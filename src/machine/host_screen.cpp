// The contents of the emulated screens: the cell buffer with DOS text
// output at the cursor, and the PC-98 text VRAM filled by its console from
// escape sequences, Shift-JIS pairs and single bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "machine/host.h"
#include "machine/qcommon.h"
#include "util/sjis.h"

namespace host_internal {

// Sizes the arrays of both profiles, because the writers index them without a check. The console's
// attribute, escape state and pending lead byte are left as they were.
void clear_screen() {
  size_t size = size_t(host.columns) * size_t(host.rows);
  host.cells.assign(size, BLANK_CELL);
  host.pc98_chars.assign(size, PC98_BLANK_CHAR);
  host.pc98_attrs.assign(size, PC98_DEFAULT_ATTR);
  host.cursor_column = host.cursor_row = 0;
}

// Removing one row and appending a blank one keeps the array length, so row * columns + column
// stays a valid index. The cursor is left to line_feed.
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
  // With 80 columns, a one-cell character at column 79 still fits (79 + 1 = 80), but a two-cell
  // one goes to the next row.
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
  // The JIS cell goes in the high byte and the row less 20h in the low byte: the pair 88h 9Fh is
  // JIS 3021h, stored as 2110h with 2190h as its second half.
  uint16_t word = uint16_t((jis & 0xFF) << 8 | ((jis >> 8) - 0x20));
  uint8_t jis_row = uint8_t(jis >> 8);
  // These rows take a single screen cell: 86h 52h is JIS 2B33h and is stored as the one word
  // 330Bh.
  if (jis_row >= 0x29 && jis_row <= 0x2B) {
    put_pc98_word(word);
    return;
  }
  // Wrapping for both halves at once keeps a pair from being split between two rows.
  wrap_if_needed(2);
  put_pc98_word(word);
  put_pc98_word(uint16_t(word | 0x80));
}

// Red, green and blue are bits 0, 1 and 2 in ANSI order and bits 6, 7 and 5 in the attribute: 3
// gives C0h, 4 gives 20h.
int pc98_colour_bits(int ansi) {
  return ((ansi & 1) << 6) | ((ansi & 2) << 6) | ((ansi & 4) << 3);
}

// An omitted number becomes -1, so "5;;3" gives 5, -1, 3. The push after the loop means even an
// empty string yields one element, which lets pc98_csi read n[0].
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
  // The mask 1Bh drops the old colour and the reverse bit 04h; codes 40 to 47 then set that bit
  // again. From E1h, code 41 gives 40h | 01h | 04h = 45h. An omitted number resets the attribute
  // just as 0 does.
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
  // Omitted and zero parameters both count as 1, so ESC[H goes to the top left and ESC[A moves one
  // row.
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
  // This test comes before the pending lead is looked at, so a colour sequence between the two
  // bytes of a pair leaves the lead waiting for its trail.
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
    // A lead without a valid trail is shown as a single byte, and c is then handled afresh.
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

}  // namespace host_internal

using namespace host_internal;

// The pointer goes straight into the vector, so fetch it again after clear_screen, which may
// reallocate when the screen grows.
uint16_t* host_text_buffer() { return host.cells.data(); }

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
  // Drawing once after the whole run, not per byte, keeps half-finished sequences off the screen.
  draw();
}

// The string stays the caller's and must outlive the capture; passing nullptr ends it.
void host_capture_console(std::string* capture) { host.console_capture = capture; }
