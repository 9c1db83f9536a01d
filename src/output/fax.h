// CCITT Group 4 (fax) coding of a 1-bit image through libtiff: the compact,
// lossless coding that PDF readers decode for black-and-white images, here
// for the staff systems of the PDF output.
#pragma once
#include <cstdint>
#include <vector>

// The Group 4 code of the rows (width / 8 bytes each, leftmost dot in the top
// bit, 1 = black); empty when libtiff fails.
std::vector<uint8_t> encode_group4(const uint8_t* rows, int32_t width, int32_t height);
