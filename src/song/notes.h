// Notes and rests of a track: the Note record, allocation through the free
// list, list operations that keep every relative Link pointing at the same
// note, and the note work file (fixed-size little-endian records, one track
// after another) with its measure index file.
#pragma once
#include <cstdint>
#include <cstdio>

#include "song/store.h"

struct Note {
  Note* Next;
  Note* Prev;
  int32_t Time;
  int32_t Length;
  uint8_t Channel;
  int8_t Pitch;
  uint8_t Velocity;
  int8_t Bend;
  MeasureIndex Measure;
  uint8_t Beat;
  uint8_t Tick96;
  uint8_t Slot;
  int8_t Step;
  uint8_t Head;
  uint16_t Flags;
  int8_t BeamPrev;
  int8_t BeamNext;
  uint8_t Beam;
  int8_t Tails;
  int8_t TailDir;
  int16_t Stem;
  int16_t XOffset;
  int16_t Link;
  int16_t DrawX;
  int16_t DrawY;
};

// Size of one note record in the work file (the measure field takes 2 bytes).
constexpr int32_t NOTE_RECORD_SIZE = 44;

// Serialises a note into / from its work-file record of NOTE_RECORD_SIZE bytes.
void encode_note(const Note* note, uint8_t* record);
void decode_note(const uint8_t* record, Note* note);

int init_note(Note* note);
Note* MIDI_AllocNote();
void MIDI_FreeNote(Note* note);
void MIDI_FreeAllNotes(Track* track);
Note* MIDI_GetNote(Track* track, int32_t index);
Note* MIDI_GetNextNote(Note* note, int32_t k);
int16_t MIDI_GetNoteCount();
int32_t MIDI_GetNoteLength(const Note* note, int16_t raw);
int32_t insert_note(Track* track, int32_t index, const Note* templ);
int delete_note(Track* track, int32_t index, Note* note);
void MIDI_DivideNote(Track* track, int32_t index, int16_t at);
void MIDI_ReadNote(const char* path, Track* track);
void MIDI_WriteNote(const char* path, Track* track);

// A number that changes whenever a note list gains, loses or reloads notes.
uint32_t MIDI_ListGeneration();
// The number of notes on the System's free list.
int32_t MIDI_GetFreeNoteCount();
// The note inserted last (the append position); null when none is valid.
Note* MIDI_GetAppendPosition();
// Index of a note within its track's list (-1 when not found).
int32_t MIDI_GetNoteIndex(Track* track, const Note* note);
// Forgets the append position of insert_note (tests, new run).
void reset_notes_state();
