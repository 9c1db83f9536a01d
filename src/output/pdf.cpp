#include "output/pdf.h"

#include <cairo-pdf.h>

#include <string>

#include "output/compose.h"
#include "output/names.h"
#include "output/staged.h"
#include "song/store.h"
#include "util/sjis.h"

namespace {

struct PdfDocument {
  StagedFile file;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;  // unit: one dot of the sheet
};
PdfDocument pdf;

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  FILE* stream = static_cast<StagedFile*>(closure)->stream;
  if (stream == nullptr || std::fwrite(data, 1, length, stream) != length) return CAIRO_STATUS_WRITE_ERROR;
  return CAIRO_STATUS_SUCCESS;
}

void check_written() {
  if (cairo_surface_status(pdf.surface) != CAIRO_STATUS_SUCCESS || cairo_status(pdf.cr) != CAIRO_STATUS_SUCCESS)
    end_run_for_file("Cannot write", pdf.file.target);
}

void open_document() {
  if (!stage_file(&pdf.file, output_file_name("pdf", 0))) end_run_for_file("Cannot create", pdf.file.target);
  const Sheet sheet = run_sheet();
  pdf.surface = cairo_pdf_surface_create_for_stream(write_to_file, &pdf.file, sheet.width_points, sheet.height_points);
  std::string title = sjis_to_utf8(gSystem->Song->Title);
  cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_CREATOR, "korvane");
  pdf.cr = cairo_create(pdf.surface);
  cairo_scale(pdf.cr, POINTS_PER_DOT, POINTS_PER_DOT);
  check_written();
}

void begin_pdf_page(int16_t number) {
  if (pdf.surface == nullptr) open_document();
  compose_begin_page(number);
}

void pdf_system(int16_t page_y) { compose_system(pdf.cr, page_y); }

// cairo writes the finished page's content and images out at once, so the
// document holds no more than one page.
void end_pdf_page() {
  compose_end_page(pdf.cr);
  cairo_show_page(pdf.cr);
  check_written();
}

void release_document() {
  if (pdf.cr != nullptr) cairo_destroy(pdf.cr);
  if (pdf.surface != nullptr) cairo_surface_destroy(pdf.surface);
  pdf.cr = nullptr;
  pdf.surface = nullptr;
}

void finish_pdf() {
  if (pdf.surface == nullptr) return;
  cairo_surface_finish(pdf.surface);
  bool complete = cairo_surface_status(pdf.surface) == CAIRO_STATUS_SUCCESS;
  release_document();
  if (!close_staged(&pdf.file) || !complete || !commit_staged(&pdf.file))
    end_run_for_file("Cannot write", pdf.file.target);
}

}  // namespace

const PageSink pdf_page_sink = {begin_pdf_page, compose_text_attributes, compose_text_line,
                                pdf_system,     end_pdf_page,            finish_pdf};

void reset_pdf_output() {
  discard_staged_files();
  release_document();
  pdf.file = StagedFile{};
}
