// The option text file beside the MIDI file: signatures by bar, title and
// credits, chord names and lyrics, per-track staff and clef settings,
// tablature and the other options. Owns the keyword table MidiTextKeyword
// with its KeywordId codes, the key-name table KeySequence, the lexical
// operations on a text cursor and the warnings about the lines it ignores.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The key names in circle-of-fifths order, ended by a null entry.
extern const char* const KeySequence[16];

// The id of a keyword; several texts (English and Japanese) may share one.
enum KeywordId : int16_t {
  KW_NONE = 0,
  KW_BAR_SUFFIX = 1,
  KW_STROKE = 2,
  KW_METER_SUFFIX = 3,
  KW_RHYTHM = 4,
  KW_NO_RESTS = 5,
  KW_NAME1 = 6,
  KW_NAME2 = 7,
  KW_ROW_SUFFIX = 8,
  KW_ABOVE = 9,
  KW_BELOW = 10,
  KW_OCTAVE_SUFFIX = 11,
  KW_KEY = 12,
  KW_TRACK = 13,
  KW_WHEEL = 14,
  KW_DRUMS = 15,
  KW_START_BAR = 16,
  KW_TITLE = 17,
  KW_CREDIT1 = 18,
  KW_CREDIT2 = 19,
  KW_CREDIT3 = 20,
  KW_COUNT = 21,
  KW_BARS = 22,
  KW_CHORD_NAME = 23,
  KW_WORDS = 24,
  KW_MINIMUM = 25,
  KW_SLUR_ON = 26,
  KW_GUITAR = 27,
  KW_BASS = 28,
  KW_TAB = 29,
  KW_CAPO = 30,
  KW_NOTATION = 31,
  KW_SECOND_VOICES = 32,
  KW_ROLLED_CHORDS = 33,
  KW_NOTE_GRID = 34,
  KW_SPELL_BY_KEY = 35,
  KW_CLEF_CHANGES = 36,
  KW_PERCUSSION = 37,
  KW_CLEAR_RESTS = 38,
  KW_FITTED_BEAMS = 39,
  KW_TWO_LINE_NAMES = 40,
};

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
