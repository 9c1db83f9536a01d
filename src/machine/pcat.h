// The plain PC/AT machine operations: the DOS/V ones, except the text cells,
// which go one by one through the video BIOS character services.
#pragma once
#include <cstdint>

#include "machine/qcommon.h"

int16_t graphic_init_at(int16_t mode);
void graphic_vramwrite_at(int32_t offset, const uint8_t* source, int32_t count, int16_t plane);
void set_cursor_at(uint8_t column, uint8_t row);
void current_cursor_at(uint8_t* column, uint8_t* row);
void text_vramwrite_at(const uint16_t* cells, int16_t count);
void text_vramread_at(uint16_t* cells, int16_t count);
MouseRegisters* mouse_int_at(int16_t function, int16_t x, int16_t y);
