#include "image/glyphs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "image/band.h"
#include "image/jfont.h"
#include "song/store.h"
#include "util/sjis.h"

ImageHandle* font_ih = nullptr;

const GlyphBox fontdata[44] = {
    {224, 0, 8, 5},      // 0 solid ink patch
    {356, 81, 40, 50},   // 1 small note, stem up
    {312, 81, 40, 50},   // 2 small note, stem down
    {356, 81, 40, 36},   // 3 stem and flag of glyph 1
    {312, 95, 40, 36},   // 4 stem and flag of glyph 2
    {0, 0, 25, 19},      // 5 filled notehead
    {32, 0, 25, 19},     // 6 open notehead
    {64, 0, 33, 19},     // 7 whole-note head
    {0, 24, 32, 60},     // 8 one flag
    {36, 24, 32, 60},    // 9 two flags
    {72, 24, 32, 60},    // 10 three flags
    {108, 24, 48, 60},   // 11 quarter rest
    {160, 24, 48, 40},   // 12 eighth rest
    {212, 24, 28, 40},   // 13 sixteenth rest
    {380, 0, 28, 40},    // 14 thirty-second rest
    {0, 88, 24, 40},     // 15 flat
    {32, 88, 24, 40},    // 16 natural
    {64, 88, 24, 40},    // 17 sharp
    {244, 0, 64, 124},   // 18 G clef
    {312, 0, 64, 80},    // 19 F clef
    {26, 0, 5, 5},       // 20 dot
    {92, 88, 133, 25},   // 21 tie and slur arc
    {416, 0, 40, 40},    // 22 4/4 sign
    {456, 0, 40, 40},    // 23 2/4 sign
    {496, 0, 40, 40},    // 24 digit 0
    {536, 0, 40, 40},    // 25 digit 1
    {416, 40, 40, 40},   // 26 digit 2
    {456, 40, 40, 40},   // 27 digit 3
    {496, 40, 40, 40},   // 28 digit 4
    {536, 40, 40, 40},   // 29 digit 5
    {416, 80, 40, 40},   // 30 digit 6
    {456, 80, 40, 40},   // 31 digit 7
    {496, 80, 40, 40},   // 32 digit 8
    {536, 80, 40, 40},   // 33 digit 9
    {128, 0, 25, 19},    // 34 drum notehead (HEAD_DRUM_CYMBAL)
    {100, 0, 25, 19},    // 35 drum notehead (HEAD_DRUM_CYMBAL_LONG)
    {184, 0, 25, 19},    // 36 drum notehead (HEAD_DRUM_OPEN)
    {156, 0, 25, 19},    // 37 drum notehead (HEAD_DRUM_CROSS)
    {224, 0, 8, 1},      // 38 one-row ink patch
    {561, 128, 15, 25},  // 39 brace end
    {561, 153, 15, 10},  // 40 brace straight section
    {561, 163, 15, 25},  // 41 brace centre point
    {0, 132, 28, 56},    // 42 character grid A
    {0, 412, 28, 56},    // 43 character grid B
};

const GlyphBox ExtraGlyphs[1] = {
    {380, 41, 28, 40},  // 300 percussion clef, row 20 on the middle line
};

GlyphBox fontwork = {};
int16_t Flag_GetFontPtr_between_PrintfIh = 0;

