// Pages composed for the PDF and PNG outputs: the sheet of the chosen paper
// with the page image (PageWidth x PageHeight dots at 360 dpi) centred on it;
// the title block, gathered line by line with the heights of the printer's
// text model and set as text with pango; the staff system images taken from
// the system image, which each output places pixel for pixel; the page
// number at the foot of every page from the second on. The drawing steps
// take a cairo context whose unit is one dot and whose origin is the sheet's
// top left corner.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <vector>

#include "image/band.h"
#include "output/paper.h"

struct Sheet {
  double width_points, height_points;
  int32_t width, height;            // dots, rounded up as a 360-dpi rendering counts them
  int32_t page_width, page_height;  // the page image, dots
  int32_t left, top;                // its top left corner on the sheet
};

constexpr double POINTS_PER_DOT = 72.0 / 360.0;

// The sheet of the paper with a page image of that size centred on it, in
// whole dots so that every dot of the image falls on a dot of the sheet.
Sheet sheet_for(const Paper& paper, int32_t page_width, int32_t page_height);
// The sheet of the run: --paper and the page of the output choice.
Sheet run_sheet();

// The finished staff system (image/band): rows top-down of width / 8 bytes,
// leftmost dot in the top bit, 1 = ink; its width here counts the whole bytes
// only. Ends the run when there is none.
SystemImage read_system_image();

// The page sink steps that the PDF and PNG outputs share.
void compose_begin_page(int16_t number);
// Text attributes and lines of the title block: the heights are those of the
// printer's text model, so that the page breaks fall as on the printer.
void compose_text_attributes(uint32_t attributes);
int16_t compose_text_line(const char* text);
// Whether title block lines are held, not drawn yet.
bool compose_title_held();
// Draws the title block still held (before the first system of the page).
void compose_title_block(cairo_t* cr);
// Draws the title block still held and the page number.
void compose_end_page(cairo_t* cr);
// Forgets the title block and the page (tests, new run).
void reset_page_composer();
// Frees pango's font map, once no page is being made: the end of every run,
// after the PDF and PNG outputs have let go of their surfaces.
void release_page_fonts();

// A byte of image row (leftmost dot in the top bit) as cairo's 1-bit format
// holds it: in 32-bit words whose bit order follows the machine's byte order,
// so that on a little-endian machine the leftmost dot is the lowest bit.
uint8_t cairo_a1_byte(uint8_t image_byte);
// Copies the image's dots into a 1-bit cairo surface of its size.
void fill_a1_surface(cairo_surface_t* surface, const SystemImage& image);
