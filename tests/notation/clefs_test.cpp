#include "notation/clefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/bars.h"
#include "song/notes.h"
#include "song/remedies.h"
#include "support/fixture.h"

namespace {

constexpr uint8_t DRUMS = 10;

// Treble-clef steps of the notes used below: step = degree + 7 x (pitch div 12) - 35.
constexpr int8_t C3 = -7, E3 = -5, G3 = -3, C4 = 0, A4 = 5, B4 = 6, C5 = 7, C6 = 14;

class Clefs : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    add_common_time_in_c();
    set_measure(8 * 1920);
    MIDI_InitDan(2);
    choose_remedy(&remedies_from_command_line, REMEDY_CLEF_CHANGES, true);
    choose_remedy(&remedies_from_command_line, REMEDY_PERCUSSION, true);
  }

  Track* staff_track(int8_t dan, char clef) {
    Track* track = MIDI_AddTrack(1);
    track->DanNo = dan;
    track->Clef = clef;
    MIDI_GetDan(dan)->Clef = clef;
    return track;
  }

  // A note of measure m written under the track's clef (treble steps given).
  Note* add(Track* track, int32_t m, int8_t treble_step, uint8_t channel = 1, uint16_t flags = 0) {
    Note note{};
    note.Time = m * 1920 + int32_t(track->NoteCount) % 4 * 480;
    note.Length = 480;
    note.Measure = MeasureIndex(m);
    note.Channel = channel;
    note.Step = int8_t(treble_step + (track->Clef == 'F' ? 12 : 0));
    note.Flags = flags;
    return MIDI_GetNote(track, insert_note(track, track->NoteCount, &note));
  }

  static std::string clefs_of(int16_t dan, int32_t measures) {
    std::string clefs;
    for (int32_t m = 0; m < measures; ++m) clefs += staff_clef(dan, m);
    return clefs;
  }
};

}  // namespace

TEST_F(Clefs, BassStaffTakesTheTrebleClefWhereMostNotesLieAboveThreeLedgerLines) {
  Track* bass = staff_track(0, 'F');
  // Measure 0 around C3; measure 1: A4, B4, C5 above the third ledger line
  // (steps 17, 18, 19 on the bass staff) and one C4; measure 2 only A4 of
  // four; measure 3 rests; measure 4 high again, then rests to the end.
  for (int8_t step : {C3, E3, G3, C3}) add(bass, 0, step);
  for (int8_t step : {A4, B4, C5, C4}) add(bass, 1, step);
  for (int8_t step : {A4, C4, E3, G3}) add(bass, 2, step);
  for (int8_t step : {A4, B4, C5}) add(bass, 4, step);
  gather_staff_clefs(bass);
  plan_staff_clefs();
  // The rests of measure 3 keep the F clef in force; measures 5.. the G clef.
  EXPECT_EQ(clefs_of(0, 8), "FGFFGGGG");
  EXPECT_EQ(clef_change_at(0, 1), 'G');
  EXPECT_EQ(clef_change_at(0, 2), 'F');
  EXPECT_EQ(clef_change_at(0, 3), 0);
  EXPECT_EQ(clef_change_at(0, 4), 'G');
  EXPECT_EQ(clef_change_at(0, 0), 0);
  EXPECT_TRUE(any_clef_change_at(1));
  EXPECT_FALSE(any_clef_change_at(3));
}

TEST_F(Clefs, TrebleStaffTakesTheBassClefWhereMostNotesLieBelowThreeLedgerLines) {
  Track* treble = staff_track(1, 'G');
  // E3 is step -5 under the G clef, below its third ledger line (step -4):
  // three of four notes in measure 0, one in measure 1.
  for (int8_t step : {E3, C3, E3, C4}) add(treble, 0, step);
  for (int8_t step : {E3, C4, C4, C5}) add(treble, 1, step);
  gather_staff_clefs(treble);
  plan_staff_clefs();
  EXPECT_EQ(clefs_of(1, 2), "FG");
}

TEST_F(Clefs, ANoteBeyondFourLedgerLinesChangesTheClefWhenTheOtherReachesAll) {
  Track* bass = staff_track(0, 'F');
  // C6 is step 26 on the bass staff (eight ledger lines) and 14 on the
  // treble staff; C3 there is step -7, four ledger lines below.
  for (int8_t step : {C3, E3, G3, C6}) add(bass, 0, step);
  // Here the treble clef would leave C3 and the C2 (-14) beyond reach: two
  // against the one C6 of the bass clef.
  for (int8_t step : {C3, int8_t(-14), int8_t(-14), C6}) add(bass, 1, step);
  gather_staff_clefs(bass);
  plan_staff_clefs();
  EXPECT_EQ(clefs_of(0, 2), "GF");
}

