// Stand-in until this module is built.
#include "notation/values.h"

int divide_note(int32_t, Track*) { return 0; }
int divide_note1(Track*, int32_t) { return 0; }
int32_t MIDI_GetDivideLength(Note*) { return 0; }
int16_t MIDI_IsTriplet(Note*) { return 0; }
void reset_values_state() {}
