#include "ui/event.h"

#include "machine/qcommon.h"
#include "machine/terminal.h"
#include "run/exit.h"

namespace {

Event event;

constexpr int IDLE_WAIT_MS = 20;
constexpr int REST_POLLS = 100;

// The key bytes of one event: a 0 prefix gives the byte after it, a byte with
// bit 7 set goes into the high half with the next byte below it.
void read_key_event() {
  int first = host_read_key();
  if (first == 0 || (first & 0x80) != 0) {
    int second = host_read_key();
    event.code = uint16_t(first == 0 ? second : (first << 8 | second));
  } else {
    event.code = uint16_t(first);
  }
}

// A press of the button (function 5 or 105h) and its release (6 or 106h).
bool read_click(int16_t press, int16_t release, int16_t type) {
  MouseRegisters* r = qcommon.mouse_int(press, 0, 0);
  if (r->bx == 0) return false;
  event.type = type;
  event.x = int16_t(r->cx);
  event.y = int16_t(r->dx);
  for (;;) {
    r = qcommon.mouse_int(release, 0, 0);
    if (r->bx > 0) break;
    if (host_input_ended()) return true;
    host_wait_for_input(IDLE_WAIT_MS);
  }
  event.dx = int16_t(int16_t(r->cx) - event.x);
  event.dy = int16_t(int16_t(r->dx) - event.y);
  return true;
}

bool mouse_moving() {
  MouseRegisters* r = qcommon.mouse_int(11, 0, 0);
  return r->cx != 0 || r->dx != 0;
}

}  // namespace

Event* get_event() {
  bool mouse = qcommon.mouse_state == 1;
  if (mouse) {
    MouseRegisters* r = qcommon.mouse_int(3, 0, 0);
    event.x = int16_t(r->cx);
    event.y = int16_t(r->dx);
    qcommon.mouse_int(11, 0, 0);
  }
  event.code = 0;
  event.type = 0;
  for (;;) {
    if (!mouse || host_key_waiting()) {
      read_key_event();
      return &event;
    }
    if (read_click(5, 6, 1)) return &event;
    if (read_click(0x105, 0x106, 2)) return &event;
    if (mouse_moving()) continue;
    MouseRegisters* r = qcommon.mouse_int(3, 0, 0);
    if (int16_t(r->cx) == event.x && int16_t(r->dx) == event.y) {
      // Nothing more can come: the read gives ESC.
      if (host_input_ended()) {
        read_key_event();
        return &event;
      }
      host_wait_for_input(IDLE_WAIT_MS);
      continue;
    }
    event.type = 0;
    event.dx = int16_t(int16_t(r->cx) - event.x);
    event.dy = int16_t(int16_t(r->dx) - event.y);
    bool rested = true;
    for (int i = 0; i < REST_POLLS && rested; ++i) rested = !mouse_moving();
    if (rested) return &event;
  }
}

void qgetch(int16_t wait) {
  if (wait == 0 && !host_key_waiting()) return;
  Event* event = get_event();
  if (event->code != 27) return;
  // Without a key left to read no one can answer what waits (an error box
  // of an unattended run): an error end, not the user's ESC.
  if (host_read_past_end()) qexit("korvane: the input ended while a message waited for a key\n");
  qexit_status("User termination\n", EXIT_INTERRUPT);
}
