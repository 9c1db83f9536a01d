// Stand-in until this module is built: bytes are dropped.
#include "machine/printer_port.h"

void printer_int_v(uint8_t) {}
void printer_int_98(uint8_t) {}
void printer_int_at(uint8_t) {}
