#include "output/harmony.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* text;
  bool parsed;
  const char* root;  // step and alteration: "C", "F#", "Bb"
  const char* kind;
  const char* suffix;
  const char* bass;  // "" for none
};

std::string note_name(char step, int alter) {
  return std::string(1, step) + (alter > 0 ? "#" : alter < 0 ? "b" : "");
}

TEST(ChordNames, RootKindAndBassAreReadFromTheText) {
  const Case cases[] = {
      {"C", true, "C", "major", "", ""},
      {"Am7", true, "A", "minor-seventh", "m7", ""},
      {"G7", true, "G", "dominant", "7", ""},
      {"F#m7-5", true, "F#", "half-diminished", "m7-5", ""},
      {"Bbmaj7", true, "Bb", "major-seventh", "maj7", ""},
      {"Ebdim7", true, "Eb", "diminished-seventh", "dim7", ""},
      {"Dsus4", true, "D", "suspended-fourth", "sus4", ""},
      // A bass note after the slash.
      {"C/E", true, "C", "major", "", "E"},
      {"Am7/G", true, "A", "minor-seventh", "m7", "G"},
      {"D/F#", true, "D", "major", "", "F#"},
      // A suffix outside the table keeps its text with the kind "other".
      {"C7(#9)", true, "C", "other", "7(#9)", ""},
      // No root: shown as words.
      {"N.C.", false, "", "", "", ""},
      {"", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    ChordSymbol chord = parse_chord_name(c.text);
    ASSERT_EQ(chord.parsed, c.parsed) << c.text;
    if (!c.parsed) continue;
    EXPECT_EQ(note_name(chord.root_step, chord.root_alter), c.root) << c.text;
    EXPECT_EQ(chord.kind, c.kind) << c.text;
    EXPECT_EQ(chord.suffix, c.suffix) << c.text;
    EXPECT_EQ(chord.has_bass ? note_name(chord.bass_step, chord.bass_alter) : std::string(), c.bass) << c.text;
  }
}

}  // namespace
