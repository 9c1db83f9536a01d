// Stand-in until this module is built.
#include "main/display.h"

void MIDI_disp_alloc(int16_t) {}
void MIDI_disp_system() {}
void MIDI_disp_track(int16_t) {}
