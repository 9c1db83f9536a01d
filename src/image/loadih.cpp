// Stand-in until this module is built.
#include "image/loadih.h"

int32_t mh_bit_counter = {};
ImageHandle* load_ih(char*, size_t) { return nullptr; }
int16_t read_ih(char*, size_t, ImageHandle*) { return 0; }
int16_t read_mhfile(const char*, uint8_t*, int16_t, int16_t) { return 0; }
int16_t read_cmpfile(const char*, uint8_t*, int16_t, int16_t) { return 0; }
ImageHandle* load_bmp(const char*) { return nullptr; }
