// The A2-to-A4 reduction: halves a band in both directions in place, each
// output dot the OR of a 2 x 2 block.
// The band output applies it to every slice for the A2-to-A4 printer choices.
#pragma once
#include <array>
#include <cstdint>

#include "image/image.h"

// Entry b: four bits, from the most significant, each the OR of one pair of
// bits of b (7 and 6, 5 and 4, 3 and 2, 1 and 0).
extern const std::array<uint8_t, 256> BitDown;

int16_t bitdown_ih(ImageHandle* band);
