/*
 * Splits a chord name from left to right into root letter, sharp or flat, suffix and trailing
 * bass, and looks the suffix up in a table. A text counts as a chord as soon as it starts with a
 * capital A to G; a suffix that the table lacks still gives a parsed chord, of kind "other".
 */
#include "output/harmony.h"

namespace {

struct SuffixKind {
  const char* suffix;
  const char* kind;
};

// Suffixes as chord names are written, and the kind each names.
constexpr SuffixKind kSuffixKinds[] = {
    {"", "major"},
    {"M", "major"},
    {"maj", "major"},
    {"m", "minor"},
    {"min", "minor"},
    {"-", "minor"},
    {"7", "dominant"},
    {"M7", "major-seventh"},
    {"maj7", "major-seventh"},
    {"m7", "minor-seventh"},
    {"min7", "minor-seventh"},
    {"-7", "minor-seventh"},
    {"mM7", "major-minor"},
    {"m(M7)", "major-minor"},
    {"dim", "diminished"},
    {"o", "diminished"},
    {"dim7", "diminished-seventh"},
    {"o7", "diminished-seventh"},
    {"aug", "augmented"},
    {"+", "augmented"},
    {"aug7", "augmented-seventh"},
    {"+7", "augmented-seventh"},
    {"7+5", "augmented-seventh"},
    {"m7-5", "half-diminished"},
    {"m7b5", "half-diminished"},
    {"m7(b5)", "half-diminished"},
    {"6", "major-sixth"},
    {"M6", "major-sixth"},
    {"m6", "minor-sixth"},
    {"9", "dominant-ninth"},
    {"M9", "major-ninth"},
    {"maj9", "major-ninth"},
    {"m9", "minor-ninth"},
    {"11", "dominant-11th"},
    {"13", "dominant-13th"},
    {"sus4", "suspended-fourth"},
    {"sus", "suspended-fourth"},
    {"sus2", "suspended-second"},
    {"5", "power"},
};

bool is_step(char c) { return c >= 'A' && c <= 'G'; }

// A sharp or flat after a note letter; returns the characters it takes.
size_t alteration(std::string_view text, size_t at, int* alter) {
  *alter = 0;
  if (at < text.size() && text[at] == '#') *alter = 1;
  if (at < text.size() && text[at] == 'b') *alter = -1;
  return *alter != 0 ? 1 : 0;
}

}  // namespace

// For "C#m7/G#" the root takes two characters and leaves "m7/G#"; the slash at 2 is followed by G
// and a sharp, 2 + 3 equals the length 5, so G# is the bass and "m7" gives minor-seventh.
ChordSymbol parse_chord_name(std::string_view text) {
  ChordSymbol chord;
  if (text.empty() || !is_step(text[0])) return chord;
  chord.parsed = true;
  chord.root_step = text[0];
  size_t at = 1 + alteration(text, 1, &chord.root_alter);
  std::string_view rest = text.substr(at);
  const size_t slash = rest.rfind('/');
  if (slash != std::string_view::npos && slash + 1 < rest.size() && is_step(rest[slash + 1])) {
    int alter = 0;
    const size_t taken = 2 + alteration(rest, slash + 2, &alter);
    // The bass has to reach the end of the text. In "C6/9" no note letter follows the slash, so
    // "6/9" stays whole as the suffix and its kind is "other".
    if (slash + taken == rest.size()) {
      chord.has_bass = true;
      chord.bass_step = rest[slash + 1];
      chord.bass_alter = alter;
      rest = rest.substr(0, slash);
    }
  }
  chord.suffix = std::string(rest);
  chord.kind = "other";
  for (const SuffixKind& row : kSuffixKinds)
    if (rest == row.suffix) chord.kind = row.kind;
  return chord;
}
