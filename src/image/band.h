// The image work file that holds the staff system being drawn, of which only a
// band is in the image area (PageImage): the blank system image, band
// selection before every drawing operation, and the band's reading and
// writing (also used by the outputs to read the finished system back).
#pragma once
#include <cstdint>
#include <cstdio>

#include "image/image.h"

// Size of the image area's pixel block (System's PageImage); the band is
// always the image area.
constexpr int32_t IMAGE_AREA_BYTES = 65520;

extern FILE* fp_imgwork;

void MIDI_CheckDiskSpace(uint32_t bytes);
int16_t clear_imagefile();
void MIDI_ReadImage(ImageHandle* band);
void MIDI_WriteImage(ImageHandle* band);
int16_t midi_check_ih(ImageHandle* band, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
