// The entry of korvane-musicxml.so: the MusicXML file.
#include "output/module.h"
#include "output/musicxml.h"

namespace {

constexpr MusicXmlModule MODULE = {&musicxml_page_sink, &musicxml_notation_sink, close_musicxml,
                                   reset_musicxml_state};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MusicXmlModule* korvane_musicxml_module() { return &MODULE; }
