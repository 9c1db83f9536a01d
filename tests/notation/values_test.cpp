#include "notation/values.h"

#include <gtest/gtest.h>

#include <vector>

#include "song/bars.h"
#include "song/notes.h"
#include "support/fixture.h"

namespace {

// 4/4 at division 480: a 32nd is 60 ticks, a 96th 20, a beat 480.
class ValuesTest : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    add_common_time_in_c();
    set_measure(3840);
    track = MIDI_AddTrack(1);
  }

  Note* add(int32_t time, int32_t length, uint16_t flags = 0) {
    Note note;
    init_note(&note);
    note.Time = time;
    note.Length = length;
    note.Channel = 1;
    note.Pitch = 60;
    note.Flags = flags;
    note.Stem = 70;
    time2measure(time, &note.Measure, &note.Beat, &note.Tick96);
    return MIDI_GetNote(track, insert_note(track, 0, &note));
  }

  void clear_track() {
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    reset_notes_state();
  }

  // Replaces the 4/4 of the set-up by numerator/denominator, as the readers
  // make it, over four bars.
  void use_metre(int8_t numerator, int8_t denominator, int16_t beat_ticks) {
    MIDI_FreeSongLists();
    int16_t measure_ticks = int16_t(numerator * 1920 / denominator);
    Rhythm metre{nullptr, 0, measure_ticks, beat_ticks, 0, numerator, denominator};
    MIDI_AddRhythm(&metre);
    Key c_major{nullptr, 0, 5, 0, 0, 0};
    MIDI_AddKey(&c_major);
    set_measure(4 * measure_ticks);
  }

  Track* track = nullptr;
};

struct Part {
  int32_t time;
  int32_t length;
  bool triplet;
};

struct DivideCase {
  const char* name;
  int32_t time;
  int32_t length;
  std::vector<Part> parts;
};

// The track holds the parts, in order, each tied to the one before.
void expect_parts(const Track* track, const std::vector<Part>& parts) {
  ASSERT_EQ(track->NoteCount, int32_t(parts.size()));
  const Note* n = track->NoteList;
  for (size_t i = 0; i < parts.size(); ++i, n = n->Next) {
    EXPECT_EQ(n->Time, parts[i].time) << "part " << i;
    EXPECT_EQ(n->Length, parts[i].length) << "part " << i;
    EXPECT_EQ((n->Flags & FLAG_TRIPLET) != 0, parts[i].triplet) << "part " << i;
    if (i > 0) {
      EXPECT_EQ(n->Link, -1) << "part " << i;
    }
  }
}

TEST_F(ValuesTest, DividerSplitsIntoPrintableValues) {
  const DivideCase cases[] = {
      {"dotted half stays whole", 0, 1440, {{0, 1440, false}}},
      {"dotted quarter refused on the beat", 0, 840, {{0, 480, false}, {480, 360, false}}},
      {"dotted eighth from the second sixteenth", 120, 480, {{120, 360, false}, {480, 120, false}}},
      {"quarter across the beat from beat 0", 240, 480, {{240, 480, false}}},
      {"two eighths across the beat from beat 1", 720, 480, {{720, 240, false}, {960, 240, false}}},
      {"quarter and sixteenth", 0, 600, {{0, 480, false}, {480, 120, false}}},
      {"half and eighth", 480, 1200, {{480, 960, false}, {1440, 240, false}}},
      {"eighth triplet stays whole", 0, 160, {{0, 160, true}}},
      {"off the grid: sixteenth and eighth triplets", 160, 240, {{160, 80, true}, {240, 160, true}}},
      {"split at the bar line", 1440, 960, {{1440, 480, false}, {1920, 480, false}}},
      // A quarter on the second beat: v = 8 fills the note (refused on an odd
      // beat only off the beat's start).
      {"quarter on the second beat stays whole", 480, 480, {{480, 480, false}}},
      // From p = 4 an eighth ends exactly at the beat (4 + 4 = 8, not past
      // it); the sixteenth left over starts the next beat.
      {"eighth up to the beat from the second eighth", 240, 360, {{240, 240, false}, {480, 120, false}}},
      // From p = 2 with 5 32nds: the dotted eighth (6) is too long, the
      // eighth would end on 6 (bit 2 set, as in p), the dotted sixteenth ends
      // on 5 (bit 2 clear) and is taken; the sixteenth left over fills it.
      {"dotted sixteenth from the second sixteenth", 120, 300, {{120, 180, false}, {300, 120, false}}},
  };
  for (const DivideCase& c : cases) {
    SCOPED_TRACE(c.name);
    clear_track();
    add(c.time, c.length);
    divide_note1(track, 0);
    expect_parts(track, c.parts);
  }
}

