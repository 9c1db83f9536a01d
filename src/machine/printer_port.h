// The printer byte output of each machine: one byte at a time to the printer
// destination, waiting while it is busy and reporting faults until accepted.
#pragma once
#include <cstdint>

void printer_int_v(uint8_t byte);
void printer_int_98(uint8_t byte);
void printer_int_at(uint8_t byte);
