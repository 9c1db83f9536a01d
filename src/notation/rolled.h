// Rolled chords: notes of one track struck a few ticks apart and released
// together are moved to the earliest start, so that the snapping reads them as
// one chord instead of grace notes and short values.
// The conversion driver runs merge_rolled_chords on a track's played ticks,
// before the timing adjustment, when the rolled-chords remedy is on.
#pragma once
#include <cstdint>

#include "song/notes.h"

// Returns the number of rolls merged.
int32_t merge_rolled_chords(Track* track);
