// Horizontal spacing: one column per start time shared by every printed track,
// the notes' XOffset within their measure and the measure's natural width.
// The conversion driver calls set_xoff for every measure before its layout.
#pragma once
#include <cstdint>

void set_xoff(int32_t measure);
