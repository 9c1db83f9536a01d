// The Standard MIDI File reader: the header, then one track chunk per call,
// into tracks, notes (paired note-on/off, pitch-bend continuations), tempo and
// the time and key signatures of the Song. A chunk is read whole into the
// reader's buffer (ChunkBuffer) and parsed through a bounded ChunkCursor.
#pragma once
#include <cstdint>

#include "song/store.h"

// Codes of the Standard MIDI File, for the reader and the format-0 split:
// the chunk header, the status kinds (the high four bits of a status byte),
// the byte that opens a meta event and the meta-event types.
constexpr uint32_t CHUNK_HEADER_SIZE = 8;
constexpr uint8_t STATUS_BIT = 0x80;
constexpr uint8_t STATUS_KIND = 0xF0;
constexpr uint8_t STATUS_CHANNEL = 0x0F;
constexpr uint8_t NOTE_OFF = 0x80;
constexpr uint8_t NOTE_ON = 0x90;
constexpr uint8_t PROGRAM_CHANGE = 0xC0;
constexpr uint8_t CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t PITCH_BEND = 0xE0;
constexpr uint8_t SYSTEM_EXCLUSIVE = 0xF0;
constexpr uint8_t SYSTEM_EXCLUSIVE_ESCAPE = 0xF7;
constexpr uint8_t META_EVENT = 0xFF;
constexpr uint8_t META_SEQUENCE_NUMBER = 0x00;
constexpr uint8_t META_TEXT = 0x01;
constexpr uint8_t META_COPYRIGHT = 0x02;
constexpr uint8_t META_TRACK_NAME = 0x03;
constexpr uint8_t META_INSTRUMENT_NAME = 0x04;
constexpr uint8_t META_LYRIC = 0x05;
constexpr uint8_t META_MARKER = 0x06;
constexpr uint8_t META_CUE_POINT = 0x07;
constexpr uint8_t META_CHANNEL_PREFIX = 0x20;
constexpr uint8_t META_END_OF_TRACK = 0x2F;
constexpr uint8_t META_TEMPO = 0x51;
constexpr uint8_t META_SMPTE_OFFSET = 0x54;
constexpr uint8_t META_TIME_SIGNATURE = 0x58;
constexpr uint8_t META_KEY_SIGNATURE = 0x59;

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
