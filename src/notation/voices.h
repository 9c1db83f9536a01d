// Second voices: a note still sounding at the next onset of its track, or
// outlasting the notes struck with it, moves to a second voice on the same
// staff instead of being cut there. The held notes form a new track below
// (stems down, TRACK_SECOND_VOICE), the track keeps the moving notes above
// (stems up). A staff keeps at most two voices.
// The conversion driver runs split_second_voice on every prepared track when
// the second-voices remedy is on; insert_rest reads TRACK_SECOND_VOICE.
#pragma once
#include <cstdint>

#include "song/notes.h"

// True for a pitched, non-tablature track alone on its staff.
bool can_have_second_voice(const Track* track);
// Moves the held notes to a new track appended to the track list, whose
// NoteOffset is the free place after the track's remaining notes. Returns
// the number of notes moved; 0 when there were none and no track was made.
int32_t split_second_voice(Track* track);
