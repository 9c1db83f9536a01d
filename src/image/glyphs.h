// Glyphs and text on the image: the fontdata table of glyph boxes in the font
// image, and drawing a glyph stretched into a rectangle, placed by anchor,
// sheared along a line, or a string of characters (Japanese characters from the
// 24-dot font). Every operation first brings its rectangle into the band.
#pragma once
#include <cstdint>

#include "image/image.h"

struct GlyphBox {
  int16_t x, y, w, h;
};

extern ImageHandle* font_ih;
extern const GlyphBox fontdata[44];
// Glyphs past the character cells, from index 300 on: a byte of text names
// at most index 265, so no text reaches them.
constexpr int16_t FIRST_EXTRA_GLYPH = 300;
constexpr int16_t GLYPH_PERCUSSION_CLEF = 300;
extern const GlyphBox ExtraGlyphs[1];
extern GlyphBox fontwork;
extern int16_t Flag_GetFontPtr_between_PrintfIh;

GlyphBox* get_font_ptr(int16_t size_flags, int16_t position_flags, int16_t glyph);
int16_t draw_zoom_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t direction,
                     int16_t size_flags, int16_t position_flags, int16_t glyph);
GlyphBox* put_font_ih(ImageHandle* ih, int16_t size_flags, int16_t position_flags, int32_t x, int32_t y,
                      int16_t glyph);
GlyphBox* printf_ih(ImageHandle* ih, int16_t size_flags, int16_t position_flags, int32_t x, int32_t y,
                    const char* text);
int16_t draw_slur_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t direction,
                     int16_t glyph);

