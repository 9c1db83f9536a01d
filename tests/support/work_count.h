// Test support: the work a call does, as counted by the program's walks (see
// util/workcount.h), for tests that hold a fast path to a bound in the size
// of their input.
#pragma once
#include <cstdint>
#include <functional>

#include "util/workcount.h"

// The records the counted walks passed while `work` ran.
inline uint64_t steps_of(const std::function<void()>& work) {
  const uint64_t before = work_count.steps;
  work();
  return work_count.steps - before;
}

// The moves of the image band while `work` ran.
inline uint64_t band_moves_of(const std::function<void()>& work) {
  const uint64_t before = work_count.band_moves;
  work();
  return work_count.band_moves - before;
}
