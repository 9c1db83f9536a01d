// Stand-in until this module is built: windows are kept on the stack but
// nothing is drawn.
#include "ui/twindow.h"

#include <cstdarg>
#include <cstdio>

#include "machine/qcommon.h"
#include "util/qalloc.h"

TextWindow* qTW[TW_STACK_SIZE];
int16_t qTWCount = 0;
TextWindow* twptr = nullptr;
TextWindow* twptr2 = nullptr;
TextWindow* twptr3 = nullptr;
char tw_buf[TW_BUF_SIZE];

TextWindow* OpenTW(uint8_t x, uint8_t y, uint8_t width, uint8_t height) {
  if (qTWCount >= TW_STACK_SIZE) return nullptr;
  TextWindow* window = qalloc_record<TextWindow>();
  if (window == nullptr) return nullptr;
  window->x = x == 255 ? uint8_t((qcommon.text_columns - width) / 2) : x;
  window->y = y == 255 ? uint8_t((qcommon.text_rows - height) / 2) : y;
  window->width = width;
  window->height = height;
  qTW[qTWCount++] = window;
  return window;
}

void CloseTW(TextWindow* window) {
  if (qTWCount > 0 && qTW[qTWCount - 1] == window) qTW[--qTWCount] = nullptr;
  qfree(window);
}

void PutTW(TextWindow*, uint8_t, uint8_t, uint8_t, const char*) {}
void PutText(uint8_t, const char*) {}
int16_t InputTW(TextWindow*, uint8_t, uint8_t, char* buffer, int16_t) {
  buffer[0] = '\0';
  return 0;
}
int16_t SelectTW(const char*, const char* const*, int16_t, int16_t, int16_t, int16_t) { return -1; }

void PutTWf(TextWindow* window, uint8_t column, uint8_t row, uint8_t attribute, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(tw_buf, sizeof tw_buf, format, args);
  va_end(args);
  PutTW(window, column, row, attribute, tw_buf);
}
