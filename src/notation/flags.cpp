// Stand-in until this module is built.
#include "notation/flags.h"

const int8_t ScaleInC[12] = {};
const int8_t SharpSequence[7] = {};
const int8_t FlatSequence[7] = {};
uint8_t AccidentalNow[128] = {};
uint8_t AccidentalNext[128] = {};
uint8_t AccidentalChord[128] = {};
void reset_optlist(int32_t, uint8_t*) {}
int set_flag(Note*) { return 0; }
int16_t MIDI_SetFalgCheckChord(Note*) { return 0; }
int16_t MIDI_SetFlagCheckNextNote(Note*) { return 0; }
int check_G_or_F(Track*) { return 0; }
int convert_flag_to_dot(int32_t) { return 0; }
