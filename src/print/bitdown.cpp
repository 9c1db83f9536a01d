#include "print/bitdown.h"

#include <cstddef>

namespace {

constexpr std::array<uint8_t, 256> make_bitdown() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    uint8_t nibble = 0;
    for (int pair = 0; pair < 4; ++pair)
      if ((b >> (6 - 2 * pair)) & 3) nibble = uint8_t(nibble | (8 >> pair));
    table[size_t(b)] = nibble;
  }
  return table;
}

}  // namespace

const std::array<uint8_t, 256> BitDown = make_bitdown();

int16_t bitdown_ih(ImageHandle* band) {
  if (band == nullptr) return 0;
  int bytes = band->width / 8;
  int rows = band->height;
  int out_rows = (rows + 1) / 2;
  int out_bytes = (bytes + 1) / 2;
  const size_t stride = size_t(ih_stride(band));
  uint8_t* pixels = band->data;
  // Output rows and bytes never lie after the input bytes still to be read,
  // so the band is reduced in place from its start; its rows end up next to
  // each other.
  for (int i = 0; i < out_rows; ++i) {
    uint8_t* even = pixels + size_t(2 * i) * stride;
    if (2 * i < rows - 1) {
      const uint8_t* odd = even + stride;
      for (int b = 0; b < bytes; ++b) even[b] = uint8_t(even[b] | odd[b]);
    }
    uint8_t* out = pixels + size_t(i) * size_t(out_bytes);
    for (int j = 0; j < out_bytes; ++j) {
      uint8_t high = BitDown[even[2 * j]];
      uint8_t low = 2 * j < bytes - 1 ? BitDown[even[2 * j + 1]] : 0;
      out[j] = uint8_t((high << 4) | low);
    }
  }
  band->width = int16_t(out_bytes * 8);
  band->height = int16_t(out_rows);
  band->stride = 0;
  return 0;
}
