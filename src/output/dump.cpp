#include "output/dump.h"

#include <cstdio>

#include "run/options.h"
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

void dump_finished() {}

}  // namespace

const NotationSink dump_notation_sink = {dump_system, dump_finished};

void dump_system(int16_t system_number, int32_t first, int32_t count) {
  if (run_options.dump.empty()) return;
  // The first system of a run starts the file afresh.
  FILE* out = std::fopen(run_options.dump.c_str(), system_number <= 1 ? "w" : "a");
  if (out == nullptr) return;
  if (system_number <= 1) std::fputs(HEADER, out);
  int32_t track_index = 0;
  for (const Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++track_index) {
    if (track->DanNo == -1) continue;
    for (const Note* note = track->NoteList; note != nullptr; note = note->Next)
      if (note->Measure >= first && note->Measure < first + count) dump_note(out, system_number, track_index, track, note);
  }
  std::fclose(out);
}