TEST_F(Clefs, NotesArePutOnTheClefOfTheirMeasureAndMarkedBeyondItsReach) {
  Track* bass = staff_track(0, 'F');
  Note* low = add(bass, 0, C3);
  Note* b0 = add(bass, 0, -22);    // B0: bass step -10, beyond four lines below
  Note* high = add(bass, 1, C6);
  Note* d7 = add(bass, 1, 22);     // D7: treble step 22, one octave too high
  Note* d8 = add(bass, 1, 29);     // D8: treble step 29, two octaves
  Note* rest = add(bass, 1, 6 - 12, 1, FLAG_REST);  // on the middle line, step 6
  gather_staff_clefs(bass);
  plan_staff_clefs();
  ASSERT_EQ(clefs_of(0, 2), "FG");
  for (int32_t m = 0; m < 2; ++m) write_staff_clefs(bass, m);
  EXPECT_EQ(low->Step, 5);
  EXPECT_EQ(low->Flags & FLAG_OTTAVA, 0);
  EXPECT_EQ(b0->Step, -3);
  EXPECT_EQ(b0->Flags & FLAG_OTTAVA, FLAG_OTTAVA_BELOW);
  EXPECT_EQ(high->Step, 14);
  EXPECT_EQ(d7->Step, 15);
  EXPECT_EQ(d7->Flags & FLAG_OTTAVA, FLAG_OTTAVA_ABOVE);
  EXPECT_EQ(d8->Step, 15);
  EXPECT_EQ(d8->Flags & FLAG_OTTAVA, FLAG_OTTAVA_ABOVE | FLAG_OTTAVA_TWO);
  // Rests keep their place on the staff.
  EXPECT_EQ(rest->Step, 6);
}

TEST_F(Clefs, DrumStaffGetsThePercussionClefUnlessItHoldsPitchedNotes) {
  Track* drums = staff_track(0, 'G');  // drum keys whose mean is 60 or more
  Note* snare = add(drums, 0, -5, DRUMS);
  Track* mixed = staff_track(1, 'F');
  add(mixed, 0, -5, DRUMS);
  Note* pitched = add(mixed, 1, C3);
  gather_staff_clefs(drums);
  gather_staff_clefs(mixed);
  plan_staff_clefs();
  EXPECT_EQ(clefs_of(0, 3), "PPP");
  EXPECT_EQ(staff_clef(0, 200), 'P');
  EXPECT_EQ(clef_change_at(0, 1), 0);
  EXPECT_EQ(clefs_of(1, 2), "FF");
  write_staff_clefs(drums, 0);
  for (int32_t m = 0; m < 2; ++m) write_staff_clefs(mixed, m);
  // A snare stands in the third space of the percussion staff whatever clef
  // the track's pitches chose; a pitched note of a mixed staff stays put.
  EXPECT_EQ(snare->Step, 7);
  EXPECT_EQ(pitched->Step, 5);
}

TEST_F(Clefs, WithoutTheRemediesEveryMeasureHasTheStaffsOwnClef) {
  reset_remedies();
  Track* bass = staff_track(0, 'F');
  for (int8_t step : {A4, B4, C5, C6}) add(bass, 0, step);
  Track* drums = staff_track(1, 'F');
  add(drums, 0, -5, DRUMS);
  gather_staff_clefs(bass);
  gather_staff_clefs(drums);
  plan_staff_clefs();
  EXPECT_EQ(clefs_of(0, 2), "FF");
  EXPECT_EQ(clefs_of(1, 2), "FF");
  EXPECT_FALSE(any_clef_change_at(1));
  for (int32_t m = 0; m < 2; ++m) write_staff_clefs(bass, m);
  EXPECT_EQ(bass->NoteList->Step, A4 + 12);
  EXPECT_EQ(bass->NoteList->Flags, 0);
}

TEST_F(Clefs, TablatureStavesKeepTheirLetters) {
  Track* tab = staff_track(0, 'T');
  tab->TabStrings = 6;
  add(tab, 0, 10);
  gather_staff_clefs(tab);
  plan_staff_clefs();
  EXPECT_EQ(clefs_of(0, 2), "TT");
}
