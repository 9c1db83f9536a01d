// The option text file beside the MIDI file: signatures by bar, title and
// credits, chord names and lyrics, per-track staff and clef settings,
// tablature and the other options. Owns the keyword table MidiTextKeyword,
// the key-name table KeySequence, the lexical operations on a text cursor and
// the warnings about the lines it ignores.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The key names in circle-of-fifths order, ended by a null entry.
extern const char* const KeySequence[16];

// One keyword: its text (UTF-8 in the source, matched in its Shift-JIS form
// from sj()), its length in Shift-JIS bytes and its id. A null text ends the table.
struct MidiTextKeywordRow {
  const char* text;
  int16_t length;
  int16_t id;
};
extern const MidiTextKeywordRow MidiTextKeyword[59];

// Reads and applies the option file beside the MIDI file; reports on
// standard error, unless -q, every line it ignored in whole or in part
// ("song.txt:3: unknown keyword: Titel[x]"), and a file that is there but
// cannot be read.
int16_t read_miditext();

// A line the reader ignored, in whole or in part: its number (from 1), why,
// and its text (Shift-JIS, without the line end, cut when long).
struct OptionWarning {
  int32_t line;
  std::string reason;
  std::string text;
};
// Applies option text held in memory (Shift-JIS, ended by a zero byte; a byte
// 0x1A also ends it); returns the lines it ignored, in line order.
std::vector<OptionWarning> apply_miditext(char* text);

// Lexical operations. Each advances the cursor; none reads past the zero byte
// that ends the text.
void MIDI_GoToNextLine(const char*& cursor);
void skip_space(const char*& cursor);
int16_t string_compare(const char*& cursor, const char* text, int16_t length);
int16_t MIDI_CheckKeyword(const char*& cursor);
int16_t get_int(const char*& cursor);
