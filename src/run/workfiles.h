// The four work files of a run (the note work files, the measure index and
// the image work file): their names, made and reserved in TEMP (else TMPDIR,
// else /tmp) at start-up, and their removal at the end of the run.
#pragma once
#include <cstdint>

#include "util/fileio.h"

// Full paths of the four work files; empty when no name could be made.
extern char FNoteTmp[PATH_CAPACITY];
extern char FNoteMaster[PATH_CAPACITY];
extern char FNoteMasterIndex[PATH_CAPACITY];
extern char imagetmp[PATH_CAPACITY];

// Makes and reserves one work file name; 1 on success, 0 when no name was
// made (the buffer is then left unchanged).
int16_t MIDI_SetFileName(char* name);
// Removes the work files that have names (a missing file is no error);
// async-signal-safe, so that a handler ending the process at once can call it.
void remove_work_files();
