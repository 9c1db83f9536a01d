// The main window's status: the memory table, the song summary with the
// signature list, and the track table.
#pragma once
#include <cstdint>

void MIDI_disp_alloc(int16_t only_memory);
void MIDI_disp_system();
void MIDI_disp_track(int16_t track);
