// The staff system being drawn, held whole in memory (the system image): its
// rows of PageWidth / 8 bytes, top row first, in one buffer sized by the page,
// of which the drawing sees one band at a time in the image area (PageImage).
// The blank system image, band selection before every drawing operation, the
// band's reading and writing, and the finished system for the outputs.
#pragma once
#include <cstdint>

#include "image/image.h"

// Size of the image area's pixel block (System's PageImage); the band is
// always the image area, which draws straight in its window of the system
// image while that window lies wholly there.
constexpr int32_t IMAGE_AREA_BYTES = 65520;

// The finished (or unfinished) system: `height` rows of `bytes_per_row` bytes
// (the dots of `width` that fill whole bytes), top row first; rows is null
// when no system image could be made.
struct SystemImage {
  const uint8_t* rows;
  int32_t bytes_per_row;
  int16_t width;
  int16_t height;
};

void MIDI_CheckDiskSpace(uint32_t bytes);
// Starts a blank system image of PageWidth x DanHeight; returns 0. When its
// buffer cannot be had, system_image() gives no rows.
int16_t clear_imagefile();
SystemImage system_image();
void MIDI_ReadImage(ImageHandle* band);
void MIDI_WriteImage(ImageHandle* band);
int16_t midi_check_ih(ImageHandle* band, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
// Gives the buffer back (tests, new run, end of the run).
void reset_band_state();