namespace {

constexpr int16_t GRID_A = 42;
constexpr int16_t GRID_B = 43;
constexpr int16_t CELLS_PER_ROW = 20;
constexpr int16_t JAPANESE_GLYPH = 64;
constexpr int16_t JAPANESE_SIZE = 24;

constexpr uint16_t POS_ANCHORS = 0xFC00;
constexpr uint16_t POS_LOW_BITS = 0x03FF;

GlyphBox placed_box = {};
bool glyph_ink = true;

// Height chosen by the lowest of the six size bits (see height_flag), or 0
// for the glyph's own.
int16_t size_flag_height(int16_t size_flags) {
  for (int16_t bit = 0; bit < 6; ++bit)
    if (size_flags & (1 << bit)) return int16_t(8 * (bit + 1));
  return 0;
}

bool is_sjis_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// The copy of a glyph at its own size with its left edge at dot x, its first
// row at `top` (or, mirrored, at `bottom` and upwards), source byte by source
// byte: each byte of the glyph's columns (masked to them) is ORed, shifted,
// into one or two bytes of the image row.
void copy_glyph(ImageHandle* ih, int32_t x, int32_t top, int32_t bottom, int16_t direction, const GlyphBox& box) {
  const bool mirrored = direction == -1;
  // The glyph rows i whose image row and font row both exist.
  int32_t first_row = std::max(0, -box.y);
  int32_t end_row = std::min<int32_t>(box.h, font_ih->height - box.y);
  if (mirrored) {
    first_row = std::max(first_row, bottom - (ih->height - 1));
    end_row = std::min(end_row, bottom + 1);
  } else {
    first_row = std::max(first_row, -top);
    end_row = std::min(end_row, ih->height - top);
  }
  if (first_row >= end_row) return;
  const int32_t first_byte = box.x / 8;
  const int32_t last_byte = (box.x + box.w - 1) / 8;
  const int32_t dst_bytes = ih_bytes_per_row(ih);
  const int32_t offset = x - box.x % 8;
  const int32_t shift = offset & 7;
  const int32_t font_stride = ih_stride(font_ih);
  const int32_t image_stride = mirrored ? -ih_stride(ih) : ih_stride(ih);
  const int32_t first_image_row = mirrored ? bottom - first_row : top + first_row;
  const int32_t rows = end_row - first_row;
  for (int32_t k = std::max(first_byte, 0); k <= std::min(last_byte, int32_t(ih_bytes_per_row(font_ih)) - 1); ++k) {
    uint8_t mask = 0xFF;
    if (k == first_byte) mask &= uint8_t(0xFF >> (box.x % 8));
    if (k == last_byte) mask &= uint8_t((0xFF << (7 - (box.x + box.w - 1) % 8)) & 0xFF);
    const int32_t at = (offset >> 3) + (k - first_byte);
    const bool high_part = at >= 0 && at < dst_bytes;
    const bool low_part = shift != 0 && at + 1 >= 0 && at + 1 < dst_bytes;
    if (!high_part && !low_part) continue;
    const uint8_t* source = font_ih->data + (box.y + first_row) * font_stride + k;
    uint8_t* dest = ih->data + first_image_row * ih_stride(ih) + at;
    for (int32_t i = 0; i < rows; ++i, source += font_stride, dest += image_stride) {
      const uint8_t b = *source & mask;
      if (b == 0) continue;
      if (high_part) dest[0] |= uint8_t(b >> shift);
      if (low_part) dest[1] |= uint8_t((b << (8 - shift)) & 0xFF);
    }
  }
}

// Nearest-sample scaling of the glyph into width x height dots at (x, y). The
// source column of every destination column that lies in the image is worked
// out once per glyph.
void zoom_glyph(ImageHandle* ih, int32_t x0, int32_t y0, int32_t y1, int32_t width, int32_t height,
                int16_t direction, const GlyphBox& box) {
  struct Column {
    int32_t source_byte;
    uint8_t source_mask;
    int32_t byte;
    uint8_t mask;
  };
  std::vector<Column> columns;
  columns.reserve(static_cast<size_t>(width));
  const int32_t font_bytes = ih_bytes_per_row(font_ih);
  const int32_t band_bytes = ih_bytes_per_row(ih);
  for (int32_t j = 0; j < width; ++j) {
    const int32_t x = x0 + j;
    const int32_t source_column = box.x + (int32_t(box.w) * j) / width;
    if (x < 0 || (x >> 3) >= band_bytes || source_column < 0 || (source_column >> 3) >= font_bytes) continue;
    columns.push_back({source_column >> 3, uint8_t(0x80 >> (source_column & 7)), x >> 3, uint8_t(0x80 >> (x & 7))});
  }
  for (int32_t i = 0; i < height; ++i) {
    const int32_t row = direction == -1 ? y1 - i : y0 + i;
    if (row < 0 || row >= ih->height) continue;
    const int32_t source_row = box.y + (int32_t(box.h) * i) / height;
    if (source_row < 0 || source_row >= font_ih->height) continue;
    const uint8_t* source = font_ih->data + source_row * ih_stride(font_ih);
    uint8_t* dest = ih->data + row * ih_stride(ih);
    for (const Column& c : columns)
      if ((source[c.source_byte] & c.source_mask) != 0) dest[c.byte] |= c.mask;
  }
}

// Draws one Shift-JIS character from the 24 x 24 glyph service in place of the
// font image; false when the glyph image cannot be had.
bool put_japanese_char(ImageHandle* ih, int16_t size_flags, int16_t position_flags, int32_t x, int32_t y,
                       uint16_t sjis) {
  ImageHandle* glyph = alloc_ih(JAPANESE_SIZE, JAPANESE_SIZE);
  if (glyph == nullptr) return false;
  Flag_GetFontPtr_between_PrintfIh = 1;
  ImageHandle* font = font_ih;
  font_ih = glyph;
  read_jfont24(sjis, glyph->data);
  fontwork = GlyphBox{0, 0, JAPANESE_SIZE, JAPANESE_SIZE};
  put_font_ih(ih, size_flags, position_flags, x, y, JAPANESE_GLYPH);
  free_ih(glyph);
  font_ih = font;
  Flag_GetFontPtr_between_PrintfIh = 0;
  return true;
}

}  // namespace

