// Conversions between ticks and bar positions (measure, beat, 96th notes)
// under the piece's time signatures, the measure list built from the end of
// the music, and a backward block copy for moving table entries up in place.
#pragma once
#include <cstdint>

#include "song/store.h"

void time2measure(int32_t time, MeasureIndex* measure, uint8_t* beat, uint8_t* tick96);
void measure2time(int32_t* time, MeasureIndex measure, uint8_t beat, uint8_t tick96);
// Tick of the first beat of measure m (measure2time with beat 0, tick 0).
int32_t measure_start(MeasureIndex m);
void set_measure(int32_t end);
// Ticks of the beat a bar of numerator/denominator is divided in, given the
// ticks of its note value: that value, except that half and whole notes are
// counted in quarters (2/2 divides as 4/4 does, with the same beat rules),
// compound eighths in dotted quarters and 2/8 in quarters.
int32_t signature_beat_ticks(int32_t numerator, int32_t denominator, int32_t value_ticks);
void MIDI_rmemcpy(void* destination, const void* source, int16_t size, int16_t count);
