// The MusicXML file: a notation sink that writes the measures of every drawn
// staff system into one MusicXML 4.0 score-partwise document, one part per
// staff with its tracks as voices. Each part is written as the systems come,
// held in memory while it is short and streamed into a work file of its own
// once it grows, and joined behind the part list at the end; the last
// measure of a system waits for the next, which tells what is tied into it. Its page sink takes nothing but claims the file's name when the output
// is chosen: the systems are laid out and drawn all the same, since the
// notation is final only then.
#pragma once
#include <string>

#include "run/output.h"

extern const NotationSink musicxml_notation_sink;
extern const PageSink musicxml_page_sink;

// The file the run writes: the path set, else -o PATH, else the MIDI file's
// base name with ".musicxml" in the current directory.
void set_musicxml_path(const std::string& path);
std::string musicxml_path();
// Every end of the run: the work files are removed, and a file not finished.
void close_musicxml();
// close_musicxml, and the path set is forgotten (tests, new run).
void reset_musicxml_state();
