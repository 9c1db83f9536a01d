#include "output/dump.h"

#include <cstdio>
#include <string>

#include "notation/grid.h"
#include "run/exit.h"
#include "run/options.h"
#include "run/outfile.h"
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

OutFile dump_file;
bool header_written = false;
std::string failure_message;

// A grid chosen from the notes is named on a comment line before the columns;
// it is known once the first system is drawn.
void write_header(FILE* out) {
  char grid[80];
  describe_note_grid(grid, sizeof grid);
  if (grid[0] != '\0') std::fprintf(out, "# note grid: %s\n", grid);
  std::fputs(HEADER, out);
  header_written = true;
}

// A dump asked for that cannot be written ends the run, naming it.
[[noreturn]] void end_without_dump(const char* what) {
  failure_message = std::string(what) + " " + run_options.dump + "\n";
  qexit_status(failure_message.c_str(), 1);
}

void start_dump() {
  if (run_options.dump.empty()) return;
  claim_output(run_options.dump.c_str());
  if (!outfile_open(&dump_file, run_options.dump.c_str())) end_without_dump("Cannot create");
  header_written = false;
}

void finish_dump() {
  if (dump_file.stream == nullptr) return;
  if (!header_written) write_header(dump_file.stream);
  if (!outfile_commit(&dump_file)) end_without_dump("Cannot write");
}

}  // namespace

const NotationSink dump_notation_sink = {start_dump, dump_system, finish_dump};

void close_dump() { outfile_discard(&dump_file); }

void dump_system(int16_t system_number, int32_t first, int32_t count) {
  FILE* out = dump_file.stream;
  if (out == nullptr) return;
  if (!header_written) write_header(out);
  int32_t track_index = 0;
  for (const Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++track_index) {
    if (track->DanNo == -1) continue;
    for (const Note* note = track->NoteList; note != nullptr; note = note->Next)
      if (note->Measure >= first && note->Measure < first + count) dump_note(out, system_number, track_index, track, note);
  }
}
