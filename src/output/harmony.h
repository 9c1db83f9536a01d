// Chord names as MusicXML harmony: the root letter with its sharp or flat,
// the kind named by the suffix (one table row per suffix) and a bass note
// after a slash. The suffix is kept as the text shown.
#pragma once
#include <string>
#include <string_view>

struct ChordSymbol {
  bool parsed = false;  // false: the text names no root and is shown as words
  char root_step = 'C';
  int root_alter = 0;
  std::string kind;     // a MusicXML kind value
  std::string suffix;   // the text after the root, as written
  bool has_bass = false;
  char bass_step = 'C';
  int bass_alter = 0;
};

ChordSymbol parse_chord_name(std::string_view text);
