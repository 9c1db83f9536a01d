// Printer drivers: ESC/P24 (BJ10v extended 360-dpi graphics or standard 180
// dpi) and PC-PR, each with text attributes, text lines and bit-image bands,
// and the byte output that discards everything for the BMP choices.
#pragma once
#include <cstdint>

#include "image/image.h"

// Bits of the text attributes that printer_init takes; the high word resets
// the printer (text mode off before the graphics).
namespace text_attribute {
constexpr uint32_t TEXT_MODE = 0x0001;
constexpr uint32_t CENTRE = 0x0040;
constexpr uint32_t RIGHT = 0x0080;
constexpr uint32_t PITCH_12 = 0x0100;
constexpr uint32_t PROPORTIONAL = 0x0200;
constexpr uint32_t CONDENSED = 0x0400;
constexpr uint32_t BOLD = 0x0800;
constexpr uint32_t DOUBLE_HEIGHT = 0x1000;
constexpr uint32_t DOUBLE_WIDTH = 0x2000;
constexpr uint32_t ITALIC = 0x4000;
constexpr uint32_t UNDERLINE = 0x8000;
constexpr uint32_t RESET_WORD = 0x00010000;
}  // namespace text_attribute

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
