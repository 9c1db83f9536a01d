// Rests of a staff that holds two voices, moved clear of the other voice: a
// rest of the upper voice goes up and one of the lower voice down by whole
// staff spaces until it touches no head, stem, flag, beam, accidental or rest
// of the other voice at its place. The conversion driver calls it for every
// measure once the beams are set, before the measure is laid out.
#pragma once
#include <cstdint>

void clear_rests_of_voices(int32_t measure);
