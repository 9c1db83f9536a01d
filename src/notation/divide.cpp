// Stand-in until this module is built.
#include "notation/divide.h"

int divide_measure(Track*) { return 0; }
int set_staccato(Track*, int32_t, Note*) { return 0; }
int divide_note2(Track*, int32_t) { return 0; }
int insert_rest(Track*, int32_t) { return 0; }
