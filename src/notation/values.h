// Printable note values: the divider that splits notes into tied printable
// values respecting the beat, triplet recognition and beat slots.
// The conversion driver divides every loaded measure with divide_note.
#pragma once
#include <cstdint>

#include "song/notes.h"

int divide_note(int32_t measure, Track* track);
int divide_note1(Track* track, int32_t measure);
int32_t MIDI_GetDivideLength(Note* note);
int16_t MIDI_IsTriplet(Note* note);
// Forgets the triplet lengths computed on first use (tests, new division).
void reset_values_state();
