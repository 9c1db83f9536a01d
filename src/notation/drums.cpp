// Stand-in until this module is built.
#include "notation/drums.h"

const DrumInfo DrumsInfo[120] = {};
int16_t MIDI_CheckDrumsType(int16_t) { return 0; }
int32_t divide_track(Track*) { return 0; }
int convert_drums_note_length(Note*) { return 0; }
int check_drums_note_type(Track*, int32_t) { return 0; }
