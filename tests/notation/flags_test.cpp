#include "notation/flags.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "notation/adjust.h"
#include "song/bars.h"
#include "song/remedies.h"
#include "support/fixture.h"
#include "support/work_count.h"

namespace {

Key key(int8_t key_no, uint8_t sharps, uint8_t flats) {
  Key k{};
  k.KeyNo = key_no;
  k.Sharps = sharps;
  k.Flats = flats;
  return k;
}

class Flags : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    reset_flags_state();
    Rhythm four_four{};
    four_four.MeasureTicks = 1920;
    four_four.BeatTicks = 480;
    four_four.Numerator = 4;
    four_four.Denominator = 4;
    MIDI_AddRhythm(&four_four);
    Key c_major = key(5, 0, 0);
    MIDI_AddKey(&c_major);
    MIDI_SetMeasureCount(4);
    for (int32_t i = 0; i < 4; ++i) {
      Measure* m = MIDI_GetMeasure(i);
      m->Time = i * 1920;
      m->Rhythm = MIDI_GetRhythm(0);
      m->Key = MIDI_GetKey(0);
    }
    MIDI_InitDan(2);
    track = MIDI_AddTrack(1);
    MIDI_SetCurrentTrackNo(0);
  }

  // Puts every measure under the given key signature.
  void use_key(int8_t key_no, uint8_t sharps, uint8_t flats) {
    Key k = key(key_no, sharps, flats);
    MIDI_AddKey(&k);
    for (int32_t i = 0; i < MIDI_GetMeasureCount(); ++i) MIDI_GetMeasure(i)->Key = MIDI_GetKey(0);
  }

  Note* add(int32_t time, int32_t length, int pitch, Track* to = nullptr, uint8_t channel = 1) {
    Track* t = to != nullptr ? to : track;
    Note n{};
    n.Time = time;
    n.Length = length;
    n.Pitch = int8_t(pitch);
    n.Channel = channel;
    Note* note = MIDI_GetNote(t, insert_note(t, 0, &n));
    time2measure(time, &note->Measure, &note->Beat, &note->Tick96);
    return note;
  }

  // Marks every note in one walk.
  void mark_all(Track* t = nullptr) {
    SpellingWalk pass;
    for (Note* n = (t != nullptr ? t : track)->NoteList; n != nullptr; n = n->Next) EXPECT_EQ(set_flag(n, &pass), 0);
  }

  static uint16_t signs(const Note* n) { return n->Flags & FLAG_ACCIDENTALS; }

  // Appends a note at the end of the list (its time is not before the last).
  Note* append(int32_t time, int32_t length, int pitch, uint8_t channel = 1) {
    Note n{};
    n.Time = time;
    n.Length = length;
    n.Pitch = int8_t(pitch);
    n.Channel = channel;
    time2measure(time, &n.Measure, &n.Beat, &n.Tick96);
    insert_note(track, -1, &n);
    return MIDI_GetAppendPosition();
  }

  // Extends the piece to `count` measures of 4/4 in C major.
  void use_measures(int32_t count) {
    MIDI_SetMeasureCount(count);
    for (int32_t i = 0; i < count; ++i) {
      Measure* m = MIDI_GetMeasure(i);
      m->Time = i * 1920;
      m->Rhythm = MIDI_GetRhythm(0);
      m->Key = MIDI_GetKey(0);
    }
  }

  Track* track = nullptr;
};

