// Names of the PDF and PNG files: after the MIDI file, in the current
// directory (song.mid gives song.pdf, song-1.png, song-2.png, ...).
#pragma once
#include <cstdint>
#include <string>

// The file for the extension ("pdf", "png"); page 0 for the one file of the
// run, page n >= 1 for the n-th of a file per page.
std::string output_file_name(const char* extension, int16_t page);
