// Stand-in until this module is built.
#include "score/drawnote.h"

int16_t draw_note(int16_t, int16_t, Track*, int32_t) { return 0; }
int16_t draw_tail(int16_t, int16_t, Note*) { return 0; }
void MIDI_DrawTriplet(Note*) {}
void draw_note_tab(Track*, Note*, int16_t, int16_t) {}
