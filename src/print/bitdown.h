// The A2-to-A4 reduction: halves a band in both directions in place, each
// output dot the OR of a 2 x 2 block.
#pragma once
#include <cstdint>

#include "image/image.h"

extern const uint8_t BitDown[256];

int16_t bitdown_ih(ImageHandle* band);