GlyphBox* get_font_ptr(int16_t /*size_flags*/, int16_t position_flags, int16_t glyph) {
  if (Flag_GetFontPtr_between_PrintfIh) return &fontwork;
  if (glyph < 0) {
    fontwork = GlyphBox{};
  } else if (glyph < FIRST_CELL) {
    fontwork = fontdata[glyph];
  } else if (glyph >= FIRST_EXTRA_GLYPH) {
    const int16_t extra = int16_t(glyph - FIRST_EXTRA_GLYPH);
    fontwork = extra < int16_t(std::size(ExtraGlyphs)) ? ExtraGlyphs[extra] : GlyphBox{};
  } else {
    const int16_t cell = int16_t(glyph - FIRST_CELL);
    fontwork = fontdata[(uint16_t(position_flags) & POS_GRID_A) ? GRID_A : GRID_B];
    fontwork.y = int16_t(fontwork.y + (cell / CELLS_PER_ROW) * fontwork.h);
    fontwork.x = int16_t((cell % CELLS_PER_ROW) * fontwork.w);
  }
  return &fontwork;
}

// True when the rectangle touches the page: drawing wholly off it (a bar or a
// text running past the right edge) would only move the band to no effect.
static bool overlaps_page(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 < 0 || y1 < 0) return false;
  return gSystem == nullptr || (x0 < gSystem->PageWidth && y0 < gSystem->PageHeight);
}

// True when every dot of the glyph box is ink in the font image.
static bool solid_in_font(const GlyphBox& box) {
  if (box.x < 0 || box.y < 0 || box.x + box.w > font_ih->width || box.y + box.h > font_ih->height) return false;
  const int32_t first = box.x / 8;
  const int32_t last = (box.x + box.w - 1) / 8;
  for (int32_t y = box.y; y < box.y + box.h; ++y) {
    const uint8_t* row = font_ih->data + y * ih_stride(font_ih);
    for (int32_t k = first; k <= last; ++k) {
      uint8_t wanted = 0xFF;
      if (k == first) wanted &= uint8_t(0xFF >> (box.x % 8));
      if (k == last) wanted &= uint8_t((0xFF << (7 - (box.x + box.w - 1) % 8)) & 0xFF);
      if ((row[k] & wanted) != wanted) return false;
    }
  }
  return true;
}

