// The outputs built on libraries that the others do not need sit in modules
// of their own, loaded only when one of them is chosen, so that a run of any
// other output starts without those libraries: korvane-pages.so holds the PDF and PNG pages
// (cairo, pango, libtiff, libpng), korvane-musicxml.so the MusicXML file
// (tinyxml2).
#pragma once

#include "run/output.h"

struct PageModule {
  const PageSink* pdf;
  const PageSink* png;
  // At every end of the run: drops what is unfinished, frees the fonts.
  void (*close)();
  // Back to the start (tests, new run).
  void (*reset)();
};

struct MusicXmlModule {
  const PageSink* pages;  // takes nothing: the systems are drawn for the notation
  const NotationSink* notation;
  void (*close)();
  void (*reset)();
};

// Each module: found in the program itself when it is linked in (tests, fuzz
// targets), else loaded from beside the program or from the installed
// module folder. Ends the run with a message when it cannot be loaded.
const PageModule& page_module();
const MusicXmlModule& musicxml_module();
// Close and reset of the modules that are loaded.
void close_output_modules();
void reset_output_modules();