TEST_F(Flags, KeySignatureFillsTheTableInEveryOctave) {
  struct Case {
    int8_t key_no;
    uint8_t sharps;
    uint8_t flats;
    uint8_t expected[12];
  };
  const Case cases[] = {
      {5, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {6, 1, 0, {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}},  // F sharp
      {7, 2, 0, {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}},  // F, C sharp
      {12, 7, 0, {4, 0, 4, 0, 4, 4, 0, 4, 0, 4, 0, 4}},
      {4, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},  // B flat
      {1, 0, 4, {0, 0, 2, 0, 2, 0, 0, 0, 0, 2, 0, 2}},  // B E A D flat
      {-2, 0, 7, {2, 0, 2, 0, 2, 2, 0, 2, 0, 2, 0, 2}},
      // More than seven: the sequences hold seven.
      {14, 9, 0, {4, 0, 4, 0, 4, 4, 0, 4, 0, 4, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.key_no));
    use_key(c.key_no, c.sharps, c.flats);
    uint8_t table[128];
    for (uint8_t& entry : table) entry = 99;
    reset_optlist(2, table);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(table[i], c.expected[i % 12]) << "entry " << i;
  }
}

TEST_F(Flags, KeySignatureComesFromTheNearestMeasureAtOrBefore) {
  Key d_major = key(7, 2, 0);
  d_major.Time = 3 * 1920;
  MIDI_AddKey(&d_major);
  MIDI_GetMeasure(3)->Key = MIDI_GetKey(1);
  uint8_t table[128] = {};
  reset_optlist(2, table);
  EXPECT_EQ(table[65], 0);
  reset_optlist(40, table);  // past the last measure: measure 3
  EXPECT_EQ(table[65], STATE_SHARP);
  EXPECT_EQ(table[60], STATE_SHARP);
}

TEST(FlagsWithoutMeasures, KeySignatureWithoutAnyMeasureEndsTheRun) {
  make_song_model();
  uint8_t table[128] = {};
  EXPECT_EQ(expect_qexit([&] { reset_optlist(0, table); }), "reset_optlist");
  release_song_model();
}

TEST_F(Flags, AnAccidentalHoldsToTheEndOfItsMeasure) {
  Note* first = add(0, 240, 66);
  Note* g1 = add(240, 240, 67);
  Note* second = add(480, 240, 66);
  add(720, 240, 67);
  Note* natural = add(960, 240, 65);
  Note* third = add(1200, 240, 66);
  add(1440, 240, 67);
  Note* next_bar = add(1920, 240, 66);
  add(2160, 240, 67);
  mark_all();
  EXPECT_EQ(signs(first), FLAG_SHARP);
  EXPECT_EQ(signs(g1), 0);
  EXPECT_EQ(signs(second), 0);
  EXPECT_EQ(signs(natural), FLAG_NATURAL);
  EXPECT_EQ(signs(third), FLAG_SHARP);
  EXPECT_EQ(signs(next_bar), FLAG_SHARP);
  // F sharp sits on the F space, the step of F.
  EXPECT_EQ(first->Step, 3);
  EXPECT_EQ(natural->Step, 3);
  EXPECT_EQ(g1->Step, 4);
}

TEST_F(Flags, ATieOverTheBarLineCarriesTheAccidental) {
  add(1680, 480, 66);  // F sharp tied into measure 1
  add(2160, 240, 67);
  Note* later = add(2400, 240, 66);
  add(2640, 240, 67);
  mark_all();
  EXPECT_EQ(signs(later), 0);
  EXPECT_EQ(signs(MIDI_GetNote(track, 0)), FLAG_SHARP);
}

TEST_F(Flags, ANoteEndingAtTheBarLineDoesNotCarryIt) {
  add(1680, 240, 66);  // ends exactly at the bar line
  add(1920, 240, 67);
  Note* later = add(2400, 240, 66);
  add(2640, 240, 67);
  mark_all();
  EXPECT_EQ(signs(later), FLAG_SHARP);
}

TEST_F(Flags, SpellingFromTheMelodicStep) {
  struct Case {
    int next;
    int16_t by_next;
    uint16_t sign;
    int8_t step;
  };
  const Case cases[] = {
      {67, SPELL_SHARP, FLAG_SHARP, 3},  // F sharp rising to G
      {65, SPELL_FLAT, FLAG_FLAT, 4},    // G flat falling to F
      {72, SPELL_NONE, FLAG_FLAT, 4},    // a leap: C major writes black keys flat
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    Note* black = add(0, 240, 66);
    add(0, 240, 66);    // the same pitch at the same start is skipped
    add(240, 240, 66);  // so is the same pitch later
    add(480, 240, c.next);
    SpellingWalk walk;
    EXPECT_EQ(MIDI_SetFlagCheckNextNote(black, &walk), c.by_next);
    mark_all();
    EXPECT_EQ(signs(black), c.sign);
    EXPECT_EQ(black->Step, c.step);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
  }
}

TEST_F(Flags, KeyDefaultsOfGMajorAndDMajor) {
  // One black key per measure, each followed by a leap, so that only the key
  // decides. Sharps of the key signature need no sign; A sharp / B flat is
  // written B flat in G major.
  struct Case {
    int pitch;
    uint16_t g_major;
    uint16_t d_major;
  };
  const Case cases[] = {
      {61, FLAG_SHARP, 0},
      {63, FLAG_SHARP, FLAG_SHARP},
      {66, 0, 0},
      {68, FLAG_SHARP, FLAG_SHARP},
      {70, FLAG_FLAT, FLAG_SHARP},
  };
  for (bool g_major : {true, false}) {
    SCOPED_TRACE(g_major ? "G major" : "D major");
    if (g_major) use_key(6, 1, 0); else use_key(7, 2, 0);
    std::vector<Note*> notes;
    int32_t time = 0;
    for (const Case& c : cases) {
      notes.push_back(add(time, 240, c.pitch));
      add(time + 480, 240, 40);
      time += 1920;
    }
    mark_all();
    for (size_t i = 0; i < notes.size(); ++i) {
      SCOPED_TRACE(cases[i].pitch);
      EXPECT_EQ(signs(notes[i]), g_major ? cases[i].g_major : cases[i].d_major);
    }
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
  }
}

TEST_F(Flags, SpellByKeyTakesTheWindowOfFifthsAroundTheKey) {
  // Black keys C#/Db, D#/Eb, F#/Gb, G#/Ab and A#/Bb, each followed by a leap,
  // so that only the key decides. The window reaches three fifths flat and
  // eight sharp of the key: in C major Eb Bb F# C# G#, so the leading tone of
  // the relative minor (G#) is sharp; in F major (D minor) C# is.
  const int pitches[] = {61, 63, 66, 68, 70};
  struct Case {
    const char* key;
    int8_t key_no;
    uint8_t sharps, flats;
    bool remedy;
    int8_t steps[5];  // sharp: the white key below, flat: the one above
  };
  const Case cases[] = {
      {"C classic", 5, 0, 0, false, {1, 2, 4, 5, 6}},  // all flat
      {"C", 5, 0, 0, true, {0, 2, 3, 4, 6}},           // C# Eb F# G# Bb
      {"F", 4, 0, 1, true, {0, 2, 3, 5, 6}},           // C# Eb F# Ab Bb
      {"Bb", 3, 0, 2, true, {1, 2, 3, 5, 6}},          // Db Eb F# Ab Bb
      {"Eb", 2, 0, 3, true, {1, 2, 4, 5, 6}},          // Db Eb Gb Ab Bb
      {"G", 6, 1, 0, true, {0, 1, 3, 4, 6}},           // C# D# F# G# Bb, as the classic rule
      {"D", 7, 2, 0, true, {0, 1, 3, 4, 5}},           // all sharp, as the classic rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    reset_remedies();
    if (c.remedy) choose_remedy(&remedies_from_command_line, REMEDY_SPELL_BY_KEY, true);
    use_key(c.key_no, c.sharps, c.flats);
    std::vector<Note*> notes;
    int32_t time = 0;
    for (int pitch : pitches) {
      notes.push_back(add(time, 240, pitch));
      add(time + 480, 240, 40);
      time += 960;
    }
    mark_all();
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i]->Step, c.steps[i]) << pitches[i];
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
  }
  reset_remedies();
}

