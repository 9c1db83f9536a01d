// Beams: groups per beat, the beam line with its slope, stems on the beam,
// rests between beamed notes, second- and third-level beams and hooks.
// The conversion driver runs merge_tail for every measure; note drawing takes
// the distance between two stems from MIDI_GetXDuration.
#pragma once
#include <cstdint>

#include "song/notes.h"

int merge_tail(int32_t measure);
int16_t MIDI_GetXDuration(const Note* first, const Note* second);
int16_t MIDI_CheckDrumsType2(uint8_t head);
