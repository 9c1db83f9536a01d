/*
 * Sends staff systems, text and form feeds to the printer through the callbacks in qcommon,
 * skipping a callback that is null. For a system, the work file is opened as fp_imgwork, and the
 * image is then read, reduced if the print type asks for it, and sent slice by slice through one
 * band.
 */
#include "output/printer.h"

#include <cstdio>

#include "image/band.h"
#include "machine/printer_port.h"
#include "machine/qcommon.h"
#include "output/choices.h"
#include "print/bitdown.h"
#include "run/workfiles.h"
#include "song/store.h"

namespace {

constexpr int32_t SLICE_ROW_STEP = 64;

bool reduces_image() {
  const OutputChoice* choice = choice_of_print_type(PrintType);
  return choice != nullptr && choice->halves_image;
}

void no_page_start(int16_t) {}

void print_system(int16_t) {
  fp_imgwork = std::fopen(imagetmp, "rb");
  // Without the work file the system is skipped silently.
  if (fp_imgwork == nullptr) return;
  MIDI_PrintScore(gSystem->PageImage);
  std::fclose(fp_imgwork);
  fp_imgwork = nullptr;
}

}  // namespace

const PageSink printer_page_sink = {printer_port_claim, no_page_start,     printer_text_attributes, printer_text_line,
                                    print_system,       printer_form_feed, printer_port_finish};

void printer_text_attributes(uint32_t attributes) {
  if (qcommon.printer_init != nullptr) qcommon.printer_init(attributes);
}

int16_t printer_text_line(const char* text) {
  return qcommon.printer_out != nullptr ? qcommon.printer_out(text) : 0;
}

void printer_form_feed() {
  if (qcommon.printer_int != nullptr) qcommon.printer_int(0x0C);
}

void MIDI_PrintScore(ImageHandle* band) {
  const int32_t bytes = gSystem->PageWidth / 8;
  if (band == nullptr || bytes <= 0) return;
  // Rounds the rows that fit down to a multiple of 64: room for 150 gives slices of 128. With room
  // for fewer than 64, the next line takes the unrounded count.
  int32_t rows_per_slice = IMAGE_AREA_BYTES / bytes / SLICE_ROW_STEP * SLICE_ROW_STEP;
  if (rows_per_slice == 0) rows_per_slice = IMAGE_AREA_BYTES / bytes;
  const bool reduce = reduces_image();
  int32_t remaining = gSystem->DanHeight;
  band->x_origin = 0;
  band->y_origin = 0;
  while (remaining > 0) {
    const int32_t n = remaining < rows_per_slice ? remaining : rows_per_slice;
    band->width = gSystem->PageWidth;
    band->height = int16_t(n);
    MIDI_ReadImage(band);
    if (reduce) bitdown_ih(band);
    if (qcommon.printer_ImageOut != nullptr) qcommon.printer_ImageOut(band);
    // Advances by the rows read, counted before any reduction, so the next slice starts right
    // below this one.
    band->y_origin = int16_t(band->y_origin + n);
    remaining -= n;
  }
  band->x_origin = 0;
  band->y_origin = 0;
  band->height = 0;
}
