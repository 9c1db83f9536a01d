#include "output/dump.h"

#include <cstdio>
#include <string>

#include "run/exit.h"
#include "run/options.h"
#include "run/outfile.h"
#include "song/notes.h"

namespace {

constexpr const char* HEADER =
    "system\ttrack\tstaff\tmeasure\tbeat\ttick96\tslot\ttime\tlength\tchannel\tpitch\tstep\thead\ttails\t"
    "flags\tbeam\tstem\tlink\txoffset\tdrawx\tdrawy\n";

void dump_note(FILE* out, int16_t system_number, int32_t track_index, const Track* track, const Note* note) {
  std::fprintf(out, "%d\t%d\t%d\t%u\t%u\t%u\t%u\t%ld\t%ld\t%u\t%d\t%d\t%u\t%d\t%04x\t%02x\t%d\t%d\t%d\t%d\t%d\n",
               system_number, int(track_index), track->DanNo, unsigned(note->Measure), unsigned(note->Beat),
               unsigned(note->Tick96), unsigned(note->Slot), long(note->Time), long(note->Length),
               unsigned(note->Channel), note->Pitch, note->Step, unsigned(note->Head), note->Tails,
               unsigned(note->Flags), unsigned(note->Beam), note->Stem, note->Link, note->XOffset, note->DrawX,
               note->DrawY);
}

OutFile dump_file;
std::string failure_message;

// A dump asked for that cannot be written ends the run, naming it.
[[noreturn]] void end_without_dump(const char* what) {
  failure_message = std::string(what) + " " + run_options.dump + "\n";
  qexit_status(failure_message.c_str(), 1);
}

void start_dump() {
  if (run_options.dump.empty()) return;
  claim_output(run_options.dump.c_str());
  if (!outfile_open(&dump_file, run_options.dump.c_str())) end_without_dump("Cannot create");
  std::fputs(HEADER, dump_file.stream);
}

void finish_dump() {
  if (dump_file.stream != nullptr && !outfile_commit(&dump_file)) end_without_dump("Cannot write");
}

}  // namespace

const NotationSink dump_notation_sink = {start_dump, dump_system, finish_dump};

void close_dump() { outfile_discard(&dump_file); }

void dump_system(int16_t system_number, int32_t first, int32_t count) {
  FILE* out = dump_file.stream;
  if (out == nullptr) return;
  int32_t track_index = 0;
  for (const Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++track_index) {
    if (track->DanNo == -1) continue;
    for (const Note* note = track->NoteList; note != nullptr; note = note->Next)
      if (note->Measure >= first && note->Measure < first + count) dump_note(out, system_number, track_index, track, note);
  }
}
