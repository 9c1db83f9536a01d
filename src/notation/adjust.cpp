// Stand-in until this module is built.
#include "notation/adjust.h"

int adjust_time_and_length(int32_t, Note*) { return 0; }
int merge_slur() { return 0; }
