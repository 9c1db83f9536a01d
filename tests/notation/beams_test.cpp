#include "notation/beams.h"

#include <gtest/gtest.h>

#include <vector>

#include "song/notes.h"
#include "song/remedies.h"
#include "support/fixture.h"

namespace {

struct NoteFacts {
  int32_t time;
  int32_t length;
  uint8_t beat;
  uint8_t slot;
  int8_t step;
  int16_t stem;
  int8_t tails;
  int16_t x;
};

class Beams : public SongTest {
 protected:
  Track* track = nullptr;

  void SetUp() override {
    SongTest::SetUp();
    track = MIDI_AddTrack(1);
    track->DanNo = 0;
  }

  Note* add(const NoteFacts& facts, uint16_t flags = 0) {
    Note note{};
    note.Time = facts.time;
    note.Length = facts.length;
    note.Beat = facts.beat;
    note.Slot = facts.slot;
    note.Step = facts.step;
    note.Stem = facts.stem;
    note.Tails = facts.tails;
    note.XOffset = facts.x;
    note.Flags = flags;
    note.Head = (flags & FLAG_REST) != 0 ? HEAD_SIXTEENTH_REST : HEAD_FILLED;
    return MIDI_GetNote(track, insert_note(track, 0, &note));
  }
};

}  // namespace

TEST_F(Beams, TwoEighthsOfOneBeat) {
  Note* a = add({0, 240, 0, 0, 4, 70, 2, 18});
  Note* b = add({240, 240, 0, 4, 4, 70, 2, 48});
  merge_tail(0);
  EXPECT_EQ(a->Beam, BEAM_PRIMARY);
  EXPECT_EQ(b->Beam, BEAM_PRIMARY);
  EXPECT_EQ(a->BeamNext, 1);
  EXPECT_EQ(b->BeamPrev, -1);
  EXPECT_EQ(a->Stem, 70);
  EXPECT_EQ(b->Stem, 70);
  EXPECT_EQ(a->Tails, 1);
  EXPECT_EQ(b->Tails, 1);
}

TEST_F(Beams, FourRisingSixteenthsKeepTheirSlope) {
  Note* n[4];
  for (int i = 0; i < 4; ++i) n[i] = add({i * 120, 120, 0, uint8_t(2 * i), int8_t(4 + i), 70, 3, int16_t(18 + 37 * i)});
  merge_tail(0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(n[i]->Stem, 70) << i;  // the line through the stem ends already holds them
    EXPECT_EQ(n[i]->Tails, 1) << i;
  }
  // Joining second-level beams, no hooks.
  EXPECT_EQ(n[0]->Beam, BEAM_PRIMARY | BEAM_SECOND);
  EXPECT_EQ(n[1]->Beam, BEAM_PRIMARY | BEAM_SECOND);
  EXPECT_EQ(n[2]->Beam, BEAM_PRIMARY | BEAM_SECOND);
  EXPECT_EQ(n[3]->Beam, BEAM_PRIMARY);
}

TEST_F(Beams, InnerStemMovesTheLineUp) {
  // Stem ends 90, 120, 110: the line 90..110 lies 20 below the middle stem end,
  // so it moves up by 20 and keeps its rise of 20.
  Note* a = add({0, 160, 0, 0, 2, 70, 2, 0});
  Note* b = add({160, 160, 0, 2, 5, 70, 2, 30});
  Note* c = add({320, 160, 0, 5, 4, 70, 2, 60});
  merge_tail(0);
  EXPECT_EQ(a->Step * 10 + a->Stem, 110);
  EXPECT_EQ(b->Step * 10 + b->Stem, 120);
  EXPECT_EQ(c->Step * 10 + c->Stem, 130);
}

TEST_F(Beams, ThreeEighthsInSixEight) {
  Note* n[3];
  for (int i = 0; i < 3; ++i) n[i] = add({i * 240, 240, 0, uint8_t(4 * i), 8, -70, 2, int16_t(18 + 40 * i)});
  merge_tail(0);
  EXPECT_EQ(n[0]->BeamNext, 1);
  EXPECT_EQ(n[1]->BeamNext, 1);
  EXPECT_EQ(n[2]->BeamPrev, -1);
  for (Note* note : n) EXPECT_EQ(note->Beam, BEAM_PRIMARY);
}

