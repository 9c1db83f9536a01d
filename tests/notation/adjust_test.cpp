#include "notation/adjust.h"

#include <gtest/gtest.h>

#include <vector>

#include "notation/flags.h"
#include "song/bars.h"
#include "support/fixture.h"

namespace {

class Adjust : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    add_common_time_in_c();
    track = MIDI_AddTrack(1);
    MIDI_SetCurrentTrackNo(0);
  }

  Note* add(int32_t time, int32_t length, int pitch = 60, uint8_t channel = 1, int16_t link = 0) {
    Note n{};
    n.Time = time;
    n.Length = length;
    n.Pitch = int8_t(pitch);
    n.Channel = channel;
    n.Link = link;
    return MIDI_GetNote(track, insert_note(track, 0, &n));
  }

  // Adjusts every note in list order, as the conversion does.
  void adjust_all() {
    int32_t index = 0;
    for (Note* n = track->NoteList; n != nullptr; n = n->Next, ++index) adjust_time_and_length(index, n);
  }

  Track* track = nullptr;
};

struct SnapCase {
  int16_t minimum;
  int32_t time;
  int32_t length;
  int32_t start;
  int32_t snapped_length;
  MeasureIndex measure;
  uint8_t beat;
  uint8_t tick96;
};

TEST_F(Adjust, SnapsStartAndEndToTheGridOfTheShortestValue) {
  const SnapCase cases[] = {
      // Sixteenths of 120 ticks: the end 230 snaps to 240.
      {16, 130, 100, 120, 120, 0, 0, 6},
      {16, 2410, 480, 2400, 480, 1, 1, 0},
      // Shortest 48: 170 is 10 from the triplet 160 and 50 from the sixteenth
      // 120; the length then snaps to 80-tick units (310 -> 320).
      {48, 170, 300, 160, 320, 0, 0, 8},
      // 250: both grids give 240, the tie keeps the sixteenths, so the end
      // 400 is 160 from the start and snaps to 120 (triplets would give 160).
      {48, 250, 150, 240, 120, 0, 0, 12},
      // Shortest 12: quarters (480) against eighth triplets (160).
      {12, 330, 300, 320, 320, 0, 0, 16},
      // Shortest 96: thirty-seconds (60) against sixteenth triplets (80).
      {96, 85, 100, 80, 80, 0, 0, 4},
      // Eighths of 240 ticks.
      {8, 130, 500, 240, 480, 0, 0, 12},
      // A value the option file cannot give is read as 48.
      {20, 170, 300, 160, 320, 0, 0, 8},
  };
  for (const SnapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "minimum " << c.minimum << " time " << c.time);
    gSystem->Song->Minimum = c.minimum;
    Note* n = add(c.time, c.length);
    adjust_time_and_length(MIDI_GetNoteIndex(track, n), n);
    EXPECT_EQ(n->Time, c.start);
    EXPECT_EQ(n->Length, c.snapped_length);
    EXPECT_EQ(n->Measure, c.measure);
    EXPECT_EQ(n->Beat, c.beat);
    EXPECT_EQ(n->Tick96, c.tick96);
    EXPECT_EQ(n->Flags & FLAG_STACCATO, 0);
    EXPECT_EQ(adjust_time_and_length(0, n), 0);
    delete_note(track, MIDI_GetNoteIndex(track, n), n);
  }
}

TEST_F(Adjust, NotesNearTheLastTickStayWithinTheTickRange) {
  // Eighths of 240 ticks: the last tick would round up past the range, so it
  // rounds down to 2147483520; the length is cut where the range ends.
  gSystem->Song->Minimum = 8;
  Note* last = add(INT32_MAX, 1000);
  adjust_all();
  EXPECT_EQ(last->Time, 2147483520);
  EXPECT_EQ(last->Length, 127);
  delete_note(track, 0, last);

  // Sixteenths: a note whose end lies past the range snaps its start to
  // 1775097720 and ends at the last tick.
  gSystem->Song->Minimum = 16;
  Note* long_note = add(1775097680, 1558636333);
  adjust_all();
  EXPECT_EQ(long_note->Time, 1775097720);
  EXPECT_EQ(long_note->Length, INT32_MAX - 1775097720);
  EXPECT_EQ(long_note->Flags & FLAG_STACCATO, 0);
}

TEST_F(Adjust, ShortNoteWithoutLaterNeighbourBecomesStaccato) {
  gSystem->Song->Minimum = 16;
  Note* alone = add(0, 20);
  Note* other_channel = add(10, 400, 64, 2);
  Note* too_late = add(100, 400);  // starts 100 after the snapped start, not within 40
  adjust_all();
  EXPECT_EQ(alone->Time, 0);
  EXPECT_EQ(alone->Length, 120);
  EXPECT_NE(alone->Flags & FLAG_STACCATO, 0);
  EXPECT_EQ(too_late->Link, 0);
  EXPECT_EQ(other_channel->Link, 0);
}

TEST_F(Adjust, ShortNoteWithShortNeighbourBecomesStaccato) {
  gSystem->Song->Minimum = 16;
  Note* first = add(0, 20);
  Note* second = add(30, 40);  // not more than twice 20
  adjust_time_and_length(0, first);
  EXPECT_EQ(first->Length, 120);
  EXPECT_NE(first->Flags & FLAG_STACCATO, 0);
  EXPECT_EQ(second->Time, 30);
  EXPECT_EQ(second->Link, 0);
}