TEST_F(Flags, KeysBeyondTheSpellingTableTakeTheOuterRows) {
  // Seven sharps: after a D natural, D sharp / E flat is written D sharp.
  use_key(12, 7, 0);
  Note* d = add(0, 240, 62);
  Note* black = add(480, 240, 63);
  mark_all();
  EXPECT_EQ(signs(d), FLAG_NATURAL);
  EXPECT_EQ(signs(black), FLAG_SHARP);
  MIDI_FreeAllNotes(track);
  track->NoteCount = 0;
  // Six flats read from a MIDI file (key index -1): after a D natural, C
  // sharp / D flat is written D flat.
  use_key(-1, 0, 6);
  d = add(0, 240, 62);
  black = add(480, 240, 61);
  mark_all();
  EXPECT_EQ(signs(d), FLAG_NATURAL);
  EXPECT_EQ(signs(black), FLAG_FLAT);
}

TEST_F(Flags, ChordOfCEGWithBFlat) {
  Note* c = add(0, 480, 60);
  Note* e = add(0, 480, 64);
  Note* g = add(0, 480, 67);
  SpellingWalk walk;
  EXPECT_EQ(MIDI_SetFalgCheckChord(c, &walk), SPELL_NATURAL);
  EXPECT_EQ(MIDI_SetFalgCheckChord(e, &walk), SPELL_NATURAL);
  EXPECT_EQ(MIDI_SetFalgCheckChord(g, &walk), SPELL_NATURAL);
  // A note joining the list takes a new walk.
  Note* b_flat = add(0, 480, 70);
  SpellingWalk after_joining;
  EXPECT_EQ(MIDI_SetFalgCheckChord(b_flat, &after_joining), SPELL_FLAT);
  mark_all();
  EXPECT_EQ(signs(c), 0);
  EXPECT_EQ(signs(e), 0);
  EXPECT_EQ(signs(g), 0);
  EXPECT_EQ(signs(b_flat), FLAG_FLAT);
  EXPECT_EQ(b_flat->Step, 6);  // on the B line
  EXPECT_EQ(c->Step, 0);
  EXPECT_EQ(e->Step, 2);
  EXPECT_EQ(g->Step, 4);
}

