// The PC-98 machine operations: graphics planes, the cursor and text cells
// through the console's escape sequences, text VRAM read-back with the JIS
// and box translation, and the NEC mouse driver.
#pragma once
#include <cstdint>

#include "machine/qcommon.h"

int16_t graphic_init_98(int16_t mode);
void graphic_vramwrite_98(int32_t offset, const uint8_t* source, int32_t count, int16_t plane);
void set_cursor_98(uint8_t column, uint8_t row);
void current_cursor_98(uint8_t* column, uint8_t* row);
void text_vramwrite_98(const uint16_t* cells, int16_t count);
void text_vramread_98(uint16_t* cells, int16_t count);
MouseRegisters* mouse_int_98(int16_t function, int16_t x, int16_t y);

// The box code shown by the JIS cell of row 2Bh, or 0.
uint8_t pc98_box_code(uint8_t jis_cell);

// The PC-98 cursor as last set, and the registers of the last mouse call.
extern uint8_t x98, y98;
extern MouseRegisters mouse_registers_98;
