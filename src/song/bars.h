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
void MIDI_rmemcpy(void* destination, const void* source, int16_t size, int16_t count);
