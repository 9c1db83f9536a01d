#include "score/spacing.h"

#include <gtest/gtest.h>

#include <vector>

#include "song/bars.h"
#include "song/notes.h"
#include "support/fixture.h"

namespace {

class Spacing : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    Rhythm common{nullptr, 0, 1920, 480, 0, 4, 4};
    MIDI_AddRhythm(&common);
    set_measure(1920);
  }

  Track* add_track() {
    Track* track = MIDI_AddTrack(1);
    track->DanNo = 0;
    return track;
  }

  Note* add(Track* track, int32_t time, int32_t length, uint8_t head, uint16_t flags = 0) {
    Note note{};
    note.Time = time;
    note.Length = length;
    note.Head = head;
    note.Flags = flags;
    note.Measure = 0;
    int32_t index = insert_note(track, 0, &note);
    return MIDI_GetNote(track, index);
  }

  int32_t measure_width() { return MIDI_GetMeasure(0)->Width; }
};

}  // namespace

TEST_F(Spacing, LoneWholeNote) {
  Track* track = add_track();
  Note* whole = add(track, 0, 1920, HEAD_WHOLE);
  set_xoff(0);
  // max(37, 18 + 32 x 6) = 210, the head at half the plain column width.
  EXPECT_EQ(measure_width(), 210);
  EXPECT_EQ(whole->XOffset, 18);
}

TEST_F(Spacing, FourQuarters) {
  Track* track = add_track();
  Note* notes[4];
  for (int i = 0; i < 4; ++i) notes[i] = add(track, i * 480, 480, HEAD_FILLED);
  set_xoff(0);
  const int16_t expected[] = {18, 84, 150, 216};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(notes[i]->XOffset, expected[i]) << i;
  EXPECT_EQ(measure_width(), 264);
}

TEST_F(Spacing, AccidentalWidensTheColumnBeforeTheHead) {
  Track* track = add_track();
  Note* sharp = add(track, 0, 480, HEAD_FILLED, FLAG_SHARP);
  Note* second = add(track, 480, 480, HEAD_FILLED);
  add(track, 960, 960, HEAD_HALF);
  set_xoff(0);
  // left 18 + 24 = 42, width 42 + 48 = 90 (the room is measured from the head).
  EXPECT_EQ(sharp->XOffset, 42);
  EXPECT_EQ(second->XOffset, 90 + 18);
}

TEST_F(Spacing, WholeRestIsCentredOverTheColumnsItCovers) {
  Track* quarters = add_track();
  for (int i = 0; i < 4; ++i) add(quarters, i * 480, 480, HEAD_FILLED);
  Track* other = add_track();
  Note* rest = add(other, 0, 1920, HEAD_WHOLE_REST, FLAG_REST);
  set_xoff(0);
  EXPECT_EQ(rest->XOffset, 4 * 66 / 2);
  EXPECT_EQ(measure_width(), 264);
}

// A half rest over quarters of another track covers the columns at 0 and 480
// only: the column at 960 starts where the rest ends.
TEST_F(Spacing, HalfRestIsCentredOverTheTwoColumnsItCovers) {
  Track* quarters = add_track();
  for (int i = 0; i < 4; ++i) add(quarters, i * 480, 480, HEAD_FILLED);
  Note* rest = add(add_track(), 0, 960, HEAD_HALF_REST, FLAG_REST);
  set_xoff(0);
  EXPECT_EQ(rest->XOffset, 66 / 2 + 66 / 2);
}

// Notes of one column that carry accidentals widen it once for the
// accidental and once more for an accidental moved left, however many carry
// them. A plain quarter column is 37 wide with the head at 18; each kind adds
// 24 before the head; the room of a quarter (48) is then measured from it.
TEST_F(Spacing, AccidentalsOfAChordWidenTheirColumnOnceForEachKind) {
  struct Row {
    const char* what;
    std::vector<uint16_t> flags;  // of the notes at tick 0
    int16_t head_x;
    int16_t next_x;
  };
  const Row rows[] = {
      {"one sharp", {FLAG_SHARP}, 42, 42 + 48 + 18},
      {"two sharps", {FLAG_SHARP, FLAG_SHARP}, 42, 42 + 48 + 18},
      {"sharp, flat and natural", {FLAG_SHARP, FLAG_FLAT, FLAG_NATURAL}, 42, 42 + 48 + 18},
      {"three sharps, one moved", {FLAG_SHARP, FLAG_SHARP | FLAG_SIGN_LEFT, FLAG_SHARP}, 66, 66 + 48 + 18},
      {"four sharps, two moved",
       {FLAG_SHARP, FLAG_SHARP | FLAG_SIGN_LEFT, FLAG_SHARP, FLAG_SHARP | FLAG_SIGN_LEFT},
       66,
       66 + 48 + 18},
  };
  Track* track = add_track();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    reset_notes_state();
    std::vector<Note*> chord;
    for (uint16_t flags : row.flags) chord.push_back(add(track, 0, 480, HEAD_FILLED, flags));
    Note* next = add(track, 480, 1440, HEAD_HALF);
    set_xoff(0);
    for (Note* note : chord) EXPECT_EQ(note->XOffset, row.head_x);
    EXPECT_EQ(next->XOffset, row.next_x);
  }
}

TEST_F(Spacing, WholeNoteOverQuartersOfAnotherTrackStandsOnTheFirstColumn) {
  Track* quarters = add_track();
  for (int i = 0; i < 4; ++i) add(quarters, i * 480, 480, HEAD_FILLED);
  Note* whole = add(add_track(), 0, 1920, HEAD_WHOLE);
  set_xoff(0);
  EXPECT_EQ(whole->XOffset, 18);
}

TEST_F(Spacing, ShiftedHeadCountsOncePerColumn) {
  Track* track = add_track();
  Note* low = add(track, 0, 480, HEAD_FILLED);
  add(track, 0, 480, HEAD_FILLED, FLAG_HEAD_LEFT);
  add(track, 0, 480, HEAD_FILLED, FLAG_HEAD_LEFT);
  Note* next = add(track, 480, 1440, HEAD_HALF);
  set_xoff(0);
  // left 18 + 25 = 43 once, width 37 + 25 = 62, widened to 43 + 48 = 91.
  EXPECT_EQ(low->XOffset, 43);
  EXPECT_EQ(next->XOffset, 91 + 18);
}

TEST_F(Spacing, FirstNoteAtATimeDecidesTheGraceColumn) {
  Track* track = add_track();
  Note* grace = add(track, 0, 0, HEAD_GRACE);
  add(track, 0, 480, HEAD_FILLED);
  Note* next = add(track, 480, 1440, HEAD_HALF);
  set_xoff(0);
  // A grace-note column is 40 wide with its head at 20; 20 + 48 = 68.
  EXPECT_EQ(grace->XOffset, 20);
  EXPECT_EQ(next->XOffset, 68 + 18);
}

// A hundred start times are the most: each column 37 wide (19 ticks give no
// room of their own).
TEST_F(Spacing, HundredStartTimesFit) {
  Track* track = add_track();
  for (int i = 0; i < 100; ++i) add(track, i * 19, 19, HEAD_FILLED);
  set_xoff(0);
  EXPECT_EQ(measure_width(), 100 * 37);
}

TEST_F(Spacing, HundredAndOneStartTimesEndTheRun) {
  Track* track = add_track();
  for (int i = 0; i < 101; ++i) add(track, i * 19, 19, HEAD_FILLED);
  testing::internal::CaptureStdout();
  EXPECT_EQ(expect_qexit([] { set_xoff(0); }), "Too many notes exists on same time.\n");
  testing::internal::GetCapturedStdout();
}