TEST_F(Flags, LoneNotesNeverUseTheChordTable) {
  Note* lone = add(0, 480, 70);
  Note* octave = add(480, 480, 66);
  add(480, 480, 78);  // the same pitch class an octave up is no chord
  add(960, 480, 66);  // a later note is not part of it
  SpellingWalk walk;
  EXPECT_EQ(MIDI_SetFalgCheckChord(lone, &walk), SPELL_NONE);
  EXPECT_EQ(MIDI_SetFalgCheckChord(octave, &walk), SPELL_NONE);
}

TEST_F(Flags, ChordMembersEachCarryTheirAccidental) {
  // D F# A C with F# an octave higher, and a doubled F#: every F sharp of
  // the chord carries its sign, whatever the others did.
  Note* d = add(0, 480, 62);
  Note* f_sharp = add(0, 480, 66);
  Note* doubled = add(0, 480, 66);
  Note* a = add(0, 480, 69);
  Note* c = add(0, 480, 72);
  Note* high = add(0, 480, 78);
  mark_all();
  EXPECT_EQ(signs(d), 0);
  EXPECT_EQ(signs(f_sharp), FLAG_SHARP);
  EXPECT_EQ(signs(doubled), FLAG_SHARP);
  EXPECT_EQ(signs(a), 0);
  EXPECT_EQ(signs(c), 0);
  EXPECT_EQ(signs(high), FLAG_SHARP);
  EXPECT_EQ(high->Step, 10);  // the top line F
  EXPECT_EQ(d->Step, 1);
  EXPECT_EQ(a->Step, 5);
  EXPECT_EQ(c->Step, 7);
}

TEST_F(Flags, ChordWithBothSpellingsFollowsTheKeyLimit) {
  // F# A# C# E: flat spelling up to key index 5, sharp spelling above.
  Note* f_sharp = add(0, 480, 66);
  add(0, 480, 70);
  add(0, 480, 73);
  Note* e = add(0, 480, 76);
  // Asked out of list order, the walk counts the chord afresh.
  SpellingWalk walk;
  EXPECT_EQ(MIDI_SetFalgCheckChord(f_sharp, &walk), SPELL_FLAT);
  EXPECT_EQ(MIDI_SetFalgCheckChord(e, &walk), SPELL_FLAT);  // written F flat
  use_key(6, 1, 0);
  EXPECT_EQ(MIDI_SetFalgCheckChord(f_sharp, &walk), SPELL_SHARP);
  EXPECT_EQ(MIDI_SetFalgCheckChord(e, &walk), SPELL_NATURAL);
}

TEST_F(Flags, ChordCountsTheMembersBeyondDrumNotes) {
  // E and F# with two drum notes between them: F# is spelled from the chord
  // E F#, as G flat (the chord F# A# C# E takes flats in C major).
  Note* e = add(0, 480, 64);
  Note* drum1 = add(0, 480, 64, nullptr, 10);
  Note* drum2 = add(0, 480, 66, nullptr, 10);
  Note* f_sharp = add(0, 480, 66);
  add(480, 480, 62);
  gSystem->DrumsCh = 10;
  SpellingWalk walk;
  EXPECT_EQ(set_flag(e, &walk), 0);
  EXPECT_EQ(set_flag(drum1, &walk), 0);
  EXPECT_EQ(set_flag(drum2, &walk), 0);
  EXPECT_EQ(MIDI_SetFalgCheckChord(f_sharp, &walk), SPELL_FLAT);
}

TEST_F(Flags, NoteMovedOntoTheChordStartJoinsIt) {
  // A later note moved onto the start of a chord while the chord is being
  // marked (as the timing adjustment does) counts for the members after it:
  // E F# D matches no chord, where E F# alone is spelled by the chord
  // F# A# C# E (flats in C major: E is written F flat).
  Note* e = add(0, 480, 64);
  Note* f_sharp = add(0, 480, 66);
  Note* d = add(240, 480, 62);
  SpellingWalk walk;
  EXPECT_EQ(MIDI_SetFalgCheckChord(e, &walk), SPELL_FLAT);
  d->Time = 0;
  EXPECT_EQ(MIDI_SetFalgCheckChord(f_sharp, &walk), SPELL_NONE);
}

