/*
 * Rewrites a row number in place when a nonzero mask shares no bit with it: mask 7 prints 8, 16.
 */
#include "machine/countdown.h"

#include <cstdio>

#include "machine/qcommon.h"
#include "util/console.h"

void set_count_down_unit(int16_t mask) { qcommon.count_down_unit = mask; }

void qCountDown(int16_t n) {
  int16_t mask = qcommon.count_down_unit;
  if (mask == 0 || (n & mask) != 0) return;
  char text[32];
  std::snprintf(text, sizeof text, "(%5.5d)\b\b\b\b\b\b\b", n);
  console_write(text);
}
