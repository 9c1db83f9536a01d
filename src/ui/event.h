// The single source of user input: get_event waits for a key or a mouse action
// and returns it in one Event record. The text windows (menus, line input)
// call it, and so does the ESC check qgetch that every checkpoint of the run
// makes.
#pragma once
#include <cstdint>

struct Event {
  uint16_t code;
  int16_t type;  // 0 key or movement, 1 left click, 2 right click
  int16_t x, y;
  int16_t dx, dy;
};

Event* get_event();
// The ESC check: reads an event when one is waiting (or, with a non-zero
// wait, blocks for one); ESC ends the run with "User termination\n" and exit
// status 130. A wait that finds the input ended is an error end (status 1).
void qgetch(int16_t wait);
