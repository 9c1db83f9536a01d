#include "output/dump.h"

#include <cstdio>

#include "notation/flags.h"
#include "notation/grid.h"
#include "run/options.h"
#include "song/notes.h"

namespace {

constexpr const char* HEADER =
    "system\ttrack\tstaff\tmeasure\tbeat\ttick96\tslot\ttime\tlength\tchannel\tpitch\tstep\thead\ttails\t"
    "flags\tbeam\tstem\tlink\txoffset\tdrawx\tdrawy\tvalue\tsounding\ttriplet\n";

// Names of the written values by their length in 32nds, as the divider makes
// them: the fraction of a whole note, with a dot for a dotted value.
struct WrittenValue {
  int32_t thirty_seconds;
  const char* name;
};
constexpr WrittenValue kWrittenValues[] = {
    {48, "1."},    // dotted whole
    {32, "1"},     // whole
    {24, "1/2."},  // dotted half
    {16, "1/2"},   // half
    {12, "1/4."},  // dotted quarter
    {8, "1/4"},    // quarter
    {6, "1/8."},   // dotted eighth
    {4, "1/8"},    // eighth
    {3, "1/16."},  // dotted sixteenth
    {2, "1/16"},   // sixteenth
    {1, "1/32"},   // thirty-second
};

// The written value of a note or rest: its stored length (for a triplet note
// three halves of what it sounds); "grace" for a note of no length, "-" for a
// length that is no printable value.
const char* written_value(const Note* note) {
  if (note->Length == 0) return "grace";
  int32_t d32 = MIDI_GetDiv(32);
  if (d32 <= 0 || note->Length % d32 != 0) return "-";
  for (const WrittenValue& value : kWrittenValues)
    if (value.thirty_seconds * d32 == note->Length) return value.name;
  return "-";
}

void dump_note(FILE* out, int16_t system_number, int32_t track_index, const Track* track, const Note* note) {
  std::fprintf(out, "%d\t%d\t%d\t%u\t%u\t%u\t%u\t%ld\t%ld\t%u\t%d\t%d\t%u\t%d\t%04x\t%02x\t%d\t%d\t%d\t%d\t%d\t%s\t%ld\t%d\n",
               system_number, int(track_index), track->DanNo, unsigned(note->Measure), unsigned(note->Beat),
               unsigned(note->Tick96), unsigned(note->Slot), long(note->Time), long(note->Length),
               unsigned(note->Channel), note->Pitch, note->Step, unsigned(note->Head), note->Tails,
               unsigned(note->Flags), unsigned(note->Beam), note->Stem, note->Link, note->XOffset, note->DrawX,
               note->DrawY, written_value(note), long(MIDI_GetNoteLength(note, 0)),
               (note->Flags & FLAG_TRIPLET) != 0 ? 1 : 0);
}

void dump_finished() {}

}  // namespace

const NotationSink dump_notation_sink = {dump_system, dump_finished};

void dump_system(int16_t system_number, int32_t first, int32_t count) {
  if (run_options.dump.empty()) return;
  // The first system of a run starts the file afresh.
  FILE* out = std::fopen(run_options.dump.c_str(), system_number <= 1 ? "w" : "a");
  if (out == nullptr) return;
  if (system_number <= 1) {
    // A grid chosen from the notes is named on a comment line before the columns.
    char grid[80];
    describe_note_grid(grid, sizeof grid);
    if (grid[0] != '\0') std::fprintf(out, "# note grid: %s\n", grid);
    std::fputs(HEADER, out);
  }
  int32_t track_index = 0;
  for (const Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++track_index) {
    if (track->DanNo == -1) continue;
    for (const Note* note = track->NoteList; note != nullptr; note = note->Next)
      if (note->Measure >= first && note->Measure < first + count) dump_note(out, system_number, track_index, track, note);
  }
  std::fclose(out);
}
