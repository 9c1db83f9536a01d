// Stand-in until this module is built.
#include "input/midifile.h"

int16_t read_midifile(int16_t) { return 0; }
void reset_midifile_state() {}
