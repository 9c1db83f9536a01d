// Work counts for tests: the walks whose length a large input decides (over
// notes, tracks, measures, signatures and sounding notes) add the records they
// pass, and the image band counts its moves, so that a test can hold a fast
// path to a bound in the input's size instead of timing it. The counts only
// grow; the program itself never reads them.
#pragma once
#include <cstdint>

struct WorkCount {
  uint64_t steps = 0;       // records passed by the counted walks
  uint64_t band_moves = 0;  // times the band was written back and another read
};

inline WorkCount work_count;
