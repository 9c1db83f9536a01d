// Glyphs and text on the image: the fontdata table of glyph boxes in the font
// image with the one definition of the glyph indices, and drawing a glyph
// stretched into a rectangle, placed by anchor, sheared along a line, or a
// string of characters (Japanese characters from the 24-dot font). Every
// operation first brings its rectangle into the band. The ink can be left
// out for a run whose output takes no images: everything is still placed and
// measured, and the band still follows the drawing.
#pragma once
#include <cstdint>

#include "image/image.h"

struct GlyphBox {
  int16_t x, y, w, h;
};

// Glyph indices of the signs in fontdata.
constexpr int16_t GLYPH_SOLID = 0;  // an ink patch, stretched for lines and bars
constexpr int16_t GLYPH_GRACE_UP = 1;
constexpr int16_t GLYPH_GRACE_DOWN = 2;
constexpr int16_t GLYPH_GRACE_TAB_UP = 3;
constexpr int16_t GLYPH_GRACE_TAB_DOWN = 4;
constexpr int16_t GLYPH_FILLED_HEAD = 5;
constexpr int16_t GLYPH_HALF_HEAD = 6;
constexpr int16_t GLYPH_WHOLE_HEAD = 7;
constexpr int16_t GLYPH_ONE_FLAG = 8;       // two and three flags follow
constexpr int16_t GLYPH_QUARTER_REST = 11;  // the eighth, 16th and 32nd rests follow
constexpr int16_t GLYPH_FLAT = 15;
constexpr int16_t GLYPH_NATURAL = 16;
constexpr int16_t GLYPH_SHARP = 17;
constexpr int16_t GLYPH_G_CLEF = 18;
constexpr int16_t GLYPH_F_CLEF = 19;
constexpr int16_t GLYPH_DOT = 20;
constexpr int16_t GLYPH_TIE = 21;
constexpr int16_t GLYPH_COMMON_TIME = 22;
constexpr int16_t GLYPH_TWO_FOUR = 23;
constexpr int16_t GLYPH_DIGIT_0 = 24;  // the digits 1 to 9 follow
constexpr int16_t GLYPH_DRUM_CYMBAL = 34;
constexpr int16_t GLYPH_DRUM_CYMBAL_LONG = 35;
constexpr int16_t GLYPH_DRUM_OPEN = 36;
constexpr int16_t GLYPH_DRUM_CROSS = 37;
// The open drum head also rings a tablature note.
constexpr int16_t GLYPH_RING = GLYPH_DRUM_OPEN;
constexpr int16_t GLYPH_THIN = 38;  // a one-row ink patch
constexpr int16_t GLYPH_BRACE_END = 39;
constexpr int16_t GLYPH_BRACE_STRAIGHT = 40;
constexpr int16_t GLYPH_BRACE_MIDDLE = 41;
// The character cells from index 42 on: a byte c of text is glyph
// c + TEXT_CELL_OFFSET.
constexpr int16_t FIRST_CELL = 42;
constexpr int16_t TEXT_CELL_OFFSET = 10;
constexpr int16_t text_glyph(unsigned char c) { return int16_t(c + TEXT_CELL_OFFSET); }
// Glyphs past the character cells, from index 300 on: a byte of text names
// at most index 265, so no text reaches them.
constexpr int16_t FIRST_EXTRA_GLYPH = 300;
constexpr int16_t GLYPH_PERCUSSION_CLEF = 300;

extern ImageHandle* font_ih;
extern const GlyphBox fontdata[44];
extern const GlyphBox ExtraGlyphs[1];
extern GlyphBox fontwork;
extern int16_t Flag_GetFontPtr_between_PrintfIh;

// Position flags: where the glyph box lies against the point given, by one
// horizontal and one vertical anchor (none: its top left corner at the
// point), and how it is drawn.
constexpr uint16_t POS_RIGHT = 0x8000;
constexpr uint16_t POS_CENTRE = 0x4000;
constexpr uint16_t POS_LEFT = 0x2000;
constexpr uint16_t POS_BOTTOM = 0x1000;
constexpr uint16_t POS_MIDDLE = 0x0800;
constexpr uint16_t POS_TOP = 0x0400;
constexpr uint16_t POS_GRID_A = 0x0040;        // a text cell of the first character grid
constexpr uint16_t POS_MIRRORED = 0x0020;      // drawn in the opposite direction
constexpr uint16_t POS_DOUBLE_WIDTH = 0x0010;  // twice as wide

// The size flag that stretches a glyph to a height of 8 to 48 dots, in steps
// of 8 (a flag of 0 keeps the glyph's own height).
constexpr int16_t height_flag(int dots) { return int16_t(1 << (dots / 8 - 1)); }

GlyphBox* get_font_ptr(int16_t size_flags, int16_t position_flags, int16_t glyph);
int16_t draw_zoom_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t direction,
                     int16_t size_flags, int16_t position_flags, int16_t glyph);
GlyphBox* put_font_ih(ImageHandle* ih, int16_t size_flags, int16_t position_flags, int32_t x, int32_t y,
                      int16_t glyph);
GlyphBox* printf_ih(ImageHandle* ih, int16_t size_flags, int16_t position_flags, int32_t x, int32_t y,
                    const char* text);
int16_t draw_slur_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t direction,
                     int16_t glyph);
// Whether glyphs and slurs put their ink into the band; reset_glyph_state
// turns it on again (tests, new run).
void set_glyph_ink(bool drawn);
void reset_glyph_state();
