// Written notation of each note: accidental spelling against the key and the
// accidentals in force, staff steps, clef choice, and head, flags and dot from
// the duration tables.
#pragma once
#include <cstdint>

#include "song/notes.h"

extern const int8_t ScaleInC[12];
extern const int8_t SharpSequence[7];
extern const int8_t FlatSequence[7];
// States of the accidental tables, by pitch.
constexpr uint8_t STATE_NATURAL = 0;
constexpr uint8_t STATE_FLAT = 2;
constexpr uint8_t STATE_SHARP = 4;
extern uint8_t AccidentalNow[128];
extern uint8_t AccidentalNext[128];
extern uint8_t AccidentalChord[128];

// Clears the three accidental tables (tests, new run).
void reset_flags_state();
void reset_optlist(int32_t measure, uint8_t table[128]);
int set_flag(Note* note);
// The spellings MIDI_SetFalgCheckChord and MIDI_SetFlagCheckNextNote return.
constexpr int16_t SPELL_NONE = 0;
constexpr int16_t SPELL_NATURAL = 1;
constexpr int16_t SPELL_FLAT = 2;
constexpr int16_t SPELL_SHARP = 4;
// "Falg" is spelled as in the original program's interface.
int16_t MIDI_SetFalgCheckChord(Note* note);
int16_t MIDI_SetFlagCheckNextNote(Note* note);
int check_G_or_F(Track* track);
int convert_flag_to_dot(int32_t measure);

// The written value a length is drawn as, by the rows convert_flag_to_dot
// uses: the value code (Head), the flags of a single note (Tails) and the dot.
struct WrittenValue {
  NoteHead head;
  int8_t tails;
  bool dotted;
};
WrittenValue written_value_of(int32_t length, bool rest);
