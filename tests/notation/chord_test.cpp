#include "notation/chord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/bars.h"
#include "song/notes.h"
#include "support/fixture.h"
#include "support/work_count.h"

namespace {

class ChordTest : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    add_common_time_in_c();
    set_measure(1920);
    track = MIDI_AddTrack(1);
    track->DanNo = 0;
  }

  // A quarter (head 4, one tail level) with the stem every note starts with.
  static Note quarter(int32_t time, int8_t step, int32_t length = 480, int16_t stem = 70, uint16_t flags = 0) {
    Note note;
    init_note(&note);
    note.Time = time;
    note.Length = length;
    note.Channel = 1;
    note.Pitch = 60;
    note.Step = step;
    note.Head = HEAD_FILLED;
    note.Tails = 1;
    note.Stem = stem;
    note.Flags = flags;
    time2measure(time, &note.Measure, &note.Beat, &note.Tick96);
    return note;
  }

  // The quarter put in its place by time.
  Note* add(int32_t time, int8_t step, int32_t length = 480, int16_t stem = 70, uint16_t flags = 0) {
    Note note = quarter(time, step, length, stem, flags);
    return MIDI_GetNote(track, insert_note(track, 0, &note));
  }

  Note* at(int32_t index) { return MIDI_GetNote(track, index); }

  // The same note put at the end of the list, whatever its time.
  Note* append(int32_t time, int8_t step, int32_t length = 480) {
    Note note = quarter(time, step, length);
    insert_note(track, -1, &note);
    return MIDI_GetAppendPosition();
  }

  Track* track = nullptr;
};

TEST_F(ChordTest, SingleNoteStemByItsStep) {
  add(0, 6);
  add(480, 4);
  EXPECT_EQ(tail_direction(track, 0), -1);
  EXPECT_EQ(tail_direction(track, 1), 1);
  EXPECT_EQ(at(0)->TailDir, -1);
  EXPECT_EQ(at(1)->TailDir, 1);
}

TEST_F(ChordTest, FirstChoiceOfDirectionIsKept) {
  add(0, 4);
  at(0)->TailDir = -1;
  EXPECT_EQ(tail_direction(track, 0), -1);
}

TEST_F(ChordTest, LowerVoiceOfASharedStaffStemsDown) {
  track->DanPosition = -1;
  add(0, 0);
  EXPECT_EQ(tail_direction(track, 0), -1);
  track->DanPosition = 1;
  add(480, 12);
  EXPECT_EQ(tail_direction(track, 1), 1);
}

TEST_F(ChordTest, BeatGroupDecidesTheDirection) {
  // Two eighths in one beat, steps 2 and 12: mean 7, stems down; a note in
  // the next beat does not count.
  add(0, 2, 240);
  add(240, 12, 240);
  add(480, 0, 240);
  EXPECT_EQ(tail_direction(track, 0), -1);
  // Rests (heads 7 to 12) do not count.
  add(960, 2, 240);
  Note* rest = add(1200, 12, 240, 0, FLAG_REST);
  rest->Head = HEAD_EIGHTH_REST;
  EXPECT_EQ(tail_direction(track, 3), 1);
}

TEST_F(ChordTest, OutOfOrderNotesStillCountForTheDirection) {
  // A note on the top line (step 10) alone stems down; a note on step 0
  // further on in the list counts when it starts with it or lies in its beat,
  // which makes the mean 5 and the stem up.
  struct Case {
    int32_t later_time;
    int8_t direction;
  };
  const Case cases[] = {{0, 1}, {240, 1}, {1440, -1}};
  for (const Case& c : cases) {
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    Note* top = append(0, 10, 240);
    append(1680, 0, 240);
    append(c.later_time, 0, 240);
    EXPECT_EQ(tail_direction_of(track, top), c.direction) << c.later_time;
  }
}

TEST_F(ChordTest, NotesStruckTogetherInsideTheBeatCountOnce) {
  // Eighths (240 ticks) stay inside their beat, the half note (960) does not.
  struct Entry {
    int32_t time;
    int8_t step;
    int32_t length;
    bool rest;
  };
  struct Case {
    const char* shape;
    std::vector<Entry> notes;
    int asked;  // index in `notes`
    int8_t direction;
  };
  const Case cases[] = {
      // 8, 8 and 0: mean 5, up; the partner counted twice would make it 6.
      {"chord and a later note in one beat", {{0, 8, 240, false}, {0, 8, 240, false}, {240, 0, 240, false}}, 0, 1},
      // The half note counts as struck with it: 8, 8, 0, mean 5.
      {"partner leaving the beat", {{0, 8, 240, false}, {0, 8, 960, false}, {240, 0, 240, false}}, 0, 1},
      // The half note has only the eighth struck with it: 8 and 8.
      {"note leaving the beat", {{0, 8, 240, false}, {0, 8, 960, false}, {240, 0, 240, false}}, 1, -1},
      // The rest does not count: 8 and 4, mean 6, down.
      {"rest struck with it", {{0, 8, 240, false}, {0, 0, 240, true}, {240, 4, 240, false}}, 0, -1},
      // A rest asked for counts itself: 0, 8 and 8, mean 5, up.
      {"rest asked", {{0, 0, 240, true}, {0, 8, 240, false}, {240, 8, 240, false}}, 0, 1},
  };
  for (const Case& c : cases) {
    for (bool in_order : {true, false}) {
      SCOPED_TRACE(std::string(c.shape) + (in_order ? ", in time order" : ", last first"));
      MIDI_FreeAllNotes(track);
      track->NoteCount = 0;
      std::vector<Note*> made(c.notes.size());
      for (size_t k = 0; k < c.notes.size(); ++k) {
        size_t i = in_order ? k : c.notes.size() - 1 - k;
        const Entry& e = c.notes[i];
        made[i] = append(e.time, e.step, e.length);
        if (e.rest) {
          made[i]->Head = HEAD_EIGHTH_REST;
          made[i]->Flags = FLAG_REST;
        }
      }
      EXPECT_EQ(tail_direction_of(track, made[size_t(c.asked)]), c.direction);
    }
  }
}

