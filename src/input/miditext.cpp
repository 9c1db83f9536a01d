// Stand-in until this module is built.
#include "input/miditext.h"

const char* const KeySequence[16] = {};
int16_t read_miditext() { return 0; }
void apply_miditext(char*) {}
