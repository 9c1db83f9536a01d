// The BMP output: every staff system becomes a BMP file of its own in the
// current directory (p01.bmp, p02.bmp, ...; with -o PATH named after PATH:
// song.bmp gives song-1.bmp, song-2.bmp, ...), converted from the image work
// file, which is removed afterwards. The set is claimed against a second run
// at the choice; each file is written under a temporary name. The title block
// and page ends go to the printer operations, whose byte output discards for
// this choice.
#pragma once

#include "run/output.h"

extern const PageSink bmp_page_sink;

// Writes the image work file's staff system as a 1-bit BMP file at path.
void write_imagefile(const char* path);
// Numbering starts again at p01.bmp (tests, new run).
void reset_bmp_output_state();