TEST_F(Flags, NextNoteSearchSeesPastARepeatedPitch) {
  // C# repeated through two measures and then a D: the first C# of each
  // measure rises to D, so it is written C sharp; the others keep its sign.
  std::vector<Note*> c_sharps;
  for (int32_t i = 0; i < 8; ++i) c_sharps.push_back(add(i * 480, 480, 61));
  add(8 * 480, 480, 62);
  mark_all();
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(signs(c_sharps[size_t(i)]), i % 4 == 0 ? FLAG_SHARP : 0) << i;
  // Without the D the key's default spelling holds: D flat.
  MIDI_FreeAllNotes(track);
  track->NoteCount = 0;
  reset_flags_state();
  Note* first = add(0, 480, 61);
  add(480, 480, 61);
  Note* later = add(1920, 480, 61);
  mark_all();
  EXPECT_EQ(signs(first), FLAG_FLAT);
  EXPECT_EQ(signs(later), FLAG_FLAT);
}

TEST_F(Flags, ManyNotesAtOneTickAreMarkedQuickly) {
  // 60,000 C sharps / D flats at one tick: no chord, no next note, so each
  // is written D flat by the key and carries its sign (the chord's members
  // are tested against the state its start).
  constexpr int32_t kNotes = 60000;
  for (int32_t i = 0; i < kNotes; ++i) append(0, 480, i % 2 == 0 ? 61 : 73);
  // The run of equal starts behind and ahead of each note is carried from
  // note to note: each note joins it and leaves it once, where counting it
  // again for each note would walk 60,000 notes for each.
  const uint64_t steps = steps_of([&] { mark_all(); });
  EXPECT_LE(steps, 4u * kNotes) << steps;
  int32_t flats = 0;
  for (const Note* n = track->NoteList; n != nullptr; n = n->Next) flats += signs(n) == FLAG_FLAT ? 1 : 0;
  EXPECT_EQ(flats, kNotes);
  EXPECT_EQ(track->NoteList->Step, 1);
}

