#include "notation/flags.h"

#include <cstddef>

#include "run/exit.h"
#include "notation/drums.h"
#include "song/bars.h"
#include "song/remedies.h"
#include "util/workcount.h"

// Degree (C = 0 .. B = 6) of each pitch class; -1 for the black keys.
const int8_t ScaleInC[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
// Order of the sharps (F C G D A E B) and of the flats (B E A D G C F) of a key
// signature, as G-clef staff steps; step mod 7 is the degree.
const int8_t SharpSequence[7] = {10, 7, 11, 8, 5, 9, 6};
const int8_t FlatSequence[7] = {6, 9, 5, 8, 11, 7, 10};

uint8_t AccidentalNow[128] = {};
uint8_t AccidentalNext[128] = {};
uint8_t AccidentalChord[128] = {};

namespace {

constexpr int8_t C_MAJOR = 5;

// Dominant and minor seventh chords on the twelve roots: the pitch classes of
// the chord, those written as sharps, those written as flats (-1: spelling not
// available), and the highest key index that still takes the flat spelling.
struct ChordSpellingRow {
  int16_t chord;
  int16_t sharps;
  int16_t flats;
  int16_t key_limit;
};
constexpr ChordSpellingRow ChordSpelling[24] = {
    {0x0491, -1, 0x0400, -1},          // C E G Bb
    {0x0922, 0x0122, 0x0902, 5},       // C# F G# B
    {0x0245, 0x0040, -1, -1},          // D F# A C
    {0x048A, -1, 0x040A, 12},          // Eb G Bb Db
    {0x0914, 0x0100, -1, -1},          // E G# B D
    {0x0229, -1, 0x0008, -1},          // F A C Eb
    {0x0452, 0x0442, 0x0452, 5},       // F# A# C# E
    {0x08A4, 0x0000, -1, -1},          // G B D F
    {0x0149, 0x0149, 0x0148, 5},       // Ab C Eb Gb
    {0x0292, 0x0002, -1, -1},          // A C# E G
    {0x0524, -1, 0x0500, 12},          // Bb D F Ab
    {0x0A48, 0x0048, -1, -1},          // B D# F# A
    {0x0489, -1, 0x0408, 12},          // C Eb G Bb
    {0x0912, 0x0102, 0x0912, 5},       // C# E G# B
    {0x0225, 0x0000, -1, -1},          // D F A C
    {0x044A, 0x044A, 0x044A, 5},       // Eb Gb Bb Db
    {0x0894, 0x0000, -1, -1},          // E G B D
    {0x0129, -1, 0x0108, 12},          // F Ab C Eb
    {0x0252, 0x0042, -1, -1},          // F# A C# E
    {0x04A4, -1, 0x0400, 12},          // G Bb D F
    {0x0948, 0x0148, 0x0948, 5},       // G# B D# F#
    {0x0291, 0x0000, -1, -1},          // A C E G
    {0x0522, 0x0522, 0x0502, 5},       // Bb Db F Ab
    {0x0A44, 0x0040, -1, -1},          // B D F# A
};

// Default spelling of a black key by key index: row 0 all flats, row 1 the
// sharps of G major with B flat, row 2 all sharps.
constexpr uint8_t KeySpellingRow[12] = {0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2};
// Indexed by (pitch + 1) mod 12; 2 selects a flat, anything else a sharp.
constexpr uint8_t BlackKeySpelling[3][12] = {
    {2, 0, 2, 0, 2, 2, 0, 2, 0, 2, 0, 2},
    {4, 0, 4, 0, 4, 4, 0, 4, 0, 4, 0, 2},
    {4, 0, 4, 0, 4, 4, 0, 4, 0, 4, 0, 4},
};

// Written value of a length in 32nd notes: the first row whose bound is not
// below it gives the value code, the flags of the stem, the stem factor and
// the dot.
struct DurationRow {
  uint8_t bound;
  NoteHead head;
  int8_t tails;
  int8_t stem_factor;
  uint16_t flags;
};
constexpr DurationRow f2d_rest[11] = {
    {1, HEAD_THIRTY_SECOND_REST, 0, 1, 0},     // 32nd rest
    {2, HEAD_SIXTEENTH_REST, 0, 1, 0},         // 16th rest
    {3, HEAD_SIXTEENTH_REST, 0, 1, FLAG_DOT},  // dotted 16th rest
    {5, HEAD_EIGHTH_REST, 0, 1, 0},            // eighth rest
    {7, HEAD_EIGHTH_REST, 0, 1, FLAG_DOT},     // dotted eighth rest
    {11, HEAD_QUARTER_REST, 0, 1, 0},          // quarter rest
    {15, HEAD_QUARTER_REST, 0, 1, FLAG_DOT},   // dotted quarter rest
    {23, HEAD_HALF_REST, 0, 1, 0},             // half rest
    {31, HEAD_HALF_REST, 0, 1, FLAG_DOT},      // dotted half rest
    {47, HEAD_WHOLE_REST, 0, 1, 0},            // whole rest
    {255, HEAD_WHOLE_REST, 0, 1, FLAG_DOT},    // dotted whole rest
};
constexpr DurationRow f2d_note[12] = {
    {0, HEAD_GRACE, 0, 1, 0},           // grace note
    {1, HEAD_FILLED, 4, 1, 0},          // 32nd
    {2, HEAD_FILLED, 3, 1, 0},          // 16th
    {3, HEAD_FILLED, 3, 1, FLAG_DOT},   // dotted 16th
    {4, HEAD_FILLED, 2, 1, 0},          // eighth
    {6, HEAD_FILLED, 2, 1, FLAG_DOT},   // dotted eighth
    {8, HEAD_FILLED, 1, 1, 0},          // quarter
    {12, HEAD_FILLED, 1, 1, FLAG_DOT},  // dotted quarter
    {16, HEAD_HALF, 1, 1, 0},           // half
    {24, HEAD_HALF, 1, 1, FLAG_DOT},    // dotted half
    {32, HEAD_WHOLE, 0, 0, 0},          // whole
    {255, HEAD_WHOLE, 0, 0, FLAG_DOT},  // dotted whole
};

// The nearest existing measure at or before index m (null when none exists).
// The measures exist from index 0 up to the last, so past the end the last one
// is found by halving the range.
Measure* measure_at_or_before(int32_t m) {
  if (m < 0) return nullptr;
  if (Measure* measure = MIDI_GetMeasure(m)) return measure;
  if (MIDI_GetMeasure(0) == nullptr) return nullptr;
  int32_t present = 0;
  int32_t absent = m;
  while (absent - present > 1) {
    const int32_t middle = present + (absent - present) / 2;
    if (MIDI_GetMeasure(middle) != nullptr)
      present = middle;
    else
      absent = middle;
  }
  return MIDI_GetMeasure(present);
}

int8_t key_index_of(MeasureIndex m) {
  const Measure* measure = measure_at_or_before(m);
  if (measure == nullptr || measure->Key == nullptr) return C_MAJOR;
  return measure->Key->KeyNo;
}

// First pitch class with the given degree (always a white key).
int32_t pitch_class_of_degree(int32_t degree) {
  for (int32_t j = 0; j < 12; ++j) {
    if (ScaleInC[j] == degree) return j;
  }
  return 0;
}

bool is_white_key(int32_t pitch) { return ScaleInC[pitch % 12] != -1; }

uint16_t pitch_bit(int32_t pitch) { return uint16_t(1u << (pitch % 12)); }

bool in_mask(int16_t mask, uint16_t bit) { return (uint16_t(mask) & bit) != 0; }

// Keys beyond the table's 0..11: the flat keys below take the all-flat row,
// the sharp keys above the all-sharp row.
uint8_t spelling_row(int8_t key_index) {
  if (key_index < 0) return 0;
  if (key_index > 11) return 2;
  return KeySpellingRow[key_index];
}

void copy_table(uint8_t* to, const uint8_t* from) {
  for (int i = 0; i < 128; ++i) to[i] = from[i];
}

// A black key's spelling from the window of twelve fifths that reaches three
// fifths flat and eight fifths sharp of the key's tonic: in C major E flat,
// B flat, F sharp, C sharp and G sharp. The sharp spelling of pitch class p
// stands 7p mod 12 fifths sharp of C; when that lies past the window's sharp
// end, the flat spelling twelve fifths lower lies inside it.
int16_t spelling_by_window_of_fifths(const Note* note) {
  const int32_t tonic = key_index_of(note->Measure) - C_MAJOR;
  const int32_t sharp_fifths = note->Pitch % 12 * 7 % 12;
  return sharp_fifths > tonic + 8 ? SPELL_FLAT : SPELL_SHARP;
}

int16_t spelling_by_key(const Note* note) {
  if (remedy_on(REMEDY_SPELL_BY_KEY)) return spelling_by_window_of_fifths(note);
  const uint8_t row = spelling_row(key_index_of(note->Measure));
  return BlackKeySpelling[row][(note->Pitch + 1) % 12] == STATE_FLAT ? SPELL_FLAT : SPELL_SHARP;
}

int16_t choose_spelling(Note* note, SpellingWalk* walk) {
  const int16_t by_chord = MIDI_SetFalgCheckChord(note, walk);
  if (by_chord != SPELL_NONE) return by_chord;
  const int32_t pitch = note->Pitch;
  if (is_white_key(pitch)) return SPELL_NATURAL;
  if (AccidentalChord[pitch - 1] == STATE_SHARP) return SPELL_SHARP;
  if (AccidentalChord[pitch + 1] == STATE_FLAT) return SPELL_FLAT;
  const int16_t by_next = MIDI_SetFlagCheckNextNote(note, walk);
  if (by_next != SPELL_NONE) return by_next;
  return spelling_by_key(note);
}

// The written (white-key) note of a spelling; a spelling that would fall off
// the keyboard (B sharp below C 0) is written as the natural pitch.
int32_t written_note(int32_t pitch, int16_t* spelling) {
  int32_t written = pitch;
  if (*spelling == SPELL_FLAT) written = pitch + 1;
  if (*spelling == SPELL_SHARP) written = pitch - 1;
  if (written < 0 || written > 127) {
    *spelling = SPELL_NATURAL;
    written = pitch;
  }
  return written;
}

void mark_accidental(Note* note, int16_t spelling, int32_t written) {
  uint8_t state = STATE_NATURAL;
  uint16_t flag = FLAG_NATURAL;
  if (spelling == SPELL_FLAT) {
    state = STATE_FLAT;
    flag = FLAG_FLAT;
  } else if (spelling == SPELL_SHARP) {
    state = STATE_SHARP;
    flag = FLAG_SHARP;
  }
  if (AccidentalChord[written] != state) {
    note->Flags |= flag;
    AccidentalNow[written] = state;
  }
}

// Brings the accidental state up to the note's measure.
void enter_measure(const Note* note, const Note* previous) {
  const int32_t measure = note->Measure;
  if (previous == nullptr || measure > previous->Measure + 1) {
    reset_optlist(measure, AccidentalNow);
    reset_optlist(measure + 1, AccidentalNext);
  } else if (measure == previous->Measure + 1) {
    copy_table(AccidentalNow, AccidentalNext);
    reset_optlist(measure + 1, AccidentalNext);
  }
}

// Pitch class of a note, as the index of a count (pitches are 0..127).
int32_t class_index(const Note* note) { return uint8_t(note->Pitch) % 12; }

uint16_t classes_of(const int32_t counts[12]) {
  uint16_t set = 0;
  for (int32_t i = 0; i < 12; ++i)
    if (counts[i] > 0) set = uint16_t(set | (1u << i));
  return set;
}

// Pitch classes of the notes just before the note that start with it.
uint16_t classes_behind(const Note* note, const SpellingWalk& walk) {
  const RunBehind& b = walk.behind;
  if (b.last != nullptr && b.last == note->Prev && b.last->Time == b.time) return b.time == note->Time ? b.classes : 0;
  uint16_t set = 0;
  for (const Note* n = note->Prev; n != nullptr && n->Time == note->Time; n = n->Prev) {
    ++work_count.steps;
    set |= pitch_bit(n->Pitch);
  }
  return set;
}

// Records the note as the last one seen, with the pitch classes of the notes
// just before it that start with it.
void pass_note(const Note* note, uint16_t behind, SpellingWalk* walk) {
  RunBehind& b = walk->behind;
  const bool follows = b.last != nullptr && b.last == note->Prev;
  b.place = follows ? b.place + 1 : 0;
  if (!follows) ++b.sequence;
  b.last = note;
  b.time = note->Time;
  b.classes = uint16_t(behind | pitch_bit(note->Pitch));
}

// Counts the run of notes after `note` that start with it, unless the run
// counted is that run.
void reach_run_ahead(const Note* note, RunAhead* ahead) {
  RunAhead& a = *ahead;
  while (a.from != a.end && a.from != note->Next) {
    ++work_count.steps;
    --a.counts[class_index(a.from)];
    a.from = a.from->Next;
  }
  if (a.from == note->Next && a.time == note->Time) {
    for (; a.end != nullptr && a.end->Time == a.time; a.end = a.end->Next) {
      ++work_count.steps;
      ++a.counts[class_index(a.end)];
    }
    return;
  }
  RunAhead fresh;
  fresh.from = note->Next;
  fresh.time = note->Time;
  const Note* n = note->Next;
  for (; n != nullptr && n->Time == note->Time; n = n->Next) {
    ++work_count.steps;
    ++fresh.counts[class_index(n)];
  }
  fresh.end = n;
  // An empty run leaves the run counted in place for the notes that follow.
  if (fresh.end != fresh.from || a.from == a.end) a = fresh;
}

// Pitch classes of the notes just after the note that start with it.
uint16_t classes_ahead(const Note* note, SpellingWalk* walk) {
  reach_run_ahead(note, &walk->ahead);
  const RunAhead& a = walk->ahead;
  if (a.from == note->Next && a.time == note->Time) return classes_of(a.counts);
  return 0;
}

// The first note after the note's run of equal starts, with the number of
// notes in that run.
const Note* after_run_ahead(const Note* note, int32_t* run_length, SpellingWalk* walk) {
  reach_run_ahead(note, &walk->ahead);
  const RunAhead& a = walk->ahead;
  *run_length = 0;
  if (a.from != note->Next || a.time != note->Time) return note->Next;
  for (int32_t count : a.counts) *run_length += count;
  return a.end;
}

bool in_known_stretch(const SpellingWalk& walk, int8_t pitch, int32_t place) {
  const PitchStretch& p = walk.stretch;
  return p.sequence == walk.behind.sequence && p.pitch == pitch && p.first <= place && place < p.end_place;
}

void remember_stretch(SpellingWalk* walk, int8_t pitch, int32_t first, int32_t end_place, const Note* end) {
  walk->stretch = {walk->behind.sequence, pitch, first, end_place, end};
}

// The first note after the note that has another pitch and another start,
// skipping the stretches of its pitch already walked once. Places are known
// only for the note seen last.
const Note* next_other_note(const Note* note, SpellingWalk* walk) {
  int32_t run_length = 0;
  const Note* n = after_run_ahead(note, &run_length, walk);
  if (walk->behind.last != note) {
    while (n != nullptr && (n->Pitch == note->Pitch || n->Time == note->Time)) {
      ++work_count.steps;
      n = n->Next;
    }
    return n;
  }
  int32_t place = walk->behind.place + 1 + run_length;
  int32_t stretch_first = -1;
  while (n != nullptr) {
    ++work_count.steps;
    if (n->Pitch == note->Pitch) {
      if (stretch_first < 0) stretch_first = place;
      if (in_known_stretch(*walk, note->Pitch, place)) {
        n = walk->stretch.end;
        place = walk->stretch.end_place;
      } else {
        n = n->Next;
        ++place;
      }
      continue;
    }
    if (stretch_first >= 0) remember_stretch(walk, note->Pitch, stretch_first, place, n);
    stretch_first = -1;
    if (n->Time != note->Time) return n;
    n = n->Next;
    ++place;
  }
  if (stretch_first >= 0) remember_stretch(walk, note->Pitch, stretch_first, place, nullptr);
  return nullptr;
}

const ChordSpellingRow* chord_row(uint16_t set) {
  for (const ChordSpellingRow& row : ChordSpelling) {
    const uint16_t chord = uint16_t(row.chord);
    if ((chord & set) == set || (chord & set) == chord) return &row;
  }
  return nullptr;
}

// The first row whose bound is not below the length in whole 32nd notes; the
// last row serves every longer length.
template <std::size_t N>
const DurationRow& duration_row(const DurationRow (&rows)[N], int32_t length) {
  const int32_t in_32nds = length / MIDI_GetDiv(32);
  for (const DurationRow& row : rows) {
    if (row.bound >= in_32nds) return row;
  }
  return rows[N - 1];
}

// The notes of measure m are set to their written values.
void mark_values_of_measure(Track* track, int32_t m) {
  for (Note* note = track->NoteList; note != nullptr; note = note->Next) {
    ++work_count.steps;
    if (note->Measure < m) continue;
    if (note->Measure > m) break;
    const bool rest = (note->Flags & FLAG_REST) != 0;
    const DurationRow& row = rest ? duration_row(f2d_rest, note->Length) : duration_row(f2d_note, note->Length);
    note->Head = row.head;
    note->Tails = row.tails;
    note->Stem = int16_t(note->Stem * row.stem_factor);
    note->Flags |= row.flags;
    if (!rest && note->Channel == gSystem->DrumsCh) check_drums_note_type_of(note);
  }
}

}  // namespace

void reset_flags_state() {
  for (int i = 0; i < 128; ++i) {
    AccidentalNow[i] = 0;
    AccidentalNext[i] = 0;
    AccidentalChord[i] = 0;
  }
}

void reset_optlist(int32_t measure, uint8_t table[128]) {
  const Measure* found = measure_at_or_before(measure < 0 ? 0 : measure);
  if (found == nullptr) qexit("reset_optlist");
  for (int i = 0; i < 12; ++i) table[i] = STATE_NATURAL;
  const Key* key = found->Key;
  if (key != nullptr) {
    for (int i = 0; i < key->Sharps && i < 7; ++i) {
      table[pitch_class_of_degree(SharpSequence[i] % 7)] = STATE_SHARP;
    }
    for (int i = 0; i < key->Flats && i < 7; ++i) {
      table[pitch_class_of_degree(FlatSequence[i] % 7)] = STATE_FLAT;
    }
  }
  for (int i = 12; i < 128; ++i) table[i] = table[i % 12];
}

int set_flag(Note* note, SpellingWalk* walk) {
  if (note->Channel == gSystem->DrumsCh) {
    pass_note(note, classes_behind(note, *walk), walk);
    return 0;
  }
  const Note* previous = note->Prev;
  enter_measure(note, previous);
  if (previous == nullptr || previous->Time != note->Time) copy_table(AccidentalChord, AccidentalNow);

  int16_t spelling = choose_spelling(note, walk);
  const int32_t written = written_note(note->Pitch, &spelling);
  mark_accidental(note, spelling, written);

  // A note tied over the bar line carries its accidental into the next measure.
  MeasureIndex end_measure = 0;
  uint8_t beat = 0;
  uint8_t tick96 = 0;
  time2measure(note->Time + note->Length - 1, &end_measure, &beat, &tick96);
  if (note->Length > 0 && end_measure != note->Measure) AccidentalNext[written] = AccidentalNow[written];

  note->Step = int8_t(ScaleInC[written % 12] + (written / 12) * 7 - 35);
  return 0;
}

int16_t MIDI_SetFalgCheckChord(Note* note, SpellingWalk* walk) {
  // The pitch classes sounding at the note's start: its own and those of the
  // notes of other pitches that start with it.
  const uint16_t own = pitch_bit(note->Pitch);
  const uint16_t behind = classes_behind(note, *walk);
  const uint16_t set = uint16_t(own | behind | classes_ahead(note, walk));
  pass_note(note, behind, walk);
  if (set == own) return SPELL_NONE;
  const ChordSpellingRow* row = chord_row(set);
  if (row == nullptr || !in_mask(row->chord, own)) return SPELL_NONE;
  bool use_flats = false;
  if (row->sharps == -1) {
    use_flats = true;
  } else if (row->flats != -1) {
    use_flats = row->key_limit >= key_index_of(note->Measure);
  }
  if (use_flats) return in_mask(row->flats, own) ? SPELL_FLAT : SPELL_NATURAL;
  return in_mask(row->sharps, own) ? SPELL_SHARP : SPELL_NATURAL;
}

int16_t MIDI_SetFlagCheckNextNote(Note* note, SpellingWalk* walk) {
  const Note* n = next_other_note(note, walk);
  if (n == nullptr) return SPELL_NONE;
  if (note->Pitch == n->Pitch + 1) return SPELL_FLAT;
  if (note->Pitch == n->Pitch - 1) return SPELL_SHARP;
  return SPELL_NONE;
}

int check_G_or_F(Track* track) {
  if (track->Clef == 0) {
    char clef = 0;
    for (const Track* t = gSystem->TrackList; t != nullptr && t != track; t = t->Next) {
      if (t->DanNo == track->DanNo && t->Clef != 0) {
        clef = t->Clef;
        break;
      }
    }
    if (clef == 0 && track->TabStrings != 0) clef = 'T';
    if (clef == 0) {
      int32_t sum = 0;
      int32_t count = 0;
      for (const Note* n = track->NoteList; n != nullptr; n = n->Next, ++count) sum += n->Pitch;
      clef = count > 0 && sum / count < 60 ? 'F' : 'G';
    }
    track->Clef = clef;
  }
  Dan* dan = MIDI_GetDan(track->DanNo);
  if (dan != nullptr) dan->Clef = track->Clef;
  if (track->Clef == 'F') {
    for (Note* n = track->NoteList; n != nullptr; n = n->Next) n->Step = int8_t(n->Step + 12);
  }
  return 0;
}

WrittenValue written_value_of(int32_t length, bool rest) {
  const DurationRow& row = rest ? duration_row(f2d_rest, length) : duration_row(f2d_note, length);
  return {row.head, row.tails, (row.flags & FLAG_DOT) != 0};
}

int convert_flag_to_dot(int32_t measure) {
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next) {
    if (track->DanNo == -1) continue;
    mark_values_of_measure(track, measure);
  }
  return 0;
}
