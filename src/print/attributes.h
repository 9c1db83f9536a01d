// The printer text attributes: the bits of the word that the page layout
// hands to the page sink for the title-block lines and that the printer
// drivers (print/escp) and the PDF and PNG composer (output/compose) read.
#pragma once
#include <cstdint>

// Bits of the text attributes; the high word resets the printer (text mode
// off before the graphics).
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
