#include "notation/adjust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "song/bars.h"
#include "song/notes.h"
#include "support/fixture.h"
#include "support/work_count.h"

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
      // Halfway between grid points a start rounds up: 60 is as far from 0 as
      // from 120 and starts at 120; 59 starts at 0 (its end 359 then snaps
      // to 360).
      {16, 60, 300, 120, 240, 0, 0, 6},
      {16, 59, 300, 0, 360, 0, 0, 0},
      // A length of half a grid step rounds up to a whole one.
      {16, 0, 60, 0, 120, 0, 0, 0},
      // 1000 lies 40 from the triplet 1040 and 40 from the sixteenth 960: the
      // tie keeps the sixteenths (the end 1130 is 170 after 960: 120).
      {48, 1000, 130, 960, 120, 0, 2, 0},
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

TEST_F(Adjust, OnAGridFromTheNotesOnlyNotesPlayedShortLoseTheirLength) {
  // 32nds of 60 ticks: a note played at 35 for 40 ticks snaps to 60 with no
  // length left; one played 30 ticks long was short already.
  struct Case {
    int8_t chosen;
    int32_t played_length;
    int32_t length;
    bool staccato;
  };
  const Case cases[] = {
      {1, 40, 60, false},  // keeps one step of the grid, no staccato
      {1, 30, 60, true},   // as the classic rule: staccato of one step
      {0, 40, 60, true},   // the option file's grid: as before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.played_length);
    gSystem->Song->Minimum = 32;
    gSystem->Song->MinimumChosen = c.chosen;
    Note* note = add(35, c.played_length);
    adjust_time_and_length(0, note);
    EXPECT_EQ(note->Time, 60);
    EXPECT_EQ(note->Length, c.length);
    EXPECT_EQ((note->Flags & FLAG_STACCATO) != 0, c.staccato);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
  }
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

// A 20-tick note at 0 (snapped length 0, shortest 16) and the next note on its
// channel: a partner only when it starts before 0 + 40 (a thirty-second
// triplet) and is more than twice as long (40 ticks).
TEST_F(Adjust, PartnerMustStartWithinAThirtySecondTripletAndBeMoreThanTwiceAsLong) {
  struct Row {
    int32_t time, length;
    bool partner;
  };
  const Row rows[] = {
      {39, 400, true},   // the last tick of the window
      {40, 400, false},  // the first tick past it
      {30, 41, true},    // just more than twice as long
      {30, 40, false},   // exactly twice
      {1, 400, true},    // the first tick after the note's start
  };
  gSystem->Song->Minimum = 16;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.time << " " << row.length);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    Note* grace = add(0, 20);
    Note* next = add(row.time, row.length);
    adjust_time_and_length(0, grace);
    EXPECT_EQ(grace->Length, row.partner ? 0 : 120);
    EXPECT_EQ(grace->Time, row.partner ? -1 : 0);
    EXPECT_EQ((grace->Flags & FLAG_STACCATO) != 0, !row.partner);
    EXPECT_EQ(next->Time, row.partner ? 0 : row.time);
    EXPECT_EQ(next->Length, row.length);  // it grows by 0 - 0
    EXPECT_EQ(next->Link, row.partner ? -1 : 0);
  }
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

// The merge with each folded step deleted at once by delete_note, in the
// plain form against which merge_slur is checked.
void merge_slur_by_deletion(Track* track) {
  const int32_t short_step = MIDI_GetDiv(8);
  int32_t index = track->NoteCount - 1;
  for (Note* note = MIDI_GetNote(track, index); note != nullptr; note = note->Prev, --index) {
    if (note->Link == 0) continue;
    Note* from = MIDI_GetNextNote(note, note->Link);
    if (from == nullptr) continue;
    const int32_t step = note->Pitch - from->Pitch;
    if (step != 1 && step != -1) continue;
    while (from->Link != 0 && from->Length < short_step) {
      Note* before = MIDI_GetNextNote(from, from->Link);
      if (before == nullptr || from->Pitch - before->Pitch != step) break;
      const int32_t from_index = index + note->Link;
      note->Link = int16_t(note->Link + from->Link);
      note->Flags |= FLAG_SLIDE;
      if ((from->Flags & FLAG_BEND_BETWEEN) != 0) note->Flags |= FLAG_BEND_BETWEEN;
      before->Length = int32_t(std::min<int64_t>(int64_t(before->Length) + from->Length, INT32_MAX));
      delete_note(track, from_index, from);
      --index;
      from = before;
    }
  }
}

