// The Standard MIDI File reader: the header, then one track chunk per call,
// into tracks, notes (paired note-on/off, pitch-bend continuations), tempo and
// the time and key signatures of the Song. A chunk is read whole into the
// reader's buffer (ChunkBuffer) and parsed through a bounded ChunkCursor.
#pragma once
#include <cstdint>

#include "song/store.h"

// The read buffer: a chunk's 8-byte header and as much of its body as the file
// holds. It grows for chunks larger than its first 65,520 bytes.
struct ChunkBuffer {
  uint8_t* data;
  uint32_t capacity;
  uint32_t size;
};

// A read position in a chunk; reads never go past `end`.
struct ChunkCursor {
  const uint8_t* next;
  const uint8_t* end;
};

int16_t read_midifile(int16_t track_number);
int16_t MIDI_ReadNextBlock(ChunkBuffer* buffer);
void CheckHeaderBlock(const ChunkBuffer* buffer);
int32_t CheckTrackBlock(const ChunkBuffer* buffer, Track* track);
// An n-byte big-endian unsigned integer (n up to 4); bytes past the end of the
// chunk are not read.
uint32_t ReadInt68(ChunkCursor* cursor, int16_t n);
// A variable-length quantity (7 bits a byte, bit 7 on all but the last).
uint32_t ReadIntMidi(ChunkCursor* cursor);
// A track whose name was longer than its first name field gets the whole
// name on its two name lines, broken at a blank where one fits; the second
// line replaces what Name2 held. Nothing changes when Name1 no longer holds
// the long name.
void set_long_name_on_two_lines(Track* track);
// Forgets the reader's file position and buffer (tests, new run).
void reset_midifile_state();
// Semitones the track's notes are written above their sound: the octave mark
// (8 and 15 up, -8 and -15 down) and an octave for guitar or bass.
int octave_transposition(const Track* track);
