// The notation remedies that go beyond the classic rules: one bit each, their
// option names, the set that the notation switch "best" turns on, and the
// choice of the run from the command line and from the option file. The
// driver and the option file reader fill the choices; the conversion asks
// remedy_on. With nothing chosen every remedy is off (classic notation).
#pragma once
#include <cstdint>

constexpr uint32_t REMEDY_SECOND_VOICES = 0x01;  // held notes kept in a second voice
constexpr uint32_t REMEDY_ROLLED_CHORDS = 0x02;  // rolled chords merged before snapping
constexpr uint32_t REMEDY_NOTE_GRID = 0x04;      // shortest value and swing from the notes
constexpr uint32_t REMEDY_SPELL_BY_KEY = 0x08;   // black keys spelled by the key's window of fifths
constexpr uint32_t REMEDY_CLEF_CHANGES = 0x10;   // clef changes for long ledger-line runs, octave marks beyond
constexpr uint32_t REMEDY_PERCUSSION = 0x20;     // drum staves with the percussion clef and no key
constexpr uint32_t REMEDY_CLEAR_RESTS = 0x40;    // rests of two-voice staves clear of the other voice
constexpr uint32_t REMEDY_FITTED_BEAMS = 0x80;   // beams split or sloped to fit their notes, no flags under them
constexpr uint32_t REMEDY_TWO_LINE_NAMES = 0x100;  // long track names on both name lines

// Everything that --notation=best (option file: Notation best) turns on.
constexpr uint32_t NOTATION_BEST = REMEDY_SECOND_VOICES | REMEDY_ROLLED_CHORDS | REMEDY_NOTE_GRID | REMEDY_SPELL_BY_KEY |
                                   REMEDY_CLEF_CHANGES | REMEDY_PERCUSSION | REMEDY_CLEAR_RESTS | REMEDY_FITTED_BEAMS |
                                   REMEDY_TWO_LINE_NAMES;

struct RemedyName {
  uint32_t bit;
  const char* option;   // command line: --option or --option=on|off
  const char* keyword;  // option file: Keyword, Keyword on, Keyword off
  const char* keyword_ja;
  const char* help;
};
extern const RemedyName RemedyNames[9];

// One source's choice: the switch (-1 not given, 0 classic, 1 best) and the
// remedies named on or off one by one.
struct RemedyChoice {
  int8_t notation = -1;
  uint32_t on = 0;
  uint32_t off = 0;
};
extern RemedyChoice remedies_from_command_line;
extern RemedyChoice remedies_from_option_file;

// Names one remedy on or off in a choice (the later word wins).
void choose_remedy(RemedyChoice* choice, uint32_t bit, bool on);
// The remedies in force. A switch on the command line sets the whole set and
// the option file's choices are then ignored; otherwise the option file's
// switch and remedies apply, then the command line's remedies.
uint32_t remedies_in_force();
bool remedy_on(uint32_t bit);
// Forgets both choices (tests, new run).
void reset_remedies();
