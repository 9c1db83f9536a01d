// The 24 x 24 Japanese glyphs that text drawing takes for Shift-JIS
// characters, read from the glyph asset jfont24.bin shipped beside the
// program: a row table by JIS row, then 94 glyphs of 72 bytes per row present.
#pragma once
#include <cstdint>

// The 24 x 24 bitmap (72 bytes, 3 per row, MSB leftmost, 1 = ink) of a
// Shift-JIS character; false (and a blank bitmap) when no glyph is available.
// A missing or unreadable glyph asset is reported on standard error, once a
// run.
bool read_jfont24(uint16_t sjis, uint8_t bitmap[72]);
// The same from the glyph asset at `path`.
bool read_jfont24_file(const char* path, uint16_t sjis, uint8_t bitmap[72]);
// Forgets that the missing asset was reported (tests, new run).
void reset_jfont_state();
