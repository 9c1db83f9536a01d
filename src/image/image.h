// The 1-bit raster image (ImageHandle): rows top-down, most significant bit
// leftmost, 1 = ink, with its 16-byte serialised header, and the elementary
// operations: allocation, addressing, lines, rectangles, block fills, copies
// and display on the graphics screen.
#pragma once
#include <cstdint>

struct ImageHandle {
  uint16_t magic;
  int16_t reserved;
  int16_t width;
  int16_t height;
  int16_t x_origin;
  int16_t y_origin;
  uint8_t* data;
  // Bytes from the start of one row in data to the next; 0 for width / 8.
  // Only a band that lies in the system image has rows further apart.
  int32_t stride;
};

constexpr uint16_t IH_MAGIC_MEMORY = 0x6D62;
constexpr uint16_t IH_MAGIC_WORKFILE = 0x01D0;
constexpr int IH_HEADER_SIZE = 16;

// Writes / reads the 16-byte header (magic little-endian, the other words
// most significant byte first), field by field.
void encode_ih_header(const ImageHandle* ih, uint8_t* header);
void decode_ih_header(const uint8_t* header, ImageHandle* ih);

// Dot access that stays inside the pixel block: a dot is inside when its row
// exists and its byte lies within the width / 8 bytes of a row. Reading a dot
// outside gives paper; inking one outside does nothing. Inline: the glyph
// scaling calls them for every dot of every tie and symbol.
inline int16_t ih_bytes_per_row(const ImageHandle* ih) { return ih->width < 0 ? 0 : int16_t(ih->width / 8); }

inline int32_t ih_stride(const ImageHandle* ih) { return ih->stride > 0 ? ih->stride : ih_bytes_per_row(ih); }

inline bool ih_inside(const ImageHandle* ih, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && y < ih->height && (x >> 3) < ih_bytes_per_row(ih);
}

inline bool ih_dot(const ImageHandle* ih, int32_t x, int32_t y) {
  if (!ih_inside(ih, x, y)) return false;
  return (ih->data[y * ih_stride(ih) + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}

inline void ih_ink(ImageHandle* ih, int32_t x, int32_t y) {
  if (ih_inside(ih, x, y)) ih->data[y * ih_stride(ih) + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
}

ImageHandle* alloc_ih(uint16_t width, uint16_t height);
void free_ih(ImageHandle* ih);
void set_ih(ImageHandle* ih, uint16_t magic, int16_t width, int16_t height);
void cnv_ih(ImageHandle* ih);
uint8_t* cptr_to_ih(ImageHandle* ih, int16_t x, int16_t y);
void line_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void xorline_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void square_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void xsquare_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void bitblt_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t op);
void move_ih(ImageHandle* dst, ImageHandle* src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, int16_t w,
             int16_t h);
void rmove_ih(ImageHandle* dst, ImageHandle* src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, int16_t w,
              int16_t h);
void disp_ih(ImageHandle* ih, int16_t x, int16_t y, int16_t w, int16_t h, int16_t sx, int16_t sy, int16_t plane);
