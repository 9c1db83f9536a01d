// Stand-in until this module is built.
#include "print/bitdown.h"

const uint8_t BitDown[256] = {};
int16_t bitdown_ih(ImageHandle*) { return 0; }