TEST_F(ChordTest, DirectionsInALongListOutOfOrderAreQuick) {
  // 50,000 eighths, each beat holding steps 2 and 12 (mean 7, stems down),
  // and at the end of the list a note of the first beat on step 7.
  constexpr int32_t kNotes = 50000;
  set_measure(kNotes * 240);
  for (int32_t i = 0; i < kNotes; ++i) append(i * 240, i % 2 == 0 ? 2 : 12, 240);
  append(0, 7, 240);
  // The track's order by start and by beat is made once, and each note
  // looks only at the notes of its beat: a few steps per note, where walking
  // the list for each note would pass 50,001 x 50,001 notes.
  int32_t down = 0;
  const uint64_t steps = steps_of([&] {
    for (Note* n = track->NoteList; n != nullptr; n = n->Next) down += tail_direction_of(track, n) == -1 ? 1 : 0;
  });
  EXPECT_LE(steps, 8u * (kNotes + 1)) << steps;
  EXPECT_EQ(down, kNotes + 1);
}

TEST_F(ChordTest, CEGChordGetsOneUpStemOf110OnC) {
  add(0, 0);
  add(0, 2, 480, 70, FLAG_STACCATO);
  add(0, 4, 480, 70, FLAG_STACCATO);
  at(1)->Tails = 2;
  merge_chord(0);
  EXPECT_EQ(at(0)->Stem, 110);
  EXPECT_EQ(at(0)->Tails, 1);
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(at(i)->Stem, 0);
    EXPECT_EQ(at(i)->Tails, 0);
    EXPECT_EQ(at(i)->Flags & FLAG_STACCATO, 0);
  }
}

TEST_F(ChordTest, DownStemSitsOnTheHighestNote) {
  // Steps 6, 8, 10: mean 8, stems down; the stem starts at step 10 and
  // reaches step 6 and 70 dots beyond.
  add(0, 8);
  add(0, 10);
  add(0, 6);
  merge_chord(0);
  EXPECT_EQ(at(0)->Stem, 0);
  EXPECT_EQ(at(1)->Stem, -110);
  EXPECT_EQ(at(2)->Stem, 0);
}

// Two quarters on one step (a unison of two voices): with equal steps the
// later note becomes the carrier of the up stem.
TEST_F(ChordTest, UnisonGivesTheStemToTheLaterNote) {
  Note* first = add(0, 4);
  Note* second = add(0, 4);
  merge_chord(0);
  EXPECT_EQ(first->Stem, 0);
  EXPECT_EQ(first->Tails, 0);
  EXPECT_EQ(second->Stem, 70);
  EXPECT_EQ(second->Tails, 1);
}

TEST_F(ChordTest, TablatureStemSitsOnTheOtherEnd) {
  track->TabStrings = 6;
  add(0, 0);
  add(0, 4);
  merge_chord(0);
  // The up stem goes to the upper note, which keeps its own 70 dots.
  EXPECT_EQ(at(0)->Stem, 0);
  EXPECT_EQ(at(1)->Stem, 70);
}

TEST_F(ChordTest, UnprintedTrackIsLeftAlone) {
  track->DanNo = -1;
  add(0, 0);
  add(0, 4);
  merge_chord(0);
  EXPECT_EQ(at(0)->Stem, 70);
  EXPECT_EQ(at(1)->Stem, 70);
  EXPECT_EQ(at(0)->TailDir, 0);
}

TEST_F(ChordTest, ZeroLengthNoteTiedToTheChordTakesTheDirection) {
  add(-1, 2, 0);
  add(0, 2);
  at(1)->Link = -1;
  merge_chord(0);
  EXPECT_EQ(at(0)->Stem, 1);
  EXPECT_EQ(at(1)->Stem, 70);
}

