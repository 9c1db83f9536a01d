// The outputs built on large libraries (the PDF and PNG pages on cairo,
// pango, libtiff and libpng; MusicXML on libxml2) sit in a module of their
// own, korvane-outputs.so, loaded only when one of them is chosen, so that a
// run of any other output starts without loading those libraries.
#pragma once

#include "run/output.h"

struct OutputModule {
  const PageSink* pdf;
  const PageSink* png;
  const PageSink* musicxml_pages;  // takes nothing: the systems are drawn for the notation
  const NotationSink* musicxml;
  // At every end of the run: drops what is unfinished, frees the fonts.
  void (*close)();
  // Back to the start (tests, new run).
  void (*reset)();
};

// The name of the module's entry, a function returning the OutputModule.
constexpr const char* OUTPUT_MODULE_ENTRY = "korvane_output_module";

// The module: found in the program itself when it is linked in (tests, fuzz
// targets), else loaded from beside the program or from the installed module
// folder. Ends the run with a message when it cannot be loaded.
const OutputModule& output_module();
// Close and reset of the module, when it is loaded.
void close_output_module();
void reset_output_module();