TEST_F(Beams, OppositeStemsAreNotBeamed) {
  Note* a = add({0, 240, 0, 0, 4, 70, 2, 18});
  Note* b = add({240, 240, 0, 4, 8, -70, 2, 48});
  merge_tail(0);
  EXPECT_EQ(a->Beam, 0);
  EXPECT_EQ(b->Beam, 0);
  EXPECT_EQ(a->Tails, 2);
  EXPECT_EQ(b->Tails, 2);
}

TEST_F(Beams, LoneDownStemIsDropped) {
  Note* a = add({0, 120, 0, 0, 4, 70, 3, 18});
  Note* b = add({120, 120, 0, 2, 8, -70, 3, 55});
  Note* c = add({240, 240, 0, 4, 4, 70, 2, 92});
  merge_tail(0);
  EXPECT_EQ(b->Beam, 0);
  EXPECT_EQ(b->Tails, 3);
  EXPECT_EQ(a->BeamNext, 2);
  EXPECT_EQ(c->BeamPrev, -2);
  EXPECT_EQ(a->Beam, BEAM_PRIMARY | BEAM_HOOK2_FORWARD);
}

TEST_F(Beams, QuartersAndOtherBeatsAreNotBeamed) {
  Note* quarter = add({0, 480, 0, 0, 4, 70, 1, 18});
  Note* late = add({720, 240, 1, 4, 4, 70, 2, 80});
  Note* next_beat = add({960, 240, 2, 0, 4, 70, 2, 110});
  merge_tail(0);
  EXPECT_EQ(quarter->Beam, 0);
  EXPECT_EQ(late->Beam, 0);
  EXPECT_EQ(next_beat->Beam, 0);
}

// In a beat of a dotted quarter (6/8), a quarter and an eighth: the quarter
// is not shorter than a quarter and joins no beam, and the eighth alone makes
// no group and keeps its flag.
TEST_F(Beams, QuarterSharingItsBeatWithAnEighthIsNotBeamed) {
  Note* quarter = add({0, 480, 0, 0, 4, 70, 1, 18});
  Note* eighth = add({480, 240, 0, 8, 4, 70, 2, 80});
  merge_tail(0);
  EXPECT_EQ(quarter->Beam, 0);
  EXPECT_EQ(eighth->Beam, 0);
  EXPECT_EQ(quarter->BeamNext, 0);
  EXPECT_EQ(eighth->Tails, 2);
  EXPECT_EQ(quarter->Stem, 70);
}

// The beam line from the first stem end (plus the deviation of the inner
// stems) is kept unless its start passes 200 or -80, or start plus deviation
// passes 180 or -100; then it is horizontal at the highest (up) or lowest
// (down) stem end counted from 0. Steps are 10 dots; heads at x 0, 30, 60.
TEST_F(Beams, BeamLineIsFlattenedJustPastItsLimits) {
  struct Head {
    int8_t step;
    int16_t stem;
  };
  struct Row {
    const char* what;
    std::vector<Head> heads;  // first, (inner,) last
    std::vector<int16_t> stems;
  };
  const Row rows[] = {
      // Up, ends 180 and 190: start 180 is not past 180, the slope stays.
      {"up, start 180", {{11, 70}, {12, 70}}, {70, 70}},
      // Ends 181 and 191: flat at 191.
      {"up, start 181", {{11, 71}, {12, 71}}, {81, 71}},
      // Down, ends -80 and -90: start -80 is not past -80.
      {"down, start -80", {{-1, -70}, {-2, -70}}, {-70, -70}},
      // Ends -81 and -91: flat at -91.
      {"down, start -81", {{-1, -71}, {-2, -71}}, {-81, -71}},
      // Down, ends 230, 200, 230: the inner stem end lies 30 below the line,
      // start 200 and start plus deviation 170 are within the limits.
      {"down, start 200", {{30, -70}, {27, -70}, {30, -70}}, {-100, -70, -100}},
      // Ends 231, 201, 231: start 201 passes 200 (170 stays below 180): flat
      // at 0, the lowest of 0 and the stem ends.
      {"down, start 201", {{30, -69}, {27, -69}, {30, -69}}, {-300, -270, -300}},
      // Down, ends -40, -80, -60: the line falls 20; the inner end lies 30
      // below it, start -70 and start plus deviation -100 are within.
      {"down, start plus deviation -100", {{-1, -30}, {-1, -70}, {-1, -50}}, {-60, -70, -80}},
      // Ends -41, -81, -61: -101 passes -100: flat at -81.
      {"down, start plus deviation -101", {{-1, -31}, {-1, -71}, {-1, -51}}, {-71, -71, -71}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    std::vector<Note*> notes;
    for (size_t i = 0; i < row.heads.size(); ++i) {
      const int16_t x = int16_t(row.heads.size() == 2 ? 60 * i : 30 * i);
      notes.push_back(add({int32_t(i) * 120, 120, 0, uint8_t(2 * i), row.heads[i].step, row.heads[i].stem, 3, x}));
    }
    merge_tail(0);
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i]->Stem, row.stems[i]) << i;
  }
}

