// The printer output: the title block as printer text, every staff system
// read back from the image work file in slices and sent as bit-image bands
// (halved for the 180-dpi, A2 and PC-PR choices), a form feed at the end of
// each page, and the printer destination finished at the normal end (a file
// destination is claimed at the choice and put in place then).
#pragma once
#include <cstdint>

#include "image/image.h"
#include "run/output.h"

extern const PageSink printer_page_sink;

// Reads the staff system back through the band in slices of whole page rows
// and hands each to the installed printer_ImageOut.
void MIDI_PrintScore(ImageHandle* band);

// The title block and page ends through the installed printer operations;
// the BMP output uses them too (its byte output discards).
void printer_text_attributes(uint32_t attributes);
int16_t printer_text_line(const char* text);
void printer_form_feed();
