#include "util/timecount.h"

#include <chrono>

namespace {
std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();
}

int32_t time_count(int16_t restart) {
  auto now = std::chrono::steady_clock::now();
  if (restart == 0) start_time = now;
  return int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_time).count());
}