TEST_F(Beams, HighGroupIsFlattenedAtTheHighestStemEnd) {
  // Stem ends 210 and 220 lie past 200: a horizontal beam at 220.
  Note* a = add({0, 240, 0, 0, 14, 70, 2, 18});
  Note* b = add({240, 240, 0, 4, 15, 70, 2, 48});
  merge_tail(0);
  EXPECT_EQ(a->Stem, 80);
  EXPECT_EQ(b->Stem, 70);
}

TEST_F(Beams, LowGroupIsFlattenedAtTheLowestStemEnd) {
  // Down stems ending at -90 and -100, below -80: a horizontal beam at -100.
  Note* a = add({0, 240, 0, 0, -2, -70, 2, 18});
  Note* b = add({240, 240, 0, 4, -3, -70, 2, 48});
  merge_tail(0);
  EXPECT_EQ(a->Stem, -80);
  EXPECT_EQ(b->Stem, -70);
}

TEST_F(Beams, DottedPairsHookTowardsTheLongerNote) {
  struct Row {
    int8_t first_tails, second_tails;
    uint8_t first_beam, second_beam;
  } rows[] = {
      {2, 3, BEAM_PRIMARY, BEAM_PRIMARY | BEAM_HOOK2_BACKWARD},  // dotted eighth + sixteenth
      {3, 2, BEAM_PRIMARY | BEAM_HOOK2_FORWARD, BEAM_PRIMARY},   // sixteenth + dotted eighth
      {4, 4, BEAM_PRIMARY | BEAM_SECOND | BEAM_THIRD, BEAM_PRIMARY},
      {2, 4, BEAM_PRIMARY, BEAM_PRIMARY | BEAM_HOOK2_BACKWARD | BEAM_HOOK3_BACKWARD},
      {4, 3, BEAM_PRIMARY | BEAM_SECOND | BEAM_HOOK3_FORWARD, BEAM_PRIMARY},
      {4, 2, BEAM_PRIMARY | BEAM_HOOK2_FORWARD | BEAM_HOOK3_FORWARD, BEAM_PRIMARY},
      {3, 4, BEAM_PRIMARY | BEAM_SECOND, BEAM_PRIMARY | BEAM_HOOK3_BACKWARD},
      {3, 3, BEAM_PRIMARY | BEAM_SECOND, BEAM_PRIMARY},
      {2, 2, BEAM_PRIMARY, BEAM_PRIMARY},
  };
  for (const Row& row : rows) {
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    Note* a = add({0, 180, 0, 0, 4, 70, row.first_tails, 18});
    Note* b = add({360, 120, 0, 6, 4, 70, row.second_tails, 60});
    merge_tail(0);
    EXPECT_EQ(a->Beam, row.first_beam) << int(row.first_tails) << "/" << int(row.second_tails);
    EXPECT_EQ(b->Beam, row.second_beam) << int(row.first_tails) << "/" << int(row.second_tails);
  }
}

