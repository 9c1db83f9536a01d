// Input of the host: bytes from the terminal, standard input or the test
// queue, decoded into the key bytes of the profile and xterm mouse reports,
// and the mouse driver answering from those reports.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "machine/host.h"
#include "machine/qcommon.h"
#include "util/sjis.h"

namespace host_internal {

// Counts stay pending until host_mouse_button collects them and sets them to zero.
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
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  // A timeout or an interrupted wait is not the end of input; the source stays open.
  if (poll(&fd, 1, milliseconds) <= 0) return false;
  char buffer[256];
  ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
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

// With a positive machine_code an arrow becomes two key bytes, zero first, so a reader must take
// both.
void push_arrow(uint8_t QCommon::*code) {
  if (qcommon.machine_code > 0) push_key(0);
  push_key(qcommon.*code);
}

// Dots per text column, 640 / 80 = 8 for example; the fallback of 8 avoids dividing by zero or
// returning a zero width.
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

// Takes an SGR report such as "<0;10;5": cells count from 1, so with cells 8 dots wide column 10
// gives x = 72.
void mouse_report(const std::string& params, bool release) {
  std::vector<int> n = csi_numbers(params.substr(1));
  if (n.size() < 3 || n[0] < 0 || n[1] < 1 || n[2] < 1) return;
  Mouse& m = host.mouse;
  int16_t x = int16_t((n[1] - 1) * cell_width_dots());
  int16_t y = int16_t((n[2] - 1) * cell_height_dots());
  // Movement adds up over reports until host_mouse_motion takes it.
  m.motion_x = int16_t(m.motion_x + (x - m.x));
  m.motion_y = int16_t(m.motion_y + (y - m.y));
  m.x = x;
  m.y = y;
  int code = n[0];
  // The position is already updated here, so a drag moves the pointer without counting as a click.
  if (code & (32 | 64)) return;  // motion or wheel
  // The low two bits name the button: 0 is left, 2 is right and becomes index 1; the middle button
  // is ignored.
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

// Sequences not recognised here produce no key, but the caller still consumes them whole.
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
  // Terminals in application cursor mode send arrows as ESC O A instead of ESC [ A.
  if (raw[1] == 'O') {
    if (raw.size() < 3) return 0;
    csi_input("", raw[2]);
    return 3;
  }
  // Only the ESC is consumed; the byte after it is decoded as a key of its own.
  if (raw[1] != '[') {
    push_key(27);
    return 1;
  }
  for (size_t i = 2; i < raw.size() && i < 40; ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    // A byte in this range ends the sequence; what lies between the bracket and it is the
    // parameter text.
    if (c >= 0x40 && c <= 0x7E) {
      csi_input(raw.substr(2, i - 2), char(c));
      return i + 1;
    }
  }
  // The limit keeps a sequence that never ends from holding up input: ESC becomes a key and the
  // rest is read as ordinary characters.
  if (raw.size() >= 40) {
    push_key(27);
    return 1;
  }
  return 0;
}

// A byte that cannot start a multibyte character gives 1, which makes utf8_input drop it.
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
  // A result over two bytes long or containing a question mark yields no key, though the character
  // is still consumed.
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
        // More bytes were appended to raw, so the same sequence is decoded again from its start.
        if (read_input(ESCAPE_WAIT_MS)) continue;
        if (c == 0x1B) push_key(27);
        // Giving up consumes one byte only; the remaining bytes go through the loop again.
        used = 1;
      }
      host.last_was_cr = false;
    } else {
      used = 1;
      // CR LF counts as one Enter. The flag lives in host, so the pair is recognised even when
      // split between two reads.
      if (c == '\n' && host.last_was_cr) {
        host.last_was_cr = false;
      } else {
        host.last_was_cr = c == '\r';
        // Enter is 13 whether it came as CR or LF, and DEL becomes backspace, 8.
        push_key(c == '\n' || c == '\r' ? 13 : c == 0x7F ? 8 : c);
      }
    }
    host.raw.erase(0, used);
  }
}

// Never waits for a first byte, so polling callers can use it freely; the screen is drawn before
// input is taken.
void pump_input() {
  check_signal();
  draw();
  if (read_input(0)) decode_input();
}

// Both ends must be terminals: with output redirected, even a keyboard is read as plain standard
// input.
Source choose_source() {
  if (force_queue) return Source::Queue;
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? Source::Terminal : Source::Stdin;
}

}  // namespace host_internal

using namespace host_internal;

void host_mouse_state(int16_t* x, int16_t* y, uint16_t* buttons) {
  pump_input();
  *x = host.mouse.x;
  *y = host.mouse.y;
  *buttons = host.mouse.buttons;
}

// Adds nothing to the motion counters; the next report measures its movement from this new
// position.
void host_mouse_move_to(int16_t x, int16_t y) {
  host.mouse.x = x;
  host.mouse.y = y;
}

// Gives the clicks since the last call for this button and direction, with the position of the
// latest one, then restarts the count.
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

// Answers in the registers it was asked through. Functions 5 and 6 report presses and releases;
// with nec set they mean the first button and 7 and 8 the second, otherwise bx selects the button.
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
      // The button must be read before the next call, which overwrites bx with the click count.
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

// Returns at once if a key is ready or the source is the test queue, which has nothing to wait
// for.
void host_wait_for_input(int milliseconds) {
  pump_input();
  if (!host.keys.empty() || host.source == Source::Queue) return;
  if (read_input(milliseconds)) decode_input();
  // A signal can cut the wait short, so it is acted on here rather than at the next call.
  check_signal();
}

// Bytes still undecoded or keys not yet taken keep the input open after its source has ended.
bool host_input_ended() {
  return host.source_ended && host.raw.empty() && host.keys.empty() &&
         (host.source != Source::Queue || host.queue.empty());
}

bool host_read_past_end() { return host.read_past_end; }

// Discards every waiting key while looking for ESC, so keys typed ahead are lost.
void host_check_stop() {
  pump_input();
  while (!host.keys.empty()) {
    uint8_t key = host.keys.front();
    host.keys.pop_front();
    if (key == 27) end_by_user(SIGINT);
  }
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
    // Tested only after the key queue is found empty, so the last keys are delivered before the
    // end is reported.
    if (host_input_ended()) {
      host.read_past_end = true;
      // Each further read gives ESC again instead of blocking; read_past_end tells it from a typed
      // one.
      return 27;
    }
    // Waits without a time limit; if a signal interrupts it, the loop returns to pump_input, which
    // checks for it.
    if (read_input(-1)) decode_input();
  }
}

// Each call adds one entry, delivered as one read, and reopens input that had already ended.
void host_feed_input(std::string_view bytes) {
  host.queue.emplace_back(bytes);
  host.source_ended = false;
  host.read_past_end = false;
}

void host_enable_test_mouse() {
  host.test_mouse = true;
  // The mouse becomes present here only if the queue is already the source; otherwise just the
  // request is recorded.
  if (host.source == Source::Queue) host.mouse.present = true;
}
