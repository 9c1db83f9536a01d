// Printer drivers: ESC/P24 (BJ10v extended 360-dpi graphics or standard 180
// dpi) and PC-PR, each with text attributes, text lines and bit-image bands,
// and the byte output that discards everything for the BMP choices.
#pragma once
#include <cstdint>

#include "image/image.h"
#include "print/attributes.h"

// escp_ExtenedFlag and escp_Extened are spelled as in the original program's interface.
extern uint8_t escp_ExtenedFlag;
extern int16_t escp_LFHeight;
extern int16_t pcpr_LFHeight;

void escp_Extened();
int16_t print_line(const uint8_t* bytes, int32_t count);
void escp_init(uint32_t attributes);
int16_t escp_out(const char* text);
int16_t escp_ImageOut(ImageHandle* band);
void pcpr_init(uint32_t attributes);
int16_t pcpr_out(const char* text);
int16_t pcpr_ImageOut(ImageHandle* band);
void PrinterIntDummy(uint8_t byte);
// Back to the initial attribute states (tests, new run).
void reset_printer_state();
