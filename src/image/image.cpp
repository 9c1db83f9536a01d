/*
 * Draws, fills, copies and shows 1-bit images, and converts their headers to and from bytes. Lines
 * and rectangles both go through walk_line, which hands each dot to a plot function that either
 * inks or inverts it. The two copies share clip_copy and copy_ink and differ only in the
 * destination row they choose. Dot operations test each dot with ih_inside, while the byte
 * operations bitblt_ih and disp_ih cut their ranges first. Nothing is kept here between calls; the
 * image passed in holds the whole state.
 */
#include "image/image.h"

#include <cstdlib>
#include <cstring>

#include "machine/qcommon.h"
#include "util/endian.h"
#include "util/qalloc.h"

namespace {

constexpr int16_t RESERVED_WORD = 400;
// Upper limit in bytes for one pixel block; alloc_ih refuses anything larger.
constexpr uint32_t MAX_PIXEL_BLOCK = 65535;

int sign_of(int32_t v) { return (v > 0) - (v < 0); }

int16_t swap16(int16_t v) {
  uint16_t u = uint16_t(v);
  return int16_t(uint16_t((u << 8) | (u >> 8)));
}

int16_t clamp16(int16_t v, int16_t low, int16_t high) {
  if (v < low) return low;
  if (v > high) return high;
  return v;
}

// Inverting the same dot twice restores it, so drawing the same figure again with xorline_ih
// removes it.
void invert_dot(ImageHandle* ih, int32_t x, int32_t y) {
  if (ih_inside(ih, x, y)) ih->data[y * ih_stride(ih) + (x >> 3)] ^= uint8_t(0x80 >> (x & 7));
}

// The walk that reaches (x1, y1) exactly, choosing at every step the move that
// keeps the dot nearest the ideal line; ties go diagonal.
template <typename Plot>
void walk_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, Plot plot) {
  const int32_t dX = int32_t(x1) - x0;
  const int32_t dY = int32_t(y1) - y0;
  const int32_t sx = sign_of(dX);
  const int32_t sy = sign_of(dY);
  int32_t x = x0;
  int32_t y = y0;
  for (;;) {
    plot(x, y);
    if (x == x1 && y == y1) return;
    // e is zero on the ideal line and grows with the distance from it. ex, ey and exy are its size
    // after a step in x, in y or in both. From (0,0) to (4,2) the first step has ex 2, ey 4 and
    // exy 2; the tie goes diagonal, and the walk visits (1,1), (2,1), (3,2), (4,2). On a
    // horizontal line all three are 0, and sy = 0 keeps the row.
    const int32_t e = (x1 - x) * dY - (y1 - y) * dX;
    const int32_t ex = std::abs(e - dY * sx);
    const int32_t ey = std::abs(e + dX * sy);
    const int32_t exy = std::abs(e - (dY * sx - dX * sy));
    const bool step_y = !(ex < ey && ex < exy);
    const bool step_x = !(ey < ex && ey < exy);
    if (step_y) y += sy;
    if (step_x) x += sx;
  }
}

}  // namespace

// The data pointer and the stride mean nothing in a file, so the last four bytes are written as
// zero.
void encode_ih_header(const ImageHandle* ih, uint8_t* header) {
  endian::write16le(header + 0, ih->magic);
  endian::write16be(header + 2, uint16_t(ih->reserved));
  endian::write16be(header + 4, uint16_t(ih->width));
  endian::write16be(header + 6, uint16_t(ih->height));
  endian::write16be(header + 8, uint16_t(ih->x_origin));
  endian::write16be(header + 10, uint16_t(ih->y_origin));
  std::memset(header + 12, 0, 4);
}

// data and stride are left as they were; the caller must set them before touching pixels.
void decode_ih_header(const uint8_t* header, ImageHandle* ih) {
  ih->magic = endian::read16le(header + 0);
  ih->reserved = int16_t(endian::read16be(header + 2));
  ih->width = int16_t(endian::read16be(header + 4));
  ih->height = int16_t(endian::read16be(header + 6));
  ih->x_origin = int16_t(endian::read16be(header + 8));
  ih->y_origin = int16_t(endian::read16be(header + 10));
}

