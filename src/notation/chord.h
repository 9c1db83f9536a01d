// Chords, stems and note shifts: stem directions, one stem per chord across
// its members, heads of seconds on the other side of the stem, and colliding
// accidentals moved left.
// The conversion driver runs merge_chord for every measure; page layout and
// note drawing read the stem directions.
#pragma once
#include <cstdint>

#include "song/notes.h"

int merge_chord(int32_t measure);
int8_t tail_direction(Track* track, int32_t index);
// The same for a note at hand (no walk to its index).
int8_t tail_direction_of(Track* track, Note* note);
void check_tail_len(Track* track, int32_t index, int8_t direction);
int MIDI_ShiftNote(int32_t measure);
int MIDI_ShiftSign(int32_t measure);
