// Stand-in until this module is built.
#include "score/layout.h"

int16_t score_main(int32_t) { return 0; }
int16_t set_dan(int32_t, int32_t, int16_t) { return 0; }
void MIDI_StretchWidth(int16_t, int32_t) {}
void MIDI_StretchHeight(int16_t) {}
int16_t MIDI_PrintTitle() { return 0; }
void reset_layout_state() {}
