// Stand-in until this module is built.
#include "notation/beams.h"

int merge_tail(int32_t) { return 0; }
int16_t MIDI_GetXDuration(const Note*, const Note*) { return 0; }
int16_t MIDI_CheckDrumsType2(uint8_t) { return 0; }
