// Score drawing: one staff system with braces, names, clefs, key and time
// signatures, bar lines, chord names, lyrics, the notes of every track and the
// staff lines; and the bar, key and time-signature drawers used to measure.
// Called by the page layout (score/layout).
#pragma once
#include <cstdint>

#include "song/notes.h"

int16_t draw_score(int16_t name_width, int16_t top, int32_t first);
int16_t draw_measure(int16_t x, int16_t reference_y, Track* track, int32_t measure);
int16_t draw_bar(int16_t x, int16_t y, int16_t height);
int16_t draw_key(int32_t measure, int16_t x, int16_t top_line, int16_t shift, int16_t change);
int16_t draw_rhythm(int32_t measure, int16_t x, int16_t top_line, int16_t double_bar);
// Room for the small clefs of the staves that change clef at the bar line
// before the measure; 0 when none does.
int16_t clef_change_width(int32_t measure);
