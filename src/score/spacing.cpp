// Stand-in until this module is built.
#include "score/spacing.h"

void set_xoff(int32_t) {}
