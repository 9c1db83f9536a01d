// Stand-in until this module is built.
#include "song/bars.h"

void time2measure(int32_t, MeasureIndex*, uint8_t*, uint8_t*) {}
void measure2time(int32_t*, MeasureIndex, uint8_t, uint8_t) {}
int32_t measure_start(MeasureIndex) { return 0; }
void set_measure(int32_t) {}
void MIDI_rmemcpy(void*, const void*, int16_t, int16_t) {}