TEST_F(Adjust, ShortNoteHandsItsStartToALongPartner) {
  gSystem->Song->Minimum = 16;
  Note* grace = add(0, 20);
  Note* partner = add(30, 400);
  adjust_time_and_length(0, grace);
  EXPECT_EQ(grace->Length, 0);
  EXPECT_EQ(grace->Time, -1);
  EXPECT_EQ(grace->Measure, 0);
  EXPECT_EQ(grace->Beat, 0);
  EXPECT_EQ(grace->Tick96, 0);
  EXPECT_EQ(grace->Flags & FLAG_STACCATO, 0);
  EXPECT_EQ(partner->Time, 0);
  EXPECT_EQ(partner->Length, 400);
  EXPECT_EQ(partner->Link, -1);
  // The partner is snapped on its own turn: 400 becomes 360.
  adjust_time_and_length(1, partner);
  EXPECT_EQ(partner->Time, 0);
  EXPECT_EQ(partner->Length, 360);
  EXPECT_EQ(partner->Link, -1);
}

TEST_F(Adjust, PartnerGrowsByTheUnsnappedStartLessTheSnappedStart) {
  gSystem->Song->Minimum = 16;
  Note* grace = add(70, 10);  // snaps to 120, its end -40 from there
  Note* partner = add(100, 400);
  adjust_time_and_length(0, grace);
  EXPECT_EQ(grace->Length, 0);
  EXPECT_EQ(grace->Time, 119);
  EXPECT_EQ(grace->Tick96, 6);
  EXPECT_EQ(partner->Time, 120);
  EXPECT_EQ(partner->Length, 350);
  EXPECT_EQ(partner->Link, -1);
}

TEST_F(Adjust, PartnerSearchPassesOverOtherChannelsAndChordNotes) {
  gSystem->Song->Minimum = 16;
  Note* grace = add(0, 20);
  Note* chord = add(0, 400, 64);       // same start: not a partner
  Note* other = add(10, 400, 67, 2);   // other channel: passed over
  Note* partner = add(30, 400, 62);
  adjust_time_and_length(0, grace);
  EXPECT_EQ(grace->Length, 0);
  EXPECT_EQ(chord->Link, 0);
  EXPECT_EQ(chord->Length, 400);
  EXPECT_EQ(other->Link, 0);
  EXPECT_EQ(other->Time, 10);
  EXPECT_EQ(partner->Time, 0);
  EXPECT_EQ(partner->Link, -3);
}

TEST_F(Adjust, SemitoneBendStepsMergeIntoOneSlide) {
  Note* c = add(0, 200, 60);
  add(200, 100, 61, 1, -1);
  Note* d = add(300, 100, 62, 1, -1);
  d->Flags |= FLAG_BEND_BETWEEN;
  Note* d_sharp = add(400, 300, 63, 1, -1);
  merge_slur();
  ASSERT_EQ(track->NoteCount, 2);
  EXPECT_EQ(MIDI_GetNote(track, 0), c);
  EXPECT_EQ(MIDI_GetNote(track, 1), d_sharp);
  EXPECT_EQ(c->Length, 400);
  EXPECT_EQ(c->Flags & FLAG_SLIDE, 0);
  EXPECT_EQ(d_sharp->Link, -1);
  EXPECT_NE(d_sharp->Flags & FLAG_SLIDE, 0);
  EXPECT_NE(d_sharp->Flags & FLAG_BEND_BETWEEN, 0);
  EXPECT_EQ(d_sharp->Length, 300);
}

TEST_F(Adjust, FallingBendStepsMergeToo) {
  Note* e = add(0, 200, 64);
  add(200, 100, 63, 1, -1);
  Note* d = add(300, 100, 62, 1, -1);
  merge_slur();
  ASSERT_EQ(track->NoteCount, 2);
  EXPECT_EQ(e->Length, 300);
  EXPECT_EQ(d->Link, -1);
  EXPECT_NE(d->Flags & FLAG_SLIDE, 0);
  EXPECT_EQ(d->Flags & FLAG_BEND_BETWEEN, 0);
}

TEST_F(Adjust, SlideMergeLeavesWideStepsAndLongStepsAlone) {
  // A whole tone: untouched.
  Note* c = add(0, 100, 60);
  Note* d = add(100, 100, 62, 1, -1);
  // A semitone step as long as an eighth stops the chain.
  Note* e = add(960, 200, 64);
  Note* f = add(1160, 240, 65, 1, -1);
  Note* f_sharp = add(1400, 240, 66, 1, -1);
  // A change of direction stops it as well.
  Note* g = add(1920, 100, 67);
  Note* g_sharp = add(2020, 100, 68, 1, -1);
  Note* g_again = add(2120, 100, 67, 1, -1);
  merge_slur();
  EXPECT_EQ(track->NoteCount, 8);
  for (Note* n : {c, d, e, f, f_sharp, g, g_sharp, g_again}) EXPECT_EQ(n->Flags & FLAG_SLIDE, 0);
  EXPECT_EQ(d->Link, -1);
  EXPECT_EQ(f_sharp->Link, -1);
  EXPECT_EQ(g_again->Link, -1);
  EXPECT_EQ(c->Length, 100);
  EXPECT_EQ(e->Length, 200);
  EXPECT_EQ(g->Length, 100);
}

TEST_F(Adjust, SnappingIsDeterministic) {
  gSystem->Song->Minimum = 48;
  const int32_t times[] = {0, 170, 250, 333, 481, 700, 705, 1000};
  for (int32_t t : times) add(t, 90);
  adjust_all();
  std::vector<int32_t> first;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) {
    first.push_back(n->Time);
    first.push_back(n->Length);
    first.push_back(n->Link);
  }
  release_song_model();
  SetUp();
  for (int32_t t : times) add(t, 90);
  adjust_all();
  std::vector<int32_t> second;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) {
    second.push_back(n->Time);
    second.push_back(n->Length);
    second.push_back(n->Link);
  }
  EXPECT_EQ(first, second);
}

}  // namespace
