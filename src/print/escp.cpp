// Stand-in until this module is built.
#include "print/escp.h"

uint8_t escp_ExtenedFlag = {};
int16_t escp_LFHeight = {};
int16_t pcpr_LFHeight = {};
void escp_Extened() {}
int16_t print_line(const uint8_t*, int32_t) { return 0; }
void escp_init(uint32_t) {}
int16_t escp_out(const char*) { return 0; }
int16_t escp_ImageOut(ImageHandle*) { return 0; }
void pcpr_init(uint32_t) {}
int16_t pcpr_out(const char*) { return 0; }
int16_t pcpr_ImageOut(ImageHandle*) { return 0; }
void PrinterIntDummy(uint8_t) {}
void reset_printer_state() {}
