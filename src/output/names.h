// Names of the PDF and PNG files: with -o PATH, PATH itself for the one file
// of a run and PATH numbered for a file per page (song.png: song-1.png,
// song-2.png, ...); otherwise after the MIDI file, in the current directory
// (song.mid gives song.pdf, song-1.png, ...). Also the ending of the run for
// a file that cannot be made or written.
#pragma once
#include <string>

// The file for the extension ("pdf", "png"): the one file of the run for an
// empty number, else the file of that number ("1" for the first; "N" names
// the whole set in its claim).
std::string output_file_name(const char* extension, const std::string& number);

// Ends the run with "Cannot create NAME" or "Cannot write NAME" (the verb
// given), an error end.
[[noreturn]] void end_run_for_file(const char* verb, const std::string& name);