int16_t draw_zoom_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t direction,
                     int16_t size_flags, int16_t position_flags, int16_t glyph) {
  if (ih == nullptr) return 0;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (!overlaps_page(x0, y0, x1, y1)) return 0;
  midi_check_ih(ih, x0, y0, x1, y1);
  const int32_t left = x0 - ih->x_origin;
  const int32_t top = y0 - ih->y_origin;
  const int32_t bottom = y1 - ih->y_origin;
  const GlyphBox box = *get_font_ptr(size_flags, position_flags, glyph);
  if (!glyph_ink || font_ih == nullptr || box.w <= 0 || box.h <= 0) return 0;
  const int32_t width = int32_t(x1) - x0 + 1;
  const int32_t height = int32_t(y1) - y0 + 1;
  if ((glyph == GLYPH_SOLID || glyph == GLYPH_THIN) && solid_in_font(box)) {
    // A solid patch stretched is a filled rectangle: filled a byte at a time.
    bitblt_ih(ih, int16_t(left), int16_t(top), int16_t(left + width - 1), int16_t(bottom + 1), 1);
  } else if (box.w == width && box.h == height) {
    copy_glyph(ih, left, top, bottom, direction, box);
  } else {
    zoom_glyph(ih, left, top, bottom, width, height, direction, box);
  }
  return 0;
}

// A glyph wholly off the page (a long text running past its right edge) is
// not drawn: its coordinates would wrap at 16 bits and every character would
// move the band.
static bool lies_on_page(int32_t x, int32_t y, const GlyphBox& box) {
  int32_t right = x + box.w - 1;
  int32_t bottom = y + box.h - 1;
  return x >= INT16_MIN && y >= INT16_MIN && right <= INT16_MAX && bottom <= INT16_MAX &&
         overlaps_page(x, y, right, bottom);
}

GlyphBox* put_font_ih(ImageHandle* ih, int16_t size_flags, int16_t position_flags, int32_t x, int32_t y,
                      int16_t glyph) {
  placed_box = *get_font_ptr(size_flags, position_flags, glyph);
  if (const int16_t height = size_flag_height(size_flags)) {
    placed_box.h = height;
    placed_box.w = int16_t(height / 2);
  }
  uint16_t position = uint16_t(position_flags);
  if (position & POS_DOUBLE_WIDTH) placed_box.w = int16_t(placed_box.w * 2);
  if (position & POS_ANCHORS) {
    if (position & POS_RIGHT) x -= placed_box.w;
    if (position & POS_CENTRE) x -= placed_box.w / 2;
    if (position & POS_BOTTOM) y -= placed_box.h;
    if (position & POS_MIDDLE) y -= placed_box.h / 2;
    position &= POS_LOW_BITS;
  }
  if (lies_on_page(x, y, placed_box))
    draw_zoom_ih(ih, int16_t(x), int16_t(y), int16_t(x + placed_box.w - 1), int16_t(y + placed_box.h - 1),
                 (position & POS_MIRRORED) ? -1 : 1, size_flags, int16_t(position), glyph);
  return &placed_box;
}

GlyphBox* printf_ih(ImageHandle* ih, int16_t size_flags, int16_t position_flags, int32_t x, int32_t y,
                    const char* text) {
  // An empty text places nothing: its box is empty.
  placed_box = GlyphBox{};
  int32_t advance = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    // Japanese characters come from the shipped 24-dot glyphs on every
    // machine, so a score does not depend on the screen profile.
    if (is_sjis_lead(p[0]) && is_sjis_trail(p[1])) {
      if (put_japanese_char(ih, size_flags, position_flags, x, y, uint16_t((p[0] << 8) | p[1])))
        advance = placed_box.w;
      p += 2;
    } else {
      put_font_ih(ih, size_flags, position_flags, x, y, text_glyph(*p));
      advance = placed_box.w;
      p += 1;
    }
    x += advance;
  }
  return &placed_box;
}

