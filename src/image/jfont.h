// The 24 x 24 Japanese glyphs that text drawing takes for Shift-JIS
// characters, read from the glyph asset shipped beside the program.
#pragma once
#include <cstdint>

// The 24 x 24 bitmap (72 bytes, 3 per row, MSB leftmost, 1 = ink) of a
// Shift-JIS character; false (and a blank bitmap) when no glyph is available.
bool read_jfont24(uint16_t sjis, uint8_t bitmap[72]);