TEST_F(ChordTest, StemReachesAtLeastTheMiddleLine) {
  struct Row {
    int8_t step;
    int16_t stem;
    int8_t direction;
    int16_t want;
  };
  const Row rows[] = {
      {2, 70, 1, 70},     // four steps below the middle line
      {-2, 70, 1, 80},    // eight steps below
      {10, 70, -1, -70},  // turned down
      {14, 70, -1, -80},  // eight steps above, down
      {8, -70, 1, 70},    // turned up
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    Note* n = add(0, r.step, 480, r.stem);
    int32_t index = MIDI_GetNoteIndex(track, n);
    check_tail_len(track, index, r.direction);
    EXPECT_EQ(n->Stem, r.want);
  }
}

uint16_t shift_bits(const Note* n) { return n->Flags & (FLAG_HEAD_RIGHT | FLAG_HEAD_LEFT); }

TEST_F(ChordTest, SecondWithUpStemShiftsTheUpperHeadRight) {
  add(0, 4, 480, 70);
  add(0, 5, 480, 0);
  MIDI_ShiftNote(0);
  EXPECT_EQ(shift_bits(at(0)), 0);
  EXPECT_EQ(shift_bits(at(1)), FLAG_HEAD_RIGHT);
}

TEST_F(ChordTest, SecondWithDownStemShiftsTheLowerHeadLeft) {
  add(0, 5, 480, -70);
  add(0, 4, 480, 0);
  MIDI_ShiftNote(0);
  EXPECT_EQ(shift_bits(at(0)), 0);
  EXPECT_EQ(shift_bits(at(1)), FLAG_HEAD_LEFT);
}

TEST_F(ChordTest, ClusterOfThreeAlternatesSidesInAnyOrder) {
  // Listed from the top: the middle head is still the only one shifted.
  add(0, 6, 480, 0);
  add(0, 5, 480, 0);
  add(0, 4, 480, 110);
  add(480, 4, 480, -70);
  add(480, 5, 480, 0);
  add(480, 6, 480, 0);
  MIDI_ShiftNote(0);
  EXPECT_EQ(shift_bits(at(0)), 0);
  EXPECT_EQ(shift_bits(at(1)), FLAG_HEAD_RIGHT);
  EXPECT_EQ(shift_bits(at(2)), 0);
  EXPECT_EQ(shift_bits(at(3)), 0);
  EXPECT_EQ(shift_bits(at(4)), FLAG_HEAD_LEFT);
  EXPECT_EQ(shift_bits(at(5)), 0);
}

TEST_F(ChordTest, ThirdNeedsNoShift) {
  add(0, 4);
  add(0, 6);
  MIDI_ShiftNote(0);
  EXPECT_EQ(shift_bits(at(0)), 0);
  EXPECT_EQ(shift_bits(at(1)), 0);
}

TEST_F(ChordTest, AccidentalColumns) {
  struct Row {
    const char* name;
    std::vector<int8_t> steps;  // all with a sharp
    std::vector<bool> moved;
  };
  const Row rows[] = {
      {"steps 8, 6, 4", {8, 6, 4}, {false, true, false}},
      {"listed from the bottom", {4, 6, 8}, {false, true, false}},
      {"a fourth apart", {10, 6}, {false, false}},
      {"four adjacent", {9, 8, 7, 6}, {false, true, false, true}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    reset_notes_state();
    for (int8_t step : r.steps) add(0, step, 480, 70, FLAG_SHARP);
    MIDI_ShiftSign(0);
    for (size_t i = 0; i < r.steps.size(); ++i)
      EXPECT_EQ((at(int32_t(i))->Flags & FLAG_SIGN_LEFT) != 0, r.moved[i]) << "step " << int(r.steps[i]);
  }
}

TEST_F(ChordTest, NotesWithoutAccidentalTakeNoColumn) {
  add(0, 8, 480, 70, FLAG_FLAT);
  add(0, 7);
  add(0, 4, 480, 70, FLAG_NATURAL);
  MIDI_ShiftSign(0);
  for (int i : {0, 1, 2}) EXPECT_EQ(at(i)->Flags & FLAG_SIGN_LEFT, 0) << i;
}

TEST_F(ChordTest, EightyNotesAtOneTickAreTheLimit) {
  for (int i = 0; i < 80; ++i) add(0, int8_t(i % 40), 480, 70, FLAG_SHARP);
  merge_chord(0);
  // Mean step 19: stems down, on the last of the highest notes (step 39),
  // reaching step 0 and 70 dots beyond.
  EXPECT_EQ(at(79)->Stem, -460);
  EXPECT_EQ(at(39)->Stem, 0);
}

TEST_F(ChordTest, EightyOneNotesAtOneTickEndTheRun) {
  for (int i = 0; i < 81; ++i) add(0, int8_t(i % 40));
  EXPECT_EQ(expect_qexit([] { merge_chord(0); }), "Off Limit\n");
}

TEST_F(ChordTest, EightyOneAccidentalsAtOneTickEndTheRun) {
  for (int i = 0; i < 81; ++i) add(0, int8_t(i % 40), 480, 70, FLAG_SHARP);
  EXPECT_EQ(expect_qexit([] { MIDI_ShiftSign(0); }), "Off Limit\n");
}

}  // namespace