TEST_F(ValuesTest, HalfNoteMetresKeepHalvesAndWholesWhole) {
  struct MetreCase {
    const char* name;
    int8_t numerator;
    int32_t time;
    int32_t length;
    std::vector<Part> parts;
  };
  // Bars of 2/2, 3/2 and 4/2 with the readers' quarter-note beats; times from
  // the start of the piece, all in the first bar.
  const MetreCase cases[] = {
      {"2/2: half on the first beat", 2, 0, 960, {{0, 960, false}}},
      {"2/2: half on the second beat", 2, 960, 960, {{960, 960, false}}},
      {"2/2: whole filling the bar", 2, 0, 1920, {{0, 1920, false}}},
      {"2/2: dotted half", 2, 0, 1440, {{0, 1440, false}}},
      {"2/2: a quarter stays a quarter", 2, 480, 480, {{480, 480, false}}},
      {"3/2: whole from the bar line", 3, 0, 1920, {{0, 1920, false}}},
      {"3/2: half on the third beat", 3, 1920, 960, {{1920, 960, false}}},
      {"3/2: dotted whole filling the bar", 3, 0, 2880, {{0, 2880, false}}},
      // No value is longer than a dotted whole, and a dotted value may not
      // start a beat unless it fills the bar: two tied wholes.
      {"4/2: a breve's length", 4, 0, 3840, {{0, 1920, false}, {1920, 1920, false}}},
  };
  for (const MetreCase& c : cases) {
    SCOPED_TRACE(c.name);
    use_metre(c.numerator, 2, 480);
    clear_track();
    add(c.time, c.length);
    divide_note1(track, 0);
    expect_parts(track, c.parts);
  }
}

TEST_F(ValuesTest, DivideLengthOfTheFirstPart) {
  EXPECT_EQ(MIDI_GetDivideLength(add(0, 840)), 480);
  // Off the 32nd grid (an eighth triplet in): back on the grid after an
  // eighth triplet.
  EXPECT_EQ(MIDI_GetDivideLength(add(1040, 440)), 1040 + 160);
  // No value fits: one 32nd.
  EXPECT_EQ(MIDI_GetDivideLength(add(1500, 30)), 1560);
}

TEST_F(ValuesTest, HalfTripletRestIsNoTriplet) {
  Note* rest = add(0, 640, FLAG_REST);
  EXPECT_EQ(MIDI_IsTriplet(rest), 0);
  EXPECT_EQ(rest->Flags, FLAG_REST);
  // A quarter-triplet rest is a triplet like a note.
  Note* shorter = add(1920, 320, FLAG_REST);
  EXPECT_EQ(MIDI_IsTriplet(shorter), 1);
  EXPECT_EQ(shorter->Flags, FLAG_REST | FLAG_TRIPLET);
  Note* note = add(480, 640);
  EXPECT_EQ(MIDI_IsTriplet(note), 1);
  EXPECT_EQ(note->Flags, FLAG_TRIPLET);
}

TEST_F(ValuesTest, TripletValuesNeedTripletPositions) {
  struct Row {
    int32_t time;
    int32_t length;
    int16_t want;
  };
  const Row rows[] = {
      {80, 80, 1},    // sixteenth triplet on its grid
      {100, 80, 0},   // off the grid
      {80, 160, 1},   // eighth triplet on the sixteenth-triplet grid
      {160, 320, 1},  // quarter triplet on the eighth-triplet grid
      {80, 320, 0},   // ... but not between
      {320, 640, 1},  // half triplet on the eighth-triplet grid
      {0, 240, 0},    // a plain eighth
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.time);
    clear_track();
    EXPECT_EQ(MIDI_IsTriplet(add(r.time, r.length)), r.want);
  }
}

