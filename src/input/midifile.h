// The Standard MIDI File reader: the header, then one track chunk per call,
// into tracks, notes (paired note-on/off, pitch-bend continuations), tempo and
// the time and key signatures of the Song.
#pragma once
#include <cstdint>

int16_t read_midifile(int16_t track_number);
// Forgets the reader's file position and buffer (tests, new run).
void reset_midifile_state();
