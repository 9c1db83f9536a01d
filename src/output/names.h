// Names of the PDF and PNG files: with -o PATH, PATH itself for the one file
// of a run and PATH numbered for a file per page (song.png: song-1.png,
// song-2.png, ...); otherwise after the MIDI file, in the current directory
// (song.mid gives song.pdf, song-1.png, ...).
#pragma once
#include <cstdint>
#include <string>

// The file for the extension ("pdf", "png"); page 0 for the one file of the
// run, page n >= 1 for the n-th of a file per page.
std::string output_file_name(const char* extension, int16_t page);
