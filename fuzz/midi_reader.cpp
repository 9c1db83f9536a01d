// The MIDI file reader: the header and every track chunk of one file.
#include <cstring>

#include "harness.h"
#include "input/midifile.h"
#include "song/notes.h"
#include "song/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = scratch_file("f.mid", data, size);
  run_and_clean([&] {
    begin_run();
    std::snprintf(gSystem->MidiFileName, sizeof gSystem->MidiFileName, "%s", path.c_str());
    read_midifile(0);
    for (int16_t i = 1; i < MIDI_GetTrackCount(); ++i) {
      Track* previous = MIDI_GetTrack(i - 1);
      MIDI_FreeAllNotes(previous);
      read_midifile(i);
    }
  });
  return 0;
}
