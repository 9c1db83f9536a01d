#include "ui/errorbox.h"

#include <cstdint>
#include <cstring>

#include "machine/qcommon.h"
#include "ui/event.h"
#include "ui/twindow.h"
#include "util/console.h"

void show_error_box(const char* japanese, const char* english) {
  const char* text = qcommon.machine_code == MACHINE_PCAT ? english : japanese;
  if (!host_is_interactive()) {
    console_error(text);
    console_error("\n");
  }
  TextWindow* window = OpenTW(255, 255, uint8_t(std::strlen(text) + 2), 3);
  if (window == nullptr) return;
  PutTW(window, 1, 1, 0x0F, text);
  qgetch(1);
  CloseTW(window);
}