TEST_F(Beams, SixteenthBetweenEighthsHooksByItsSlot) {
  // In a dotted-quarter beat: eighth, sixteenth, eighth. On slot 4 the
  // sixteenth hooks right; on slot 6 it would hook left.
  for (uint8_t slot : {4, 6}) {
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    add({0, 240, 0, 0, 4, 70, 2, 18});
    Note* sixteenth = add({240, 120, 0, slot, 4, 70, 3, 50});
    add({360, 240, 0, uint8_t(slot + 2), 4, 70, 2, 80});
    merge_tail(0);
    uint8_t hook = slot == 4 ? BEAM_HOOK2_FORWARD : BEAM_HOOK2_BACKWARD;
    EXPECT_EQ(sixteenth->Beam, BEAM_PRIMARY | hook) << int(slot);
  }
}

TEST_F(Beams, RestBetweenBeamedNotesMovesBetweenThem) {
  add({0, 120, 0, 0, 4, 70, 3, 18});
  Note* rest = add({120, 120, 0, 2, 6, 0, 0, 40}, FLAG_REST);
  rest->Step = 2;
  add({240, 240, 0, 4, 8, 70, 2, 70});
  merge_tail(0);
  EXPECT_EQ(rest->Step, 6);
}

TEST_F(Beams, EntriesBeyondTheReachOfALinkAreNotJoined) {
  // Eighth, sixteenth, sixteenth; the sixteenths are the last of many chord
  // members without stems. A link of 8 bits reaches 127 notes: the eighth is
  // joined to the first sixteenth only up to that distance.
  struct Row {
    int32_t members;
    bool joined;
  } rows[] = {{126, true}, {127, false}, {200, false}};
  for (const Row& row : rows) {
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    Note* eighth = add({0, 240, 0, 0, 4, 70, 2, 18});
    for (int32_t i = 0; i < row.members; ++i) add({240, 120, 0, 4, 5, 0, 3, 50});
    Note* first = add({240, 120, 0, 4, 4, 70, 3, 50});
    Note* second = add({360, 120, 0, 6, 4, 70, 3, 80});
    merge_tail(0);
    const int32_t distance = row.members + 1;
    EXPECT_EQ(eighth->BeamNext, row.joined ? distance : 0) << row.members;
    EXPECT_EQ(first->BeamPrev, row.joined ? -distance : 0) << row.members;
    EXPECT_EQ(eighth->Beam, row.joined ? BEAM_PRIMARY : 0) << row.members;
    EXPECT_EQ(eighth->Tails, row.joined ? 1 : 2) << row.members;
    // The sixteenths are beamed together either way.
    EXPECT_EQ(first->BeamNext, 1) << row.members;
    EXPECT_EQ(second->BeamPrev, -1) << row.members;
    EXPECT_EQ(first->Beam, BEAM_PRIMARY | BEAM_SECOND) << row.members;
    EXPECT_EQ(second->Tails, 1) << row.members;
  }
}

// The classic rules take one note per slot: an eighth struck with a sixteenth
// stays out of the beam and keeps its flag under it. Fitted beams give it a
// stem to the beam and no flag.
TEST_F(Beams, NoteSharingASlotStemsToTheBeamWithoutAFlag) {
  for (bool fitted : {false, true}) {
    SCOPED_TRACE(fitted);
    reset_remedies();
    if (fitted) choose_remedy(&remedies_from_command_line, REMEDY_FITTED_BEAMS, true);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    Note* eighth = add({0, 240, 0, 0, 4, 70, 2, 18});
    Note* sixteenth = add({0, 120, 0, 0, 2, 70, 3, 18});
    add({120, 120, 0, 2, 3, 70, 3, 55});
    add({240, 240, 0, 4, 4, 70, 2, 92});
    merge_tail(0);
    // The slot's later note is the entry; the line runs 90, 100, 110 over the
    // stem ends of the entries.
    Note* entry = sixteenth->Beam != 0 ? sixteenth : eighth;
    Note* mate = entry == sixteenth ? eighth : sixteenth;
    EXPECT_EQ(entry->Beam & BEAM_PRIMARY, BEAM_PRIMARY);
    EXPECT_EQ(entry->Step * 10 + entry->Stem, 90);
    EXPECT_EQ(mate->Beam, 0);
    if (fitted) {
      EXPECT_EQ(mate->Tails, 1);
      EXPECT_EQ(mate->Step * 10 + mate->Stem, 90);
    } else {
      EXPECT_EQ(mate->Tails, mate == eighth ? 2 : 3);
      EXPECT_EQ(mate->Stem, 70);
    }
  }
  reset_remedies();
}

