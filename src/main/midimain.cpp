// Stand-in until this module is built.
#include "main/midimain.h"

void MIDI_main() {}
int32_t MIDI_step1() { return 0; }
void MIDI_step2() {}
void MIDI_step3() {}
void MIDI_step4() {}
