// Stand-in until this module is built.
#include "notation/chord.h"

int merge_chord(int32_t) { return 0; }
int8_t tail_direction(Track*, int32_t) { return 0; }
void check_tail_len(Track*, int32_t, int8_t) {}
int MIDI_ShiftNote(int32_t) { return 0; }
int MIDI_ShiftSign(int32_t) { return 0; }
