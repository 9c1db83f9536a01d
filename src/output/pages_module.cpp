// The entry of korvane-pages.so: the PDF and PNG pages.
#include "output/compose.h"
#include "output/module.h"
#include "output/pdf.h"
#include "output/png.h"

namespace {

// An unfinished PDF is dropped here with its temporary file. Unlike reset_pages, this also
// releases the page fonts, last, after both outputs have let go of their cairo objects.
void close_pages() {
  reset_pdf_output();
  reset_png_output();
  release_page_fonts();
}

void reset_pages() {
  reset_page_composer();
  reset_pdf_output();
  reset_png_output();
}

constexpr PageModule MODULE = {&pdf_page_sink, &png_page_sink, close_pages, reset_pages};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PageModule* korvane_page_module() { return &MODULE; }
