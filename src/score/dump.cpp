// Stand-in until this module is built.
#include "score/dump.h"

void dump_system(int16_t, int32_t, int32_t) {}