// Appends a note behind the last one; Time numbers the notes.
Note* append(Track* track, int32_t time, int32_t length, int pitch, int16_t link) {
  Note n{};
  n.Time = time;
  n.Length = length;
  n.Pitch = int8_t(pitch);
  n.Channel = 1;
  n.Link = link;
  insert_note(track, -1, &n);
  return MIDI_GetAppendPosition();
}

// Random lists with chains of semitone steps, links that reach far, forward
// and outside the list: merge_slur leaves what the deletions one by one leave.
TEST_F(Adjust, SlideMergeAgreesWithDeletingEachStep) {
  Track* reference = MIDI_AddTrack(1);
  std::mt19937 random(1220);
  auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
  const int32_t lengths[] = {0, 30, 100, 239, 240, 600};
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    MIDI_FreeAllNotes(track);
    MIDI_FreeAllNotes(reference);
    track->NoteCount = reference->NoteCount = 0;
    const int32_t count = pick(1, 60);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t kind = pick(0, 9);
      const int16_t link = int16_t(kind == 0 ? 0 : kind == 1 ? pick(1, count) : kind == 2 ? -pick(1, count + 2) : -pick(1, 4));
      const int32_t length = lengths[pick(0, 5)];
      const int pitch = pick(60, 63);
      const uint16_t flags = pick(0, 3) == 0 ? FLAG_BEND_BETWEEN : 0;
      append(track, i, length, pitch, link)->Flags = flags;
      append(reference, i, length, pitch, link)->Flags = flags;
    }
    merge_slur();
    merge_slur_by_deletion(reference);
    ASSERT_EQ(track->NoteCount, reference->NoteCount);
    for (Note *a = track->NoteList, *b = reference->NoteList; a != nullptr || b != nullptr; a = a->Next, b = b->Next) {
      ASSERT_TRUE(a != nullptr && b != nullptr);
      ASSERT_EQ(a->Time, b->Time);
      EXPECT_EQ(a->Length, b->Length) << a->Time;
      EXPECT_EQ(a->Flags, b->Flags) << a->Time;
      EXPECT_EQ(a->Link, b->Link) << a->Time;
    }
  }
}

// Links summed past the 16-bit range wrap around, as the Link field does.
TEST_F(Adjust, SlideMergeWrapsTheSummedLinkToSixteenBits) {
  struct Row {
    int32_t count, first, from, last;
    int16_t link_first, link_from, merged_link;
  } rows[] = {
      // Two backward links of 20000: -40000 wraps to 25536, past the list's end.
      {40001, 0, 20000, 40000, 0, -20000, 25536},
      // Two forward links of 20000: 40000 wraps to -25536, reaching note 4464.
      {70001, 70000, 50000, 30000, 0, 20000, -25536},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    std::vector<Note*> notes;
    for (int32_t i = 0; i < row.count; ++i) {
      const bool slide = i == row.first || i == row.from || i == row.last;
      const int pitch = i == row.first ? 60 : i == row.from ? 61 : i == row.last ? 62 : 30;
      const int16_t link = i == row.from ? row.link_from : i == row.last ? int16_t(row.from - row.last) : 0;
      notes.push_back(append(track, i, slide && i == row.from ? 100 : 480, pitch, link));
    }
    merge_slur();
    ASSERT_EQ(track->NoteCount, row.count - 1);
    Note* first = notes[size_t(row.first)];
    Note* last = notes[size_t(row.last)];
    EXPECT_EQ(first->Length, 580);
    EXPECT_EQ(last->Link, row.merged_link);
    EXPECT_NE(last->Flags & FLAG_SLIDE, 0);
    const int32_t last_index = MIDI_GetNoteIndex(track, last);
    const Note* reached = MIDI_GetNextNote(last, last->Link);
    if (last_index + row.merged_link >= track->NoteCount)
      EXPECT_EQ(reached, nullptr);
    else
      EXPECT_EQ(reached, notes[4464]);
  }
}

