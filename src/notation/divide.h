// Bar splitting with ties, the staccato rule, cutting of overlapping notes
// (with slurs) and the rests that fill every silence of a measure.
// The conversion driver runs divide_measure; the value divider inserts through
// divide_note2 and insert_rest.
#pragma once
#include <cstdint>

#include "song/notes.h"

int divide_measure(Track* track);
int set_staccato(Track* track, int32_t index, Note* note);
int divide_note2(Track* track, int32_t measure);
int insert_rest(Track* track, int32_t measure);
