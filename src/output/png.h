// The PNG output: one 1-bit grey PNG file per page (song-1.png, song-2.png,
// ... after song.mid) at 360 dpi with the resolution recorded, composed as
// the printer lays the page out (output/compose.h). Each page is written
// when it is complete; the files are renamed into place at the normal end
// of the run.
#pragma once

#include "run/output.h"

extern const PageSink png_page_sink;

// Drops the sheet and the pages not renamed into place (tests, new run).
void reset_png_output();
