// Written notation of each note: accidental spelling against the key and the
// accidentals in force, staff steps, clef choice, and head, flags and dot from
// the duration tables. Also the one definition of the notation bits of a Note.
#pragma once
#include <cstdint>

#include "song/notes.h"

// Bits of Note::Flags.
constexpr uint16_t FLAG_NATURAL = 0x0001;
constexpr uint16_t FLAG_FLAT = 0x0002;
constexpr uint16_t FLAG_SHARP = 0x0004;
constexpr uint16_t FLAG_ACCIDENTALS = 0x0007;
constexpr uint16_t FLAG_SIGN_LEFT = 0x0008;
constexpr uint16_t FLAG_STACCATO = 0x0010;
constexpr uint16_t FLAG_DOT = 0x0020;
constexpr uint16_t FLAG_HEAD_RIGHT = 0x0040;
constexpr uint16_t FLAG_HEAD_LEFT = 0x0080;
constexpr uint16_t FLAG_TRIPLET = 0x0800;
constexpr uint16_t FLAG_BEND_BETWEEN = 0x2000;
constexpr uint16_t FLAG_SLIDE = 0x4000;
constexpr uint16_t FLAG_REST = 0x8000;

// Bits of Note::Beam.
constexpr uint8_t BEAM_PRIMARY = 0x01;
constexpr uint8_t BEAM_HOOK2_FORWARD = 0x02;
constexpr uint8_t BEAM_SECOND = 0x04;
constexpr uint8_t BEAM_HOOK2_BACKWARD = 0x08;
constexpr uint8_t BEAM_HOOK3_FORWARD = 0x10;
constexpr uint8_t BEAM_THIRD = 0x20;
constexpr uint8_t BEAM_HOOK3_BACKWARD = 0x40;

extern const int8_t ScaleInC[12];
extern const int8_t SharpSequence[7];
extern const int8_t FlatSequence[7];
extern uint8_t AccidentalNow[128];
extern uint8_t AccidentalNext[128];
extern uint8_t AccidentalChord[128];

// Clears the three accidental tables (tests, new run).
void reset_flags_state();
void reset_optlist(int32_t measure, uint8_t table[128]);
int set_flag(Note* note);
int16_t MIDI_SetFalgCheckChord(Note* note);
int16_t MIDI_SetFlagCheckNextNote(Note* note);
int check_G_or_F(Track* track);
int convert_flag_to_dot(int32_t measure);

// The written value a length is drawn as, by the rows convert_flag_to_dot
// uses: the value code (Head), the flags of a single note (Tails) and the dot.
struct WrittenValue {
  uint8_t head;
  int8_t tails;
  bool dotted;
};
WrittenValue written_value_of(int32_t length, bool rest);