namespace {

// The ink of a glyph stretched to a thickness, column by column: the layers
// k (0 at the base line) that are ink in source column c of the box are
// ink[start[c]] to ink[start[c + 1] - 1]. Kept for the boxes and thicknesses
// met so far, each with a copy of the font bytes it was read from, so that a
// font image that changed is read anew.
struct SlurLayers {
  const uint8_t* font_data = nullptr;
  int32_t font_width = 0;
  int32_t font_height = 0;
  int32_t font_stride = 0;
  GlyphBox box = {};
  int32_t thickness = 0;
  std::vector<uint8_t> font_bytes;
  std::vector<int32_t> start;
  std::vector<int32_t> ink;
};

constexpr size_t MOST_SLUR_LAYERS_KEPT = 32;

// The font bytes under the box's columns in the rows its layers are read
// from (layer k of the thickness takes row box.y + box.h * k / thickness),
// calling fn with each row's bytes that lie in the font image.
template <typename Fn>
void for_each_layer_row(const GlyphBox& box, int32_t thickness, Fn fn) {
  const int32_t first_byte = std::max(box.x >> 3, 0);
  const int32_t end_byte = std::min((box.x + box.w - 1) / 8 + 1, int32_t(ih_bytes_per_row(font_ih)));
  if (end_byte <= first_byte) return;
  for (int32_t k = 0; k < thickness; ++k) {
    const int32_t row = box.y + (int32_t(box.h) * k) / thickness;
    if (row >= 0 && row < font_ih->height)
      fn(font_ih->data + row * ih_stride(font_ih) + first_byte, size_t(end_byte - first_byte));
  }
}

std::vector<uint8_t> copy_font_bytes(const GlyphBox& box, int32_t thickness) {
  std::vector<uint8_t> bytes;
  for_each_layer_row(box, thickness, [&](const uint8_t* row, size_t count) { bytes.insert(bytes.end(), row, row + count); });
  return bytes;
}

bool same_font_bytes(const GlyphBox& box, int32_t thickness, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  bool same = true;
  for_each_layer_row(box, thickness, [&](const uint8_t* row, size_t count) {
    same = same && at + count <= bytes.size() && std::memcmp(row, bytes.data() + at, count) == 0;
    at += count;
  });
  return same && at == bytes.size();
}

void read_slur_layers(SlurLayers* layers) {
  const GlyphBox& box = layers->box;
  const int32_t font_bytes = ih_bytes_per_row(font_ih);
  layers->start.assign(size_t(box.w) + 1, 0);
  layers->ink.clear();
  for (int32_t c = 0; c < box.w; ++c) {
    layers->start[size_t(c)] = int32_t(layers->ink.size());
    const int32_t source_column = box.x + c;
    if (source_column < 0 || (source_column >> 3) >= font_bytes) continue;
    const uint8_t mask = uint8_t(0x80 >> (source_column & 7));
    for (int32_t k = 0; k < layers->thickness; ++k) {
      const int32_t row = box.y + (int32_t(box.h) * k) / layers->thickness;
      if (row < 0 || row >= font_ih->height) continue;
      if ((font_ih->data[row * ih_stride(font_ih) + (source_column >> 3)] & mask) != 0) layers->ink.push_back(k);
    }
  }
  layers->start[size_t(box.w)] = int32_t(layers->ink.size());
}

const SlurLayers& slur_layers(const GlyphBox& box, int32_t thickness) {
  static std::vector<SlurLayers> kept;
  for (const SlurLayers& layers : kept) {
    if (layers.font_data == font_ih->data && layers.font_width == font_ih->width &&
        layers.font_height == font_ih->height && layers.font_stride == ih_stride(font_ih) && layers.box.x == box.x &&
        layers.box.y == box.y && layers.box.w == box.w && layers.box.h == box.h && layers.thickness == thickness &&
        same_font_bytes(box, thickness, layers.font_bytes))
      return layers;
  }
  if (kept.size() >= MOST_SLUR_LAYERS_KEPT) kept.clear();
  SlurLayers layers;
  layers.font_data = font_ih->data;
  layers.font_width = font_ih->width;
  layers.font_height = font_ih->height;
  layers.font_stride = ih_stride(font_ih);
  layers.box = box;
  layers.thickness = thickness;
  layers.font_bytes = copy_font_bytes(box, thickness);
  read_slur_layers(&layers);
  kept.push_back(std::move(layers));
  return kept.back();
}

// n / d rounded toward zero for n = i * step, i = 0, 1, 2, ..., without a
// division per step (d > 0).
struct SteppedQuotient {
  int32_t sign, whole, part, d;
  int32_t quotient = 0, remainder = 0;
  SteppedQuotient(int32_t step, int32_t divisor)
      : sign(step < 0 ? -1 : 1), whole(std::abs(step) / divisor), part(std::abs(step) % divisor), d(divisor) {}
  int32_t value() const { return sign * quotient; }
  void advance() {
    quotient += whole;
    remainder += part;
    if (remainder >= d) {
      remainder -= d;
      ++quotient;
    }
  }
};

}  // namespace

