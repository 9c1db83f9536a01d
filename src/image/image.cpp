// Stand-in until this module is built.
#include "image/image.h"

void encode_ih_header(const ImageHandle*, uint8_t*) {}
void decode_ih_header(const uint8_t*, ImageHandle*) {}
ImageHandle* alloc_ih(uint16_t, uint16_t) { return nullptr; }
void free_ih(ImageHandle*) {}
void set_ih(ImageHandle*, uint16_t, int16_t, int16_t) {}
void cnv_ih(ImageHandle*) {}
uint8_t* cptr_to_ih(ImageHandle*, int16_t, int16_t) { return nullptr; }
void line_ih(ImageHandle*, int16_t, int16_t, int16_t, int16_t) {}
void xorline_ih(ImageHandle*, int16_t, int16_t, int16_t, int16_t) {}
void square_ih(ImageHandle*, int16_t, int16_t, int16_t, int16_t) {}
void xsquare_ih(ImageHandle*, int16_t, int16_t, int16_t, int16_t) {}
void bitblt_ih(ImageHandle*, int16_t, int16_t, int16_t, int16_t, int16_t) {}
void move_ih(ImageHandle*, ImageHandle*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
void rmove_ih(ImageHandle*, ImageHandle*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
void disp_ih(ImageHandle*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
