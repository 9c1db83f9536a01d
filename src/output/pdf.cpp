#include "output/pdf.h"

#include <cairo-pdf.h>

#include <deque>
#include <future>
#include <string>
#include <vector>

#include "output/compose.h"
#include "output/fax.h"
#include "output/names.h"
#include "run/outfile.h"
#include "song/store.h"
#include "util/sjis.h"
#include "util/workers.h"

namespace {

// A staff system on its way into the PDF: a copy of its image, coded on a
// worker thread while the next systems are drawn, placed on its page once the
// next page has been drawn too, and let go of once cairo has written it.
struct PendingSystem {
  std::vector<uint8_t> rows;
  SystemImage image;
  int32_t x, y;  // its top left corner on the sheet
  std::future<std::vector<uint8_t>> code;
  cairo_surface_t* mask = nullptr;
};

// Pages are written one behind: a finished page waits for its systems' codes
// while the next page is drawn. Its text is drawn already; cairo's current
// page is always the oldest page not written.
struct PdfDocument {
  OutFile file;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;  // unit: one dot of the sheet
  // The run ends without the document: cairo may finish it, into nothing.
  bool dropped = false;
  std::deque<PendingSystem> systems;             // of the page being drawn, top down
  std::deque<PendingSystem> finished_page;       // of the page waiting to be written
  bool page_finished = false;
  std::vector<std::vector<uint8_t>> spare_rows;  // copies of pages written, to be filled again
};
PdfDocument pdf;

cairo_status_t write_to_file(void*, const unsigned char* data, unsigned int length) {
  if (pdf.dropped) return CAIRO_STATUS_SUCCESS;
  if (pdf.file.stream == nullptr || std::fwrite(data, 1, length, pdf.file.stream) != length)
    return CAIRO_STATUS_WRITE_ERROR;
  return CAIRO_STATUS_SUCCESS;
}

std::string pdf_file_name() { return output_file_name("pdf", ""); }

// The file is this run's from the choice on: a second run writing it ends.
void claim_pdf_file() {
  if (!claim_output(pdf_file_name().c_str())) end_run_for_file("Cannot create", pdf_file_name());
}

void check_written() {
  if (cairo_surface_status(pdf.surface) != CAIRO_STATUS_SUCCESS || cairo_status(pdf.cr) != CAIRO_STATUS_SUCCESS)
    end_run_for_file("Cannot write", pdf_file_name());
}

void open_document() {
  if (!outfile_open(&pdf.file, pdf_file_name().c_str())) end_run_for_file("Cannot create", pdf_file_name());
  const Sheet sheet = run_sheet();
  pdf.surface = cairo_pdf_surface_create_for_stream(write_to_file, nullptr, sheet.width_points, sheet.height_points);
  std::string title = sjis_to_utf8(gSystem->Song->Title);
  cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_CREATOR, "korvane");
  pdf.cr = cairo_create(pdf.surface);
  cairo_scale(pdf.cr, POINTS_PER_DOT, POINTS_PER_DOT);
  check_written();
}

void free_bytes(void* bytes) { delete static_cast<std::vector<uint8_t>*>(bytes); }

void attach_mime_data(cairo_surface_t* surface, const char* type, std::vector<uint8_t> data) {
  auto* held = new std::vector<uint8_t>(std::move(data));
  cairo_surface_set_mime_data(surface, type, held->data(), held->size(), free_bytes, held);
}

// A surface of the image's size for its code to stand in for. cairo writes
// the code and never reads the surface's dots, so where the copied rows have
// the layout of a cairo surface the surface is made on them as they are,
// without a buffer of its own to clear and copy.
cairo_surface_t* coded_surface(const SystemImage& image) {
  if (cairo_format_stride_for_width(CAIRO_FORMAT_A1, image.width) != image.bytes_per_row)
    return cairo_image_surface_create(CAIRO_FORMAT_A1, image.width, image.height);
  return cairo_image_surface_create_for_data(const_cast<uint8_t*>(image.rows), CAIRO_FORMAT_A1, image.width,
                                             image.height, image.bytes_per_row);
}

// The system as a 1-bit cairo surface for cairo to mask with. It carries the
// image's Group 4 code, which cairo writes into the PDF as it is (a
// CCITTFaxDecode image mask) instead of compressing the dots itself: faster,
// and a third of the size. Without the code, the dots are filled in.
cairo_surface_t* mask_surface(PendingSystem* system) {
  const SystemImage& image = system->image;
  std::vector<uint8_t> code = system->code.get();
  if (code.empty()) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, image.width, image.height);
    fill_a1_surface(surface, image);
    return surface;
  }
  cairo_surface_t* surface = coded_surface(image);
  std::string params = "Columns=" + std::to_string(image.width) + " Rows=" + std::to_string(image.height) +
                       " K=-1 BlackIs1=true";
  attach_mime_data(surface, CAIRO_MIME_TYPE_CCITT_FAX, std::move(code));
  attach_mime_data(surface, CAIRO_MIME_TYPE_CCITT_FAX_PARAMS, std::vector<uint8_t>(params.begin(), params.end()));
  return surface;
}

