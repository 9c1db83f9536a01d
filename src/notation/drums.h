// Drums: the drum table of staff positions, heads and voices, the split of a
// drum track into two voices and the tablature copy of a track, drum note
// lengths and drum heads.
// Called by the conversion driver while it prepares the tracks, and by the
// written notation of each note for drum heads.
#pragma once
#include <cstdint>

#include "song/notes.h"

struct DrumInfo {
  int8_t position;
  NoteHead head_type;
  uint16_t voice;
};
extern const DrumInfo DrumsInfo[120];

int16_t MIDI_CheckDrumsType(int16_t key);
int32_t divide_track(Track* track);
int convert_drums_note_length(Note* note);
int check_drums_note_type(Track* track, int32_t index);
// The same for a note at hand (no walk to its index).
void check_drums_note_type_of(Note* note);