TEST_F(Flags, RepeatedBlackKeyOverManyMeasuresIsMarkedQuickly) {
  // Four C sharps in each of 30,000 measures, then a D: the first of every
  // measure looks ahead to the D and is written C sharp.
  constexpr int32_t kMeasures = 30000;
  use_measures(kMeasures + 1);
  for (int32_t i = 0; i < kMeasures * 4; ++i) append(i * 480, 480, 61);
  append(kMeasures * 1920, 480, 62);
  // The search for the next note of another pitch remembers the stretch of C
  // sharps it walked, so each note is passed a bounded number of times, where
  // walking to the D from every measure would pass 120,000 x 30,000 / 2.
  const uint64_t steps = steps_of([&] { mark_all(); });
  EXPECT_LE(steps, 4u * (kMeasures * 4 + 1)) << steps;
  int32_t index = 0;
  int32_t wrong = 0;
  for (const Note* n = track->NoteList; n->Next != nullptr; n = n->Next, ++index)
    if (signs(n) != (index % 4 == 0 ? FLAG_SHARP : 0)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_F(Flags, DrumNotesAreNotMarked) {
  Note* n = add(0, 480, 66, nullptr, 10);
  n->Step = -1;
  mark_all();
  EXPECT_EQ(n->Step, -1);
  EXPECT_EQ(n->Flags, 0);
}

TEST_F(Flags, ClefByMeanPitch) {
  struct Case {
    std::vector<int> pitches;
    uint8_t tab_strings;
    char clef;
  };
  const Case cases[] = {
      {{59, 61}, 0, 'G'},      // mean exactly 60
      {{59, 60}, 0, 'F'},      // 119 / 2 = 59
      {{}, 0, 'G'},            // no notes
      {{40, 45}, 6, 'T'},      // tablature
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clef);
    Track* t = MIDI_AddTrack(1);
    t->DanNo = 1;
    t->TabStrings = c.tab_strings;
    for (int p : c.pitches) add(0, 480, p, t);
    for (Note* n = t->NoteList; n != nullptr; n = n->Next) n->Step = 2;
    EXPECT_EQ(check_G_or_F(t), 0);
    EXPECT_EQ(t->Clef, c.clef);
    EXPECT_EQ(MIDI_GetDan(1)->Clef, c.clef);
    for (Note* n = t->NoteList; n != nullptr; n = n->Next) EXPECT_EQ(n->Step, c.clef == 'F' ? 14 : 2);
    t->DanNo = -1;  // out of the way of the next case
  }
}

TEST_F(Flags, ClefFromTheOptionFileStandsAndRaisesTheSteps) {
  track->Clef = 'F';
  Note* n = add(0, 480, 80);
  n->Step = 9;
  check_G_or_F(track);
  EXPECT_EQ(track->Clef, 'F');
  EXPECT_EQ(MIDI_GetDan(0)->Clef, 'F');
  EXPECT_EQ(n->Step, 21);
}

TEST_F(Flags, SecondTrackOnAStaffTakesTheClefOfTheFirst) {
  add(0, 480, 40);
  Track* second = MIDI_AddTrack(1);
  Note* high = add(0, 480, 84, second);
  high->Step = 14;
  check_G_or_F(track);
  check_G_or_F(second);
  EXPECT_EQ(track->Clef, 'F');
  EXPECT_EQ(second->Clef, 'F');
  EXPECT_EQ(high->Step, 26);
  // A track on another staff chooses its own.
  Track* other = MIDI_AddTrack(1);
  other->DanNo = 1;
  add(0, 480, 84, other);
  check_G_or_F(other);
  EXPECT_EQ(other->Clef, 'G');
  EXPECT_EQ(MIDI_GetDan(0)->Clef, 'F');
  EXPECT_EQ(MIDI_GetDan(1)->Clef, 'G');
}

struct ValueCase {
  int32_t length;  // ticks; a 32nd note is 60
  uint8_t head;
  int8_t tails;
  bool dot;
  bool stem_kept;
};

TEST_F(Flags, EveryRowOfTheNoteValueTable) {
  const ValueCase cases[] = {
      {59, HEAD_GRACE, 0, false, true},        // grace note
      {60, HEAD_FILLED, 4, false, true},       // 32nd
      {119, HEAD_FILLED, 4, false, true},
      {120, HEAD_FILLED, 3, false, true},      // 16th
      {180, HEAD_FILLED, 3, true, true},       // dotted 16th
      {240, HEAD_FILLED, 2, false, true},      // eighth
      {300, HEAD_FILLED, 2, true, true},       // dotted eighth
      {360, HEAD_FILLED, 2, true, true},
      {420, HEAD_FILLED, 1, false, true},      // quarter
      {480, HEAD_FILLED, 1, false, true},
      {540, HEAD_FILLED, 1, true, true},       // dotted quarter
      {720, HEAD_FILLED, 1, true, true},
      {780, HEAD_HALF, 1, false, true},        // half
      {960, HEAD_HALF, 1, false, true},
      {1020, HEAD_HALF, 1, true, true},        // dotted half
      {1440, HEAD_HALF, 1, true, true},
      {1500, HEAD_WHOLE, 0, false, false},     // whole, no stem
      {1920, HEAD_WHOLE, 0, false, false},
      {1980, HEAD_WHOLE, 0, true, false},      // dotted whole
      {60 * 300, HEAD_WHOLE, 0, true, false},  // beyond the last bound
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.length);
    Note* n = add(0, c.length, 67);
    n->Stem = 35;
    EXPECT_EQ(convert_flag_to_dot(0), 0);
    EXPECT_EQ(n->Head, c.head);
    EXPECT_EQ(n->Tails, c.tails);
    EXPECT_EQ((n->Flags & FLAG_DOT) != 0, c.dot);
    EXPECT_EQ(n->Stem, c.stem_kept ? 35 : 0);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
  }
}

TEST_F(Flags, EveryRowOfTheRestValueTable) {
  const ValueCase cases[] = {
      {0, HEAD_THIRTY_SECOND_REST, 0, false, true},  // 32nd rest
      {119, HEAD_THIRTY_SECOND_REST, 0, false, true},
      {120, HEAD_SIXTEENTH_REST, 0, false, true},    // 16th rest
      {180, HEAD_SIXTEENTH_REST, 0, true, true},     // dotted 16th rest
      {240, HEAD_EIGHTH_REST, 0, false, true},       // eighth rest
      {300, HEAD_EIGHTH_REST, 0, false, true},
      {360, HEAD_EIGHTH_REST, 0, true, true},        // dotted eighth rest
      {420, HEAD_EIGHTH_REST, 0, true, true},
      {480, HEAD_QUARTER_REST, 0, false, true},      // quarter rest
      {660, HEAD_QUARTER_REST, 0, false, true},
      {720, HEAD_QUARTER_REST, 0, true, true},       // dotted quarter rest
      {900, HEAD_QUARTER_REST, 0, true, true},
      {960, HEAD_HALF_REST, 0, false, true},         // half rest
      {1380, HEAD_HALF_REST, 0, false, true},
      {1440, HEAD_HALF_REST, 0, true, true},         // dotted half rest
      {1860, HEAD_HALF_REST, 0, true, true},
      {1920, HEAD_WHOLE_REST, 0, false, true},       // whole rest
      {2820, HEAD_WHOLE_REST, 0, false, true},
      {2880, HEAD_WHOLE_REST, 0, true, true},        // dotted whole rest
      {60 * 300, HEAD_WHOLE_REST, 0, true, true},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.length);
    Note* n = add(0, c.length, 67);
    n->Flags = FLAG_REST;
    n->Stem = 35;
    convert_flag_to_dot(0);
    EXPECT_EQ(n->Head, c.head);
    EXPECT_EQ(n->Tails, c.tails);
    EXPECT_EQ((n->Flags & FLAG_DOT) != 0, c.dot);
    EXPECT_EQ(n->Stem, 35);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
  }
}

