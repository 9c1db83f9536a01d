// The option file reader, on a song of four tracks and eight 4/4 bars.
#include <string>

#include "harness.h"
#include "input/miditext.h"
#include "song/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  run_and_clean([&] {
    begin_run();
    gSystem->Song->Division = 480;
    MIDI_AddTrack(4);
    for (int16_t i = 0; i < 4; ++i) MIDI_GetTrack(i)->DanNo = int8_t(i);
    MIDI_InitDan(4);
    Rhythm common{nullptr, 0, 1920, 480, 0, 4, 4};
    MIDI_AddRhythm(&common);
    MIDI_SetMeasureCount(8);
    apply_miditext(text.data());
  });
  return 0;
}
