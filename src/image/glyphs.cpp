// Stand-in until this module is built.
#include "image/glyphs.h"

ImageHandle* font_ih = {};
const GlyphBox fontdata[44] = {};
GlyphBox fontwork = {};
int16_t Flag_GetFontPtr_between_PrintfIh = {};
GlyphBox* get_font_ptr(int16_t, int16_t, int16_t) { return nullptr; }
int16_t draw_zoom_ih(ImageHandle*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) { return 0; }
GlyphBox* put_font_ih(ImageHandle*, int16_t, int16_t, int32_t, int32_t, int16_t) { return nullptr; }
GlyphBox* printf_ih(ImageHandle*, int16_t, int16_t, int32_t, int32_t, const char*) { return nullptr; }
int16_t draw_slur_ih(ImageHandle*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) { return 0; }
