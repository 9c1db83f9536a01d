// Loading of 1-bit image files (raw with a 16- or 6-byte header, Modified
// Huffman coded, run lists, Windows BMP) into a new ImageHandle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/image.h"

extern int32_t mh_bit_counter;

ImageHandle* load_ih(char* path, size_t capacity);
int16_t read_ih(char* path, size_t capacity, ImageHandle* header);
int16_t read_mhfile(const char* path, uint8_t* pixels, int16_t width, int16_t height);
int16_t read_cmpfile(const char* path, uint8_t* pixels, int16_t width, int16_t height);
ImageHandle* load_bmp(const char* path);
