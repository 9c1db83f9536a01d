// The note grid: onset statistics of the played notes of every track, the
// shortest value and the swing chosen from them when the option file names
// no shortest value, and the straightening of swung notes before they are
// snapped. The conversion driver collects each track as it is read, chooses
// once all are read, and unswings each track before its timing adjustment,
// when the note-grid remedy is on.
#pragma once
#include <cstddef>

#include "song/notes.h"

void collect_note_grid(const Track* track);
// Sets the Song's Minimum, MinimumChosen and Swing from the notes collected
// (nothing when the option file named a shortest value).
void choose_note_grid();
// Moves swung notes to the straight places they were meant at: the played
// off-beat eighth goes to the middle of its quarter, the ticks between them
// stretch or shrink in proportion. Nothing without swing.
void unswing_track(Track* track);
// The choice in words ("shortest 16, swing 0.60"); empty when the notes chose
// nothing.
void describe_note_grid(char* text, size_t capacity);
// Forgets the statistics (tests, new run).
void reset_note_grid();