// Returns null when the block would pass MAX_PIXEL_BLOCK or memory runs out. With 65 520 dots a
// row takes 8190 bytes, so 8 rows fit (65 520 bytes) and 9 do not. The caller owns the result and
// releases it with free_ih.
ImageHandle* alloc_ih(uint16_t width, uint16_t height) {
  const uint32_t block = ((uint32_t(width) + 7) / 8) * height;
  if (block > MAX_PIXEL_BLOCK) return nullptr;
  ImageHandle* ih = qalloc_record<ImageHandle>();
  if (ih == nullptr) return nullptr;
  ih->data = static_cast<uint8_t*>(qalloc(block));
  if (ih->data == nullptr) {
    qfree(ih);
    return nullptr;
  }
  // A width of 65 520 dots (the image area) wraps in the 16-bit field; the
  // area's header is rewritten before it is used.
  set_ih(ih, IH_MAGIC_MEMORY, int16_t(uint16_t((uint32_t(width) + 7) & ~7u)), int16_t(height));
  return ih;
}

void free_ih(ImageHandle* ih) {
  if (ih == nullptr) return;
  qfree(ih->data);
  qfree(ih);
}

// Leaves data alone. A stride of 0 makes ih_stride fall back to width / 8, so rows lie directly
// after one another.
void set_ih(ImageHandle* ih, uint16_t magic, int16_t width, int16_t height) {
  ih->magic = magic;
  ih->reserved = RESERVED_WORD;
  ih->width = width;
  ih->height = height;
  ih->x_origin = 0;
  ih->y_origin = 0;
  ih->stride = 0;
}

// Swaps the bytes of every header word except magic; a second call restores them.
void cnv_ih(ImageHandle* ih) {
  ih->reserved = swap16(ih->reserved);
  ih->width = swap16(ih->width);
  ih->height = swap16(ih->height);
  ih->x_origin = swap16(ih->x_origin);
  ih->y_origin = swap16(ih->y_origin);
}

// There is no range check here, so the caller must pass a dot inside the image. The pointer is to
// the whole byte: x = 19 gives byte 2 of the row.
uint8_t* cptr_to_ih(ImageHandle* ih, int16_t x, int16_t y) {
  return ih->data + int32_t(y) * ih_stride(ih) + (x >> 3);
}

void line_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (ih == nullptr) return;
  walk_line(x0, y0, x1, y1, [ih](int32_t x, int32_t y) { ih_ink(ih, x, y); });
}

void xorline_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (ih == nullptr) return;
  walk_line(x0, y0, x1, y1, [ih](int32_t x, int32_t y) { invert_dot(ih, x, y); });
}

namespace {

using LineFunction = void (*)(ImageHandle*, int16_t, int16_t, int16_t, int16_t);

void draw_rectangle(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1, LineFunction line) {
  if (ih == nullptr) return;
  const int16_t right = int16_t(ih->width - 1);
  const int16_t bottom = int16_t(ih->height - 1);
  // Corners outside are pulled to the border, so the edge is drawn there instead of vanishing: x1
  // = 100 on a width of 80 becomes 79.
  x0 = clamp16(x0, 0, right);
  x1 = clamp16(x1, 0, right);
  y0 = clamp16(y0, 0, bottom);
  y1 = clamp16(y1, 0, bottom);
  line(ih, x0, y0, x1, y0);
  line(ih, x0, y1, x1, y1);
  line(ih, x0, y0, x0, y1);
  line(ih, x1, y0, x1, y1);
}

// Copies ink dot by dot, source row sy + j to destination row row_of(j).
template <typename RowOf>
void copy_ink(ImageHandle* dst, ImageHandle* src, int16_t dx, int16_t sx, int16_t sy, int32_t w, int32_t h,
              RowOf row_of) {
  // Only ink is transferred; paper in the source leaves the destination dot as it is. A width or
  // height of zero or less copies nothing.
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i)
      if (ih_dot(src, sx + i, sy + j)) ih_ink(dst, dx + i, row_of(j));
}

// Cuts w and h so that the copy stays inside both images, in the order the
// copy operations define.
void clip_copy(const ImageHandle* dst, const ImageHandle* src, int16_t dx, int16_t dy, int16_t sx, int16_t sy,
               int32_t& w, int32_t& h) {
  // Only the far edges are cut: with dx = 70 in an 80-dot row, w = 20 becomes 10. Negative starts
  // are left to the dot tests in ih_dot and ih_ink.
  if (w > dst->width - dx) w = dst->width - dx;
  if (h > dst->height - dy) h = dst->height - dy;
  if (w > src->width - sx) w = src->width - sx;
  if (h > src->height - sy) h = src->height - sy;
}

}  // namespace

