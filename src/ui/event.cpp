// Stand-in until this module is built: keys only, no mouse.
#include "ui/event.h"

#include "machine/qcommon.h"

Event* get_event() {
  static Event event;
  event = Event{};
  int key = host_read_key();
  event.code = uint16_t(key);
  return &event;
}
