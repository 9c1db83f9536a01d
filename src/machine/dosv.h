// The DOS/V machine operations: video mode, graphics planes through the VGA
// map mask, BIOS text cursor, the DOS/V text buffer of cells, the mouse
// driver, and the VGA register helpers used by the image display.
#pragma once
#include <cstdint>

#include "machine/qcommon.h"

int16_t graphic_init_v(int16_t mode);
void graphic_vramwrite_v(int32_t offset, const uint8_t* source, int32_t count, int16_t plane);
void set_cursor_v(uint8_t column, uint8_t row);
void current_cursor_v(uint8_t* column, uint8_t* row);
void text_vramwrite_v(const uint16_t* cells, int16_t count);
void text_vramread_v(uint16_t* cells, int16_t count);
MouseRegisters* mouse_int_v(int16_t function, int16_t x, int16_t y);

void MapMask(uint8_t planes);
// "Paletto" is spelled as in the original program's interface.
void SetPaletto(uint8_t index, uint8_t value);
void SetColor(uint8_t colour);
void ResetColor();

// The registers of the last DOS/V mouse call.
extern MouseRegisters mouse_registers_v;