// Inks the page through the image, one image dot on one dot of the sheet, on
// a white ground of the image's size: a rasteriser that covers the dots just
// past an image's last row (poppler does) would otherwise carry that row into
// the first row of the system below.
void place_mask(cairo_surface_t* image, int32_t x, int32_t y) {
  cairo_rectangle(pdf.cr, x, y, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
  cairo_set_source_rgb(pdf.cr, 1, 1, 1);
  cairo_fill(pdf.cr);
  cairo_pattern_t* mask = cairo_pattern_create_for_surface(image);
  cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
  cairo_matrix_t placement;
  cairo_matrix_init_translate(&placement, -x, -y);
  cairo_pattern_set_matrix(mask, &placement);
  cairo_set_source_rgb(pdf.cr, 0, 0, 0);
  cairo_mask(pdf.cr, mask);
  cairo_pattern_destroy(mask);
}

void begin_pdf_page(int16_t number) {
  if (pdf.surface == nullptr) open_document();
  compose_begin_page(number);
}

// Lets go of the systems of a page that cairo has written, which dropped its
// own hold on their masks; a run that ends early waits for the coding still
// going on in the copies.
void release_systems(std::deque<PendingSystem>* systems) {
  for (PendingSystem& system : *systems) {
    if (system.code.valid()) system.code.wait();
    if (system.mask != nullptr) cairo_surface_destroy(system.mask);
    pdf.spare_rows.push_back(std::move(system.rows));
  }
  systems->clear();
}

// Places the finished page's systems and has cairo write the page out.
void write_finished_page() {
  if (!pdf.page_finished) return;
  for (PendingSystem& system : pdf.finished_page) {
    system.mask = mask_surface(&system);
    place_mask(system.mask, system.x, system.y);
  }
  cairo_show_page(pdf.cr);
  release_systems(&pdf.finished_page);
  pdf.page_finished = false;
  check_written();
}

// Copies the system image, whose buffer the next system is drawn into, and
// starts its coding. A title block to draw first lets the page before be
// written.
void pdf_system(int16_t page_y) {
  if (compose_title_held()) write_finished_page();
  compose_title_block(pdf.cr);
  const Sheet sheet = run_sheet();
  const SystemImage image = read_system_image();
  PendingSystem& system = pdf.systems.emplace_back();
  if (!pdf.spare_rows.empty()) {
    system.rows = std::move(pdf.spare_rows.back());
    pdf.spare_rows.pop_back();
  }
  system.rows.assign(image.rows, image.rows + size_t(image.bytes_per_row) * size_t(image.height));
  system.image = image;
  system.image.rows = system.rows.data();
  system.x = sheet.left;
  system.y = sheet.top + page_y;
  system.code = run_on_workers([copy = system.image] { return encode_group4(copy.rows, copy.width, copy.height); });
}

// The page before is written; this one gets its text and waits for its
// systems' codes while the next page is drawn.
void end_pdf_page() {
  write_finished_page();
  compose_end_page(pdf.cr);
  pdf.finished_page = std::move(pdf.systems);
  pdf.systems.clear();
  pdf.page_finished = true;
}

void release_document() {
  release_systems(&pdf.systems);
  release_systems(&pdf.finished_page);
  pdf.page_finished = false;
  if (pdf.cr != nullptr) cairo_destroy(pdf.cr);
  if (pdf.surface != nullptr) cairo_surface_destroy(pdf.surface);
  pdf.cr = nullptr;
  pdf.surface = nullptr;
}

void finish_pdf() {
  if (pdf.surface == nullptr) return;
  write_finished_page();
  cairo_surface_finish(pdf.surface);
  bool complete = cairo_surface_status(pdf.surface) == CAIRO_STATUS_SUCCESS;
  release_document();
  if (!complete) outfile_discard(&pdf.file);
  if (!complete || !outfile_commit(&pdf.file)) end_run_for_file("Cannot write", pdf_file_name());
}

}  // namespace

const PageSink pdf_page_sink = {claim_pdf_file, begin_pdf_page, compose_text_attributes, compose_text_line,
                                pdf_system,     end_pdf_page,   finish_pdf};

void reset_pdf_output() {
  pdf.dropped = true;
  release_document();
  if (pdf.file.stream != nullptr) outfile_discard(&pdf.file);
  pdf = PdfDocument{};
}
