// The row countdown printed while large images are decoded: the frame sets its
// unit (set_count_down_unit) at start-up and the image loader calls qCountDown
// for every decoded row.
#pragma once
#include <cstdint>

void set_count_down_unit(int16_t mask);
// Prints "(%5.5d)" and seven backspaces when the mask is set and n AND mask is 0.
void qCountDown(int16_t n);