void square_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  draw_rectangle(ih, x0, y0, x1, y1, line_ih);
}

void xsquare_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  draw_rectangle(ih, x0, y0, x1, y1, xorline_ih);
}

// op 0 clears, 1 inks and 2 inverts. Column x1 is included, row y1 is not.
void bitblt_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t op) {
  if (ih == nullptr || op < 0 || op > 2) return;
  // Kept inside the image so that no byte outside its pixel block is touched.
  const int32_t left = x0 < 0 ? 0 : x0;
  const int32_t right = x1 >= ih_bytes_per_row(ih) * 8 ? ih_bytes_per_row(ih) * 8 - 1 : x1;
  const int32_t top = y0 < 0 ? 0 : y0;
  const int32_t end = y1 > ih->height ? ih->height : y1;
  if (right < left) return;
  const int32_t n = ((right | 7) - (left & ~7) + 1) / 8;
  // For dots 3 to 12, n is 2 and the masks are 0x1F and 0xF8. When the range lies in one byte both
  // masks apply: dots 3 to 4 give 0x18.
  const uint8_t first_mask = uint8_t(0xFF >> (left & 7));
  const uint8_t last_mask = uint8_t((0xFF << (7 - (right & 7))) & 0xFF);
  for (int32_t y = top; y < end; ++y) {
    uint8_t* p = ih->data + y * ih_stride(ih) + (left >> 3);
    for (int32_t k = 0; k < n; ++k) {
      uint8_t mask = 0xFF;
      if (k == 0) mask &= first_mask;
      if (k == n - 1) mask &= last_mask;
      if (op == 0) p[k] &= uint8_t(~mask);
      if (op == 1) p[k] |= mask;
      if (op == 2) p[k] ^= mask;
    }
  }
}

void move_ih(ImageHandle* dst, ImageHandle* src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, int16_t w,
             int16_t h) {
  if (dst == nullptr || src == nullptr) return;
  int32_t cw = w, ch = h;
  clip_copy(dst, src, dx, dy, sx, sy, cw, ch);
  copy_ink(dst, src, dx, sx, sy, cw, ch, [dy](int32_t j) { return dy + j; });
}

void rmove_ih(ImageHandle* dst, ImageHandle* src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, int16_t w,
              int16_t h) {
  if (dst == nullptr || src == nullptr) return;
  int32_t cw = w, ch = h;
  clip_copy(dst, src, dx, dy, sx, sy, cw, ch);
  // Flips top to bottom using the height after clipping, so the result still starts at dy: with dy
  // = 10 and ch = 4, source rows 0 to 3 land on 13 to 10.
  copy_ink(dst, src, dx, sx, sy, cw, ch, [dy, ch](int32_t j) { return dy + ch - 1 - j; });
}

void disp_ih(ImageHandle* ih, int16_t x, int16_t y, int16_t w, int16_t h, int16_t sx, int16_t sy,
             int16_t plane) {
  if (ih == nullptr || qcommon.graphic_vramwrite == nullptr) return;
  if (x < 0 || y < 0 || sx < 0 || sy < 0) return;
  int32_t cw = w, ch = h;
  if (cw > ih->width - x) cw = ih->width - x;
  if (cw > qcommon.screen_width - sx) cw = qcommon.screen_width - sx;
  if (ch > ih->height - y) ch = ih->height - y;
  if (ch > qcommon.screen_height - sy) ch = qcommon.screen_height - sy;
  if (cw <= 0 || ch <= 0) return;
  const int32_t screen_row = qcommon.screen_width / 8;
  int32_t offset = screen_row * sy + sx / 8;
  const uint8_t* source = cptr_to_ih(ih, x, y);
  for (int32_t row = 0; row < ch; ++row) {
    // Whole bytes are sent: cw = 20 sends 2 bytes, leaving out the last 4 dots, and x and sx are
    // rounded down to a byte boundary.
    qcommon.graphic_vramwrite(offset, source, cw / 8, plane);
    offset += screen_row;
    source += ih_stride(ih);
  }
}