TEST_F(Flags, ValuesAreSetForOneMeasureOfEveryPrintedTrack) {
  Note* before = add(0, 480, 60);
  Note* in_measure = add(1920, 480, 60);
  Note* crash = add(2400, 1920, 49, nullptr, 10);
  Note* drum_rest = add(2880, 1920, 49, nullptr, 10);
  drum_rest->Flags = FLAG_REST;
  Note* after = add(3840, 480, 60);
  Track* hidden = MIDI_AddTrack(1);
  hidden->DanNo = -1;
  Note* not_printed = add(1920, 480, 60, hidden);
  Track* second = MIDI_AddTrack(1);
  second->DanNo = 1;
  Note* other_staff = add(1920, 240, 60, second);
  convert_flag_to_dot(1);
  EXPECT_EQ(before->Head, HEAD_NONE);
  EXPECT_EQ(in_measure->Head, HEAD_FILLED);
  EXPECT_EQ(in_measure->Tails, 1);
  EXPECT_EQ(crash->Head, HEAD_DRUM_CYMBAL_LONG);  // a whole-note crash cymbal
  EXPECT_EQ(drum_rest->Head, HEAD_WHOLE_REST);    // rests keep the rest value
  EXPECT_EQ(after->Head, HEAD_NONE);
  EXPECT_EQ(not_printed->Head, HEAD_NONE);
  EXPECT_EQ(other_staff->Head, HEAD_FILLED);
  EXPECT_EQ(other_staff->Tails, 2);
}

TEST_F(Flags, ValuesOfManyDrumNotesInOneMeasureAreSetQuickly) {
  // 80,000 open and closed hi-hats struck at the start take their heads.
  constexpr int32_t kNotes = 80000;
  for (int32_t i = 0; i < kNotes; ++i) append(0, 240, i % 2 == 0 ? 46 : 42, 10);
  // One walk over the measure's notes, each drum head set on the note at
  // hand: finding each drum note again by its index would pass 80,000 x
  // 80,000 / 2 notes.
  const uint64_t steps = steps_of([&] { convert_flag_to_dot(0); });
  EXPECT_LE(steps, 2u * kNotes) << steps;
  int32_t index = 0;
  int32_t wrong = 0;
  for (const Note* n = track->NoteList; n != nullptr; n = n->Next, ++index)
    if (n->Head != (index % 2 == 0 ? HEAD_DRUM_OPEN : HEAD_DRUM_CROSS)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_F(Flags, PlayedMelodyBecomesWrittenNotes) {
  gSystem->Song->Minimum = 16;
  Note* f_sharp = add(10, 230, 66);
  Note* g = add(245, 470, 67);
  Note* again = add(725, 235, 66);
  Note* b_flat = add(1930, 1900, 58);
  int32_t index = 0;
  SpellingWalk walk;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next, ++index) {
    adjust_time_and_length(index, n);
    set_flag(n, &walk);
  }
  check_G_or_F(track);
  convert_flag_to_dot(0);
  convert_flag_to_dot(1);
  EXPECT_EQ(track->Clef, 'G');
  struct Expected {
    const Note* note;
    int32_t time;
    int32_t length;
    uint16_t sign;
    int8_t step;
    uint8_t head;
    int8_t tails;
  };
  const Expected expected[] = {
      {f_sharp, 0, 240, FLAG_SHARP, 3, HEAD_FILLED, 2},
      {g, 240, 480, 0, 4, HEAD_FILLED, 1},
      {again, 720, 240, 0, 3, HEAD_FILLED, 2},
      {b_flat, 1920, 1920, FLAG_FLAT, -1, HEAD_WHOLE, 0},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.time);
    EXPECT_EQ(e.note->Time, e.time);
    EXPECT_EQ(e.note->Length, e.length);
    EXPECT_EQ(signs(e.note), e.sign);
    EXPECT_EQ(e.note->Step, e.step);
    EXPECT_EQ(e.note->Head, e.head);
    EXPECT_EQ(e.note->Tails, e.tails);
  }
}

