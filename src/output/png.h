// The PNG output: one 1-bit grey PNG file per page (song-1.png, song-2.png,
// ... after song.mid) at 360 dpi with the resolution recorded, composed as
// the printer lays the page out (output/compose.h). The set is claimed
// against a second run when the output is chosen; each page is written under
// a temporary name when it is complete and put in place at once.
#pragma once

#include "run/output.h"

extern const PageSink png_page_sink;

// Drops the sheet (every end of a run, tests).
void reset_png_output();