int16_t draw_slur_ih(ImageHandle* ih, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t direction,
                     int16_t glyph) {
  if (ih == nullptr) return 0;
  const GlyphBox box = *get_font_ptr(0, 0, glyph);
  if (font_ih == nullptr || box.w <= 0 || box.h <= 0) return 0;
  const int32_t length = int32_t(x1) - x0;
  int32_t thickness = length * box.h / box.w;
  if (thickness < box.h / 2) thickness = box.h / 2;
  if (thickness > box.h) thickness = box.h;
  midi_check_ih(ih, std::min(x0, x1), int16_t(std::min(y0, y1) - thickness), std::max(x0, x1),
                int16_t(std::max(y0, y1) + thickness));
  if (!glyph_ink || length <= 0) return 0;
  const int32_t left = x0 - ih->x_origin;
  const int32_t top = y0 - ih->y_origin;
  const SlurLayers& layers = slur_layers(box, thickness);
  const int32_t band_bytes = ih_bytes_per_row(ih);
  const int32_t stride = ih_stride(ih);
  // Column by column: the glyph column's layers of ink go into the band's
  // column, each layer one row further from the base line, which follows the
  // line from (x0, y0) to (x1, y1). When every layer of every column lies in
  // the band's rows, no dot needs a check of its own.
  const int64_t layer_reach = -int64_t(direction) * (thickness - 1);
  const int64_t lowest = std::min<int64_t>(top, int64_t(top) + y1 - y0) + std::min<int64_t>(layer_reach, 0);
  const int64_t highest = std::max<int64_t>(top, int64_t(top) + y1 - y0) + std::max<int64_t>(layer_reach, 0);
  const bool rows_inside = lowest >= 0 && highest < ih->height;
  const int32_t layer_step = -direction * stride;
  SteppedQuotient source_column(box.w, length);
  SteppedQuotient rise(int32_t(y1) - y0, length);
  for (int32_t i = 0; i < length; ++i, source_column.advance(), rise.advance()) {
    const int32_t x = left + i;
    if (x < 0 || (x >> 3) >= band_bytes) continue;
    const int32_t c = source_column.value();
    const int32_t base = top + rise.value();
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    uint8_t* column = ih->data + (x >> 3);
    const int32_t* ink = layers.ink.data() + layers.start[size_t(c)];
    const int32_t* ink_end = layers.ink.data() + layers.start[size_t(c) + 1];
    if (rows_inside) {
      uint8_t* on_base = column + base * stride;
      for (; ink < ink_end; ++ink) on_base[*ink * layer_step] |= mask;
    } else {
      for (; ink < ink_end; ++ink) {
        const int32_t y = base - direction * *ink;
        if (y >= 0 && y < ih->height) column[y * stride] |= mask;
      }
    }
  }
  return 0;
}

void set_glyph_ink(bool drawn) { glyph_ink = drawn; }

void reset_glyph_state() { glyph_ink = true; }
