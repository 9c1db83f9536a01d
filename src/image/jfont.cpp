// Stand-in until this module is built.
#include "image/jfont.h"

#include <cstring>

bool read_jfont24(uint16_t, uint8_t bitmap[72]) {
  std::memset(bitmap, 0, 72);
  return false;
}
