// The PDF output: the whole score as one PDF file (song.pdf after song.mid),
// its pages composed as the printer lays them out (output/compose.h): the
// title block as real text, each staff system as a 1-bit image mask at 360
// dpi. Each page is written out when it is complete; the file, claimed
// against a second run when the output is chosen, is written under a
// temporary name and renamed into place at the normal end of the run.
#pragma once

#include "run/output.h"

extern const PageSink pdf_page_sink;

// Drops the document, its temporary file removed (every end of a run but
// the normal one, tests).
void reset_pdf_output();
