// The elapsed-time clock of the run, in milliseconds on a monotonic clock: the
// frame starts it with the run and reads it for the closing time message.
// RefreshLimit keeps a display that a loop would refresh at every step to one
// refresh per interval.
#pragma once
#include <cstdint>

// restart 0 makes now the start time; either way returns the milliseconds
// elapsed since the start time.
int32_t time_count(int16_t restart);

// When a display was last refreshed; a default-made limit has never been.
struct RefreshLimit {
  bool refreshed = false;
  int64_t at_ms = 0;
};

// Interval of the progress and memory displays.
constexpr int32_t DISPLAY_REFRESH_MS = 50;

// True, and now the time of the last refresh, when the display was never
// refreshed or at least interval_ms have passed since it was.
bool refresh_due(RefreshLimit* limit, int32_t interval_ms);