TEST_F(Beams, FittedBeamRisesNoSteeperThanTwoStaffSpaces) {
  choose_remedy(&remedies_from_command_line, REMEDY_FITTED_BEAMS, true);
  // Stem ends 90 and 140, 60 dots apart: the beam rises 40, not 50, and the
  // first stem grows by 10 to meet it.
  Note* a = add({0, 240, 0, 0, 2, 70, 2, 18});
  Note* b = add({240, 240, 0, 4, 7, 70, 2, 78});
  merge_tail(0);
  EXPECT_EQ(a->Stem, 80);
  EXPECT_EQ(b->Stem, 70);
  EXPECT_EQ(a->BeamNext, 1);
  EXPECT_EQ(a->Tails, 1);
  EXPECT_EQ(b->Tails, 1);
  reset_remedies();
}

TEST_F(Beams, FittedBeamsPartAGroupAtItsWidestLeap) {
  // Sixteenths at steps 0, 1, 12, 13, stems up (ends 70, 80, 190, 200). One
  // beam of the steepest rise (40 over the run of 111) would lengthen the
  // first stem by 94: the group is parted between 80 and 190, and each pair
  // keeps its own beam at its own slope (10 over 37).
  for (bool fitted : {false, true}) {
    SCOPED_TRACE(fitted);
    reset_remedies();
    if (fitted) choose_remedy(&remedies_from_command_line, REMEDY_FITTED_BEAMS, true);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    Note* n[4];
    const int8_t steps[] = {0, 1, 12, 13};
    for (int i = 0; i < 4; ++i) n[i] = add({i * 120, 120, 0, uint8_t(2 * i), steps[i], 70, 3, int16_t(18 + 37 * i)});
    merge_tail(0);
    EXPECT_EQ(n[0]->BeamNext, 1);
    EXPECT_EQ(n[1]->BeamNext, fitted ? 0 : 1);
    EXPECT_EQ(n[2]->BeamPrev, fitted ? 0 : -1);
    EXPECT_EQ(n[2]->BeamNext, 1);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(n[i]->Tails, 1) << i;
      if (fitted) {
        EXPECT_EQ(n[i]->Stem, 70) << i;
      }
    }
  }
  reset_remedies();
}

TEST_F(Beams, FittedBeamsLeaveANoteAloneWithItsFlagWhenNoBeamReachesIt) {
  choose_remedy(&remedies_from_command_line, REMEDY_FITTED_BEAMS, true);
  // Eighths with stem ends 70 and 160, 30 dots apart: the steepest rise of
  // 30 would lengthen the first stem by 60. Neither is beamed.
  Note* a = add({0, 240, 0, 0, 0, 70, 2, 18});
  Note* b = add({240, 240, 0, 4, 9, 70, 2, 48});
  merge_tail(0);
  EXPECT_EQ(a->Beam, 0);
  EXPECT_EQ(b->Beam, 0);
  EXPECT_EQ(a->Tails, 2);
  EXPECT_EQ(b->Tails, 2);
  EXPECT_EQ(a->Stem, 70);
  reset_remedies();
}

TEST(XDuration, DrumHeadsMeasureFromTheHeadCentre) {
  Note first{};
  Note second{};
  first.XOffset = 10;
  second.XOffset = 50;
  first.Stem = second.Stem = 70;
  EXPECT_EQ(MIDI_GetXDuration(&first, &second), 40);
  second.Head = HEAD_DRUM_CROSS;
  EXPECT_EQ(MIDI_GetXDuration(&first, &second), 28);
  first.Head = HEAD_DRUM_CYMBAL_LONG;
  EXPECT_EQ(MIDI_GetXDuration(&first, &second), 40);
  second.Stem = -70;
  EXPECT_EQ(MIDI_GetXDuration(&first, &second), 64);
  EXPECT_EQ(MIDI_CheckDrumsType2(HEAD_THIRTY_SECOND_REST), 0);
  EXPECT_EQ(MIDI_CheckDrumsType2(HEAD_DRUM_CYMBAL_LONG), 1);
}
