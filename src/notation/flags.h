// Written notation of each note: accidental spelling against the key and the
// accidentals in force, staff steps, clef choice, and head, flags and dot from
// the duration tables, with the SpellingWalk that the marking of one track
// carries from note to note.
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

// What the marking of one track's notes has learnt about the notes around
// the note at hand, so that no neighbour is counted twice: the pitch classes
// of the run of equal starts that ends at the note seen last (behind); the
// count of each pitch class in the run of equal starts after it, which loses
// the notes passed and grows when a note after its end is moved onto its
// start (ahead); and the stretch of one pitch that the search for the next
// note walked last, by the places of the notes seen one after the other
// since the notes seen last began such a sequence (stretch).
//
// The rule: a walk serves one pass in list order over one track's list,
// made with the pass and dropped after it. While it lasts no note joins or
// leaves the list, and between two notes asked about only the note asked
// about next and notes after it that start later than it may change their
// start (the timing adjustment snaps the note at hand and may move a later
// partner onto its start). A note asked about out of that order is counted
// afresh from the list, so every answer is what counting afresh would give.
struct RunBehind {
  const Note* last = nullptr;
  int32_t time = 0;
  uint16_t classes = 0;
  int32_t place = 0;      // place of `last` in the sequence of notes seen one after the other
  uint32_t sequence = 0;  // number of that sequence
};
struct RunAhead {
  const Note* from = nullptr;  // first note of the run
  const Note* end = nullptr;   // first note after it
  int32_t time = 0;
  int32_t counts[12] = {};
};
// The notes at places first .. end_place - 1 of sequence `sequence` have
// the pitch, and `end` is the note after them.
struct PitchStretch {
  uint32_t sequence = 0;
  int8_t pitch = 0;
  int32_t first = 0;
  int32_t end_place = -1;
  const Note* end = nullptr;
};
struct SpellingWalk {
  RunBehind behind;
  RunAhead ahead;
  PitchStretch stretch;
};

// Clears the three accidental tables (tests, new run).
void reset_flags_state();
void reset_optlist(int32_t measure, uint8_t table[128]);
// Marks the note's accidental and staff step, as part of the walk.
int set_flag(Note* note, SpellingWalk* walk);
// The spellings MIDI_SetFalgCheckChord and MIDI_SetFlagCheckNextNote return.
constexpr int16_t SPELL_NONE = 0;
constexpr int16_t SPELL_NATURAL = 1;
constexpr int16_t SPELL_FLAT = 2;
constexpr int16_t SPELL_SHARP = 4;
// "Falg" is spelled as in the original program's interface.
int16_t MIDI_SetFalgCheckChord(Note* note, SpellingWalk* walk);
int16_t MIDI_SetFlagCheckNextNote(Note* note, SpellingWalk* walk);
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
