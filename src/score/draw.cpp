// Stand-in until this module is built.
#include "score/draw.h"

int16_t draw_score(int16_t, int16_t, int32_t) { return 0; }
int16_t draw_measure(int16_t, int16_t, Track*, int32_t) { return 0; }
int16_t draw_bar(int16_t, int16_t, int16_t) { return 0; }
int16_t draw_key(int32_t, int16_t, int16_t, int16_t, int16_t) { return 0; }
int16_t draw_rhythm(int32_t, int16_t, int16_t, int16_t) { return 0; }
