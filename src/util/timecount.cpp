/*
 * Both clocks here read steady_clock, so setting the system time does not disturb them.
 */
#include "util/timecount.h"

#include <chrono>

namespace {
// Set during program start, so a reading before any restart counts from there.
std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();

int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

int32_t time_count(int16_t restart) {
  auto now = std::chrono::steady_clock::now();
  if (restart == 0) start_time = now;
  return int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_time).count());
}

bool refresh_due(RefreshLimit* limit, int32_t interval_ms) {
  const int64_t now = monotonic_ms();
  // With an interval of 50, a refresh at 1000 refuses 1049 and admits 1050.
  if (limit->refreshed && now - limit->at_ms < interval_ms) return false;
  limit->refreshed = true;
  limit->at_ms = now;
  return true;
}
