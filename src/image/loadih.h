// Loading of 1-bit image files (raw with a 16- or 6-byte header, Modified
// Huffman coded, run lists, Windows BMP) into a new ImageHandle, with the
// T.4 one-dimensional code tables and the decoding trees built from them.
// The program frame loads the font image with load_ih at start-up.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image.h"

// Bit position of the MH reader, counted from the start of the current row.
extern int32_t mh_bit_counter;

// One code of the T.4 tables: a run length and its bits, most significant
// first, as a text of '0' and '1'.
struct MhCode {
  uint16_t run;
  const char* bits;
};
extern const std::span<const MhCode> mh_white_codes;
extern const std::span<const MhCode> mh_black_codes;
// The make-up codes 1792 .. 2560 shared by both colours.
extern const std::span<const MhCode> mh_extended_codes;

// Decoding tree of 3-byte nodes (child for bit 0, value, child for bit 1);
// node 0 is the root and a child index of 0 leads back to it.
constexpr int MH_TREE_NODES = 208;
using MhTree = std::array<std::array<uint8_t, 3>, MH_TREE_NODES>;
extern const MhTree mh_white_tree;
extern const MhTree mh_black_tree;

ImageHandle* load_ih(char* path, size_t capacity);
int16_t read_ih(char* path, size_t capacity, ImageHandle* header);
int16_t read_mhfile(const char* path, uint8_t* pixels, int16_t width, int16_t height);
int16_t read_cmpfile(const char* path, uint8_t* pixels, int16_t width, int16_t height);
ImageHandle* load_bmp(const char* path);

// Decodes one coded row of `size` bytes into `row` (width / 8 bytes, ORed);
// sets *consumed to the bytes up to and including the row's 00 01 pair.
// Returns width minus the dots decoded.
int16_t mh2pix(int16_t width, int32_t* consumed, const uint8_t* coded, size_t size, uint8_t* row);
// One run length (make-up codes plus the terminating code) read at
// mh_bit_counter; -1 when the data ends first.
int32_t mh_length(const uint8_t* coded, size_t size, const MhTree& tree);
