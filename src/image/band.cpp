// Stand-in until this module is built.
#include "image/band.h"

FILE* fp_imgwork = {};
void MIDI_CheckDiskSpace(uint32_t) {}
int16_t clear_imagefile() { return 0; }
void MIDI_ReadImage(ImageHandle*) {}
void MIDI_WriteImage(ImageHandle*) {}
int16_t midi_check_ih(ImageHandle*, int16_t, int16_t, int16_t, int16_t) { return 0; }
void write_imagefile(const char*) {}
void MIDI_PrintScore(ImageHandle*) {}
