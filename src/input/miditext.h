// The option text file beside the MIDI file: signatures by bar, title and
// credits, chord names and lyrics, per-track staff and clef settings,
// tablature and the other options.
#pragma once
#include <cstdint>

// The key names in circle-of-fifths order, ended by a null entry.
extern const char* const KeySequence[16];

int16_t read_miditext();
// Applies option text held in memory (Shift-JIS, ended by a zero byte).
void apply_miditext(char* text);