TEST_F(Adjust, SlideMergeKeepsAMergedLengthWithinTheTickRange) {
  Note* held = add(0, INT32_MAX - 10, 60);
  add(INT32_MAX - 10, 100, 61, 1, -1);
  add(INT32_MAX - 5, 100, 62, 1, -1);
  merge_slur();
  ASSERT_EQ(track->NoteCount, 2);
  EXPECT_EQ(held->Length, INT32_MAX);
}

// 150,000 one-tick bend steps, three semitones up from each of 50,000 notes,
// as a note bent on every tick gives: deleting each folded step at once
// walked the rest of the list.
TEST_F(Adjust, SlideMergeOfManyStepsTakesLinearTime) {
  constexpr int32_t GROUPS = 50000, STEPS = 3;
  std::vector<Note*> bases, tops;
  int32_t time = 0;
  for (int32_t g = 0; g < GROUPS; ++g) {
    bases.push_back(append(track, time++, 480, 40, 0));
    for (int32_t k = 1; k <= STEPS; ++k) tops.push_back(append(track, time++, 1, 40 + k, -1));
  }
  // The folded steps leave the list once, at the end: a few steps per note,
  // where deleting each at once would renumber the links of up to 32,768
  // notes after it.
  const uint64_t steps = steps_of([&] { merge_slur(); });
  EXPECT_LE(steps, 4u * GROUPS * (1 + STEPS)) << steps;
  // Each group keeps its first note, grown by the folded steps before the
  // last, and the last step, which slides from it.
  ASSERT_EQ(track->NoteCount, 2 * GROUPS);
  Note* n = track->NoteList;
  for (int32_t g = 0; g < GROUPS; ++g) {
    ASSERT_EQ(n, bases[size_t(g)]);
    EXPECT_EQ(n->Length, 480 + STEPS - 1) << g;
    n = n->Next;
    ASSERT_EQ(n, tops[size_t(g * STEPS + STEPS - 1)]);
    EXPECT_EQ(n->Link, -1);
    EXPECT_NE(n->Flags & FLAG_SLIDE, 0);
    n = n->Next;
  }
}

// Notes of 90 ticks, shortest value 48 (sixteenths of 120 against sixteenth
// triplets of 80): each start goes to the nearer grid, a tie to the
// sixteenths, and the end snaps on the grid of the start. A second model
// built the same way gives the same.
TEST_F(Adjust, SnappingIsDeterministic) {
  struct Row {
    int32_t time, start, length;
  };
  const Row rows[] = {
      {0, 0, 120},     // both grids 0: sixteenths; end 90 snaps to 120
      {170, 160, 80},  // triplet 160 (10 away) against 120 (50): end 260 is 100 after, 80
      {250, 240, 120}, // both 240: sixteenths; end 340 is 100 after, 120
      {333, 320, 80},  // triplet 320 (13) against 360 (27); end 423 is 103 after, 80
      {481, 480, 120}, // both 480; end 571 is 91 after, 120
      {700, 720, 120}, // both 720 (20 away); end 790 is 70 after, 120
      {705, 720, 120}, // both 720 (15 away); end 795 is 75 after, 120
      {1000, 960, 120},  // 1040 and 960 both 40 away: sixteenths; end 1090 is 130 after, 120
  };
  for (int model = 0; model < 2; ++model) {
    SCOPED_TRACE(model);
    if (model > 0) {
      release_song_model();
      SetUp();
    }
    gSystem->Song->Minimum = 48;
    for (const Row& row : rows) add(row.time, 90);
    adjust_all();
    const Note* n = track->NoteList;
    for (const Row& row : rows) {
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->Time, row.start) << row.time;
      EXPECT_EQ(n->Length, row.length) << row.time;
      EXPECT_EQ(n->Link, 0) << row.time;
      n = n->Next;
    }
    EXPECT_EQ(n, nullptr);
  }
}

}  // namespace
