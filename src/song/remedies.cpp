/*
 * Works out the remedies in force from two shared choices, the command line's over the option
 * file's. Each has a notation switch giving a starting set, and on and off masks that adjust it.
 * Every query recomputes the result, so later changes count at once.
 */
#include "song/remedies.h"

const RemedyName RemedyNames[9] = {
    {REMEDY_SECOND_VOICES, "second-voices", "SecondVoices", "第二声部", "keep held notes in a second voice"},
    {REMEDY_ROLLED_CHORDS, "rolled-chords", "RolledChords", "アルペジオ和音", "read rolled chords as one chord"},
    {REMEDY_NOTE_GRID, "note-grid", "NoteGrid", "自動最小音符", "shortest value and swing from the notes"},
    {REMEDY_SPELL_BY_KEY, "spell-by-key", "SpellByKey", "調による臨時記号", "spell lone black keys by the key"},
    {REMEDY_CLEF_CHANGES, "clef-changes", "ClefChanges", "音部記号の変更", "change clefs for long ledger-line runs"},
    {REMEDY_PERCUSSION, "percussion-clef", "PercussionClef", "打楽器譜表", "percussion clef, no key on drum staves"},
    {REMEDY_CLEAR_RESTS, "clear-rests", "ClearRests", "休符の回避", "move rests clear of the other voice"},
    {REMEDY_FITTED_BEAMS, "fitted-beams", "FittedBeams", "連桁の調整", "fit beams to their notes"},
    {REMEDY_TWO_LINE_NAMES, "two-line-names", "TwoLineNames", "名前の二行表示", "set long track names on two lines"},
};

RemedyChoice remedies_from_command_line;
RemedyChoice remedies_from_option_file;

namespace {

// Off is applied last and wins: remedies 6 with on 1 and off 2 give 5.
uint32_t applied(uint32_t remedies, const RemedyChoice& choice) { return (remedies | choice.on) & ~choice.off; }

uint32_t switch_set(int8_t notation) { return notation == 1 ? NOTATION_BEST : 0; }

}  // namespace

// Keeps the two masks disjoint, so the last choice for a bit wins.
void choose_remedy(RemedyChoice* choice, uint32_t bit, bool on) {
  if (on) {
    choice->on |= bit;
    choice->off &= ~bit;
  } else {
    choice->off |= bit;
    choice->on &= ~bit;
  }
}

uint32_t remedies_in_force() {
  const RemedyChoice& command = remedies_from_command_line;
  const RemedyChoice& file = remedies_from_option_file;
  // A switch of 0 or more here discards the option file whole, its single choices too.
  if (command.notation >= 0) return applied(switch_set(command.notation), command);
  // Otherwise the command line's masks go last, overriding the file bit by bit.
  return applied(applied(switch_set(file.notation), file), command);
}

// Given several bits, one in force is enough.
bool remedy_on(uint32_t bit) { return (remedies_in_force() & bit) != 0; }

void reset_remedies() {
  remedies_from_command_line = RemedyChoice{};
  remedies_from_option_file = RemedyChoice{};
}
