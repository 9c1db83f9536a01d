// The whole conversion of a MIDI file and its option file into BMP files and
// the MusicXML file. The input is the MIDI file, optionally followed by the
// marker "\xff\xffTXT" and the option text.
#include <unistd.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "image/glyphs.h"
#include "image/image.h"
#include "image/loadih.h"
#include "main/frame.h"
#include "main/midimain.h"
#include "output/musicxml.h"
#include "run/output.h"
#include "run/assets.h"
#include "song/store.h"

namespace {

const char MARKER[] = "\xff\xffTXT";

void load_font() {
  std::string font = find_program_asset("midifont.bmp");
  char path[4096];
  std::snprintf(path, sizeof path, "%s", font.c_str());
  font_ih = load_ih(path, sizeof path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t marker = input.find(MARKER, 0, 5);
  std::string midi = input.substr(0, marker);
  std::string text = marker == std::string::npos ? "" : input.substr(marker + 5);
  std::string midi_path = scratch_file("f.mid", reinterpret_cast<const uint8_t*>(midi.data()), midi.size());
  if (!text.empty()) scratch_file("f.txt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (chdir(scratch_dir().c_str()) != 0) return 0;
  run_and_clean([&] {
    begin_run();
    load_font();
    if (font_ih == nullptr) return;
    gSystem->PageImage = alloc_ih(65520, 8);
    std::snprintf(gSystem->MidiFileName, sizeof gSystem->MidiFileName, "%s", midi_path.c_str());
    std::snprintf(gSystem->Song->Title, sizeof gSystem->Song->Title, "f");
    apply_printer_choice(3);
    set_musicxml_path("f.musicxml");
    add_notation_sink(&musicxml_notation_sink);
    MIDI_main();
    finish_notation_sinks();
  });
  return 0;
}
