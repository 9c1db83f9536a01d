// The --dump file: one tab-separated line per note and rest of every drawn
// staff system, after a header line naming the columns: the note's fields as
// drawn, then its written value, its sounding length and its triplet flag. It
// is a notation sink: opened when the run begins, handed every system the
// page layout outputs, and put in place at the normal end (a dump that cannot
// be written ends the run).
#pragma once
#include <cstdint>

#include "run/output.h"

extern const NotationSink dump_notation_sink;

// Appends the notes of the system's measures (first .. first + count - 1).
void dump_system(int16_t system_number, int32_t first, int32_t count);
// Every end of the run: a dump not finished is removed.
void close_dump();
