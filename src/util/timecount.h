// The elapsed-time clock of the run, in milliseconds on a monotonic clock: the
// frame starts it with the run and reads it for the closing time message.
#pragma once
#include <cstdint>

// restart 0 makes now the start time; either way returns the milliseconds
// elapsed since the start time.
int32_t time_count(int16_t restart);
