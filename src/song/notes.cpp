// Stand-in until this module is built.
#include "song/notes.h"

void encode_note(const Note*, uint8_t*) {}
void decode_note(const uint8_t*, Note*) {}
int init_note(Note*) { return 0; }
Note* MIDI_AllocNote() { return nullptr; }
void MIDI_FreeNote(Note*) {}
void MIDI_FreeAllNotes(Track*) {}
Note* MIDI_GetNote(Track*, int32_t) { return nullptr; }
Note* MIDI_GetNextNote(Note*, int32_t) { return nullptr; }
int16_t MIDI_GetNoteCount() { return 0; }
int32_t MIDI_GetNoteLength(const Note*, int16_t) { return 0; }
int32_t insert_note(Track*, int32_t, const Note*) { return 0; }
int delete_note(Track*, int32_t, Note*) { return 0; }
void MIDI_DivideNote(Track*, int32_t, int16_t) {}
void MIDI_ReadNote(const char*, Track*) {}
void MIDI_WriteNote(const char*, Track*) {}
int32_t MIDI_GetNoteIndex(Track*, const Note*) { return 0; }
void reset_notes_state() {}
