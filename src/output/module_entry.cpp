// The entry of korvane-outputs.so: the outputs that need the large libraries.
#include "output/compose.h"
#include "output/module.h"
#include "output/musicxml.h"
#include "output/pdf.h"
#include "output/png.h"

namespace {

// The fonts go last, once both page outputs are reset.
void close_module_outputs() {
  close_musicxml();
  reset_pdf_output();
  reset_png_output();
  release_page_fonts();
}

// Unlike closing, this leaves the font map in place and clears the page composer.
void reset_module_outputs() {
  reset_musicxml_state();
  reset_page_composer();
  reset_pdf_output();
  reset_png_output();
}

// The initializer is positional, so its order must be that of the record's fields.
constexpr OutputModule MODULE = {&pdf_page_sink,          &png_page_sink,        &musicxml_page_sink,
                                 &musicxml_notation_sink, close_module_outputs, reset_module_outputs};

}  // namespace

// C linkage keeps the name unmangled, so that dlsym can find it.
extern "C" __attribute__((visibility("default"))) const OutputModule* korvane_output_module() { return &MODULE; }
