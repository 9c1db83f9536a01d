// The image work file that holds the staff system being drawn, of which only a
// band is in the image area (PageImage); band selection before every drawing
// operation, printing of the finished system in slices, and conversion of the
// system into a BMP file.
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
void write_imagefile(const char* path);
void MIDI_PrintScore(ImageHandle* band);
