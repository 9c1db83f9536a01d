// Timing adjustment: snapping starts and lengths to the grid of the shortest
// note value (with the mixed straight and triplet grids), zero-length partner
// notes and staccato; and merging of pitch-bend chains into slides.
// The conversion driver (main/midimain) runs both on the notes of every track.
#pragma once
#include <cstdint>

#include "song/notes.h"

int adjust_time_and_length(int32_t index, Note* note);
int merge_slur();