TEST_F(ValuesTest, TripletLengthsFollowTheDivisionAfterReset) {
  EXPECT_EQ(MIDI_IsTriplet(add(0, 160)), 1);
  gSystem->Song->Division = 96;
  reset_values_state();
  clear_track();
  // At division 96 an eighth triplet is 32 ticks; 160 ticks is no triplet.
  EXPECT_EQ(MIDI_IsTriplet(add(0, 160)), 0);
}

TEST_F(ValuesTest, TripletNoteTakesItsWrittenLength) {
  track->TrackFlags = TRACK_NO_RESTS;
  add(0, 160);
  divide_note(0, track);
  Note* n = track->NoteList;
  EXPECT_EQ(n->Length, 240);
  EXPECT_EQ(n->Flags, FLAG_TRIPLET);
  EXPECT_EQ(MIDI_GetNoteLength(n, 0), 160);
}

TEST_F(ValuesTest, SlotsCountThirtySecondsInTheBeat) {
  track->TrackFlags = TRACK_NO_RESTS;
  add(0, 240);
  add(240, 120);
  add(360, 120);
  add(480, 480);
  add(1080, 120);
  divide_note(0, track);
  std::vector<int> slots;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) slots.push_back(n->Slot);
  EXPECT_EQ(slots, (std::vector<int>{0, 4, 6, 0, 2}));
}

// A quarter triplet (written 480) shares the first beat with an eighth
// triplet at 320: a written quarter is not shorter than a quarter, so the
// next slot is taken from the next note's position (Tick96 16 / 3 = 5), not
// counted on by 480 / 60 = 8.
TEST_F(ValuesTest, QuarterTripletPassesTheSlotToTheNextNotesPosition) {
  track->TrackFlags = TRACK_NO_RESTS;
  add(0, 320);
  add(320, 160);
  divide_note(0, track);
  std::vector<int> slots;
  std::vector<int32_t> lengths;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) {
    slots.push_back(n->Slot);
    lengths.push_back(n->Length);
  }
  EXPECT_EQ(slots, (std::vector<int>{0, 5}));
  EXPECT_EQ(lengths, (std::vector<int32_t>{480, 240}));
}

TEST_F(ValuesTest, ChordKeepsItsSlot) {
  track->TrackFlags = TRACK_NO_RESTS;
  add(0, 240);
  add(0, 240);
  add(240, 240);
  divide_note(0, track);
  std::vector<int> slots;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) slots.push_back(n->Slot);
  EXPECT_EQ(slots, (std::vector<int>{0, 0, 4}));
}

TEST_F(ValuesTest, TrackWithoutRestsGetsNone) {
  track->TrackFlags = TRACK_NO_RESTS;
  add(960, 960);
  divide_note(0, track);
  ASSERT_EQ(track->NoteCount, 1);
  EXPECT_EQ(track->NoteList->Flags & FLAG_REST, 0);
  EXPECT_EQ(track->NoteList->Slot, 0);
}

TEST_F(ValuesTest, MeasureIsFilledWithRestsOfPrintableValues) {
  add(240, 240);
  divide_note(0, track);
  // Rest of an eighth, the eighth, then the rest of the measure: it fills the
  // measure exactly, so the dotted half is taken from the second beat on.
  struct Want {
    int32_t time;
    int32_t length;
    bool rest;
  };
  const Want want[] = {{0, 240, true}, {240, 240, false}, {480, 1440, true}};
  Note* n = track->NoteList;
  for (const Want& w : want) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Time, w.time);
    EXPECT_EQ(n->Length, w.length);
    EXPECT_EQ((n->Flags & FLAG_REST) != 0, w.rest);
    EXPECT_EQ(n->Measure, 0);
    n = n->Next;
  }
  // The rest runs on to the end of the piece; its part in measure 1 waits for
  // the next measure's turn.
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Time, 1920);
  EXPECT_EQ(n->Measure, 1);
}

}  // namespace
