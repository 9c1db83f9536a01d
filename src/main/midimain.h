// The conversion driver: reads the MIDI and option files, numbers the staves
// and runs the four steps over the note work files and the measure index.
#pragma once
#include <cstdint>

void MIDI_main();
int32_t MIDI_step1();
void MIDI_step2();
void MIDI_step3();
void MIDI_step4();