TEST_F(Flags, MarkingIsDeterministic) {
  const int pitches[] = {60, 66, 67, 70, 63, 61, 65, 66, 68, 70, 72, 73};
  auto run = [&](Track* t) {
    int32_t time = 0;
    for (int p : pitches) {
      add(time, 240, p, t);
      time += 240;
    }
    mark_all(t);
    check_G_or_F(t);
    std::vector<int> result;
    for (const Note* n = t->NoteList; n != nullptr; n = n->Next) {
      result.push_back(n->Flags);
      result.push_back(n->Step);
    }
    return result;
  };
  const std::vector<int> first = run(track);
  Track* again = MIDI_AddTrack(1);
  again->DanNo = 1;
  EXPECT_EQ(run(again), first);
}

// Random notes snapped and marked in one walk, as the conversion does (the
// snapping moves partners of very short notes onto their starts), and again
// with every note asked about in a walk of its own, which counts all its
// neighbours afresh: the walk carried from note to note marks the same.
TEST_F(Flags, OneWalkMarksAsCountingAfreshDoes) {
  use_measures(4);
  gSystem->Song->Minimum = 16;
  Track* afresh = MIDI_AddTrack(1);
  std::mt19937 random(2025);
  auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
  const int32_t lengths[] = {10, 30, 60, 120, 240, 480};
  int32_t partners = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    for (Track* t : {track, afresh}) {
      MIDI_FreeAllNotes(t);
      t->NoteCount = 0;
    }
    const int32_t count = pick(1, 40);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t time = pick(0, 48) * 40;
      const int32_t length = lengths[pick(0, 5)];
      const int pitch = pick(58, 67);
      const uint8_t channel = pick(0, 6) == 0 ? 10 : 1;
      add(time, length, pitch, track, channel);
      add(time, length, pitch, afresh, channel);
    }
    // Each marking starts from the same accidentals (a first drum note leaves
    // the tables as they were).
    reset_flags_state();
    SpellingWalk walk;
    int32_t k = 0;
    for (Note* n = track->NoteList; n != nullptr; n = n->Next, ++k) {
      adjust_time_and_length(k, n);
      set_flag(n, &walk);
    }
    reset_flags_state();
    k = 0;
    for (Note* n = afresh->NoteList; n != nullptr; n = n->Next, ++k) {
      adjust_time_and_length(k, n);
      SpellingWalk own;
      set_flag(n, &own);
    }
    k = 0;
    for (const Note *a = track->NoteList, *b = afresh->NoteList; a != nullptr && b != nullptr;
         a = a->Next, b = b->Next, ++k) {
      ASSERT_EQ(a->Time, b->Time) << k;
      EXPECT_EQ(a->Flags, b->Flags) << k;
      EXPECT_EQ(a->Step, b->Step) << k;
      partners += a->Link != 0 ? 1 : 0;
    }
  }
  // The rounds did move notes onto the starts of others.
  EXPECT_GT(partners, 0);
}

// Answers of one walk asked in list order with jumps back and forward
// among random notes (few pitches, so that stretches of one pitch and runs
// of equal starts repeat), held against a fresh walk for each question.
TEST_F(Flags, WalkAskedOutOfOrderAnswersAsCountingAfresh) {
  std::mt19937 random(77);
  auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
  int32_t jumps = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    const int32_t count = pick(2, 30);
    for (int32_t i = 0; i < count; ++i) add(pick(0, 12) * 120, 120, pick(0, 3) == 0 ? 62 : 61);
    std::vector<Note*> notes;
    for (Note* n = track->NoteList; n != nullptr; n = n->Next) notes.push_back(n);
    SpellingWalk walk;
    size_t at = 0;
    for (int question = 0; question < 60; ++question) {
      Note* note = notes[at];
      SpellingWalk chord_afresh, next_afresh;
      // The next note is asked about with or without the chord before it.
      if (pick(0, 2) != 0) {
        EXPECT_EQ(MIDI_SetFalgCheckChord(note, &walk), MIDI_SetFalgCheckChord(note, &chord_afresh)) << question;
      }
      EXPECT_EQ(MIDI_SetFlagCheckNextNote(note, &walk), MIDI_SetFlagCheckNextNote(note, &next_afresh)) << question;
      const bool jump = pick(0, 4) == 0;
      jumps += jump ? 1 : 0;
      at = jump ? size_t(pick(0, count - 1)) : (at + 1) % notes.size();
    }
  }
  EXPECT_GT(jumps, 0);
}

}  // namespace
