#include "main/midimain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/qcommon.h"
#include "main/frame.h"
#include "notation/flags.h"
#include "song/bars.h"
#include "song/notes.h"
#include "support/fixture.h"
#include "ui/twindow.h"
#include "util/endian.h"
#include "util/fileio.h"

namespace {

// A song model with the three note work files in a scratch directory and the
// main window open.
class Driver : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    dir = make_temp_dir();
    set_name(FNoteTmp, "tmp");
    set_name(FNoteMaster, "master");
    set_name(FNoteMasterIndex, "index");
    twptr = OpenTW(255, 255, uint8_t(qcommon.text_columns), uint8_t(qcommon.text_rows));
    Rhythm r{};
    r.MeasureTicks = 1920;
    r.BeatTicks = 480;
    r.Numerator = 4;
    r.Denominator = 4;
    MIDI_AddRhythm(&r);
    Key k{};
    k.KeyNo = 5;
    MIDI_AddKey(&k);
  }
  void TearDown() override {
    if (twptr != nullptr) CloseTW(twptr);
    twptr = nullptr;
    SongTest::TearDown();
    FNoteTmp[0] = FNoteMaster[0] = FNoteMasterIndex[0] = '\0';
  }
  void set_name(char* name, const char* file) {
    std::snprintf(name, PATH_CAPACITY, "%s/%s", dir.c_str(), file);
    write_file(name, "");
  }
  // Tracks on the given staves (and positions).
  void make_tracks(const std::vector<int8_t>& staves, const std::vector<int8_t>& positions = {}) {
    MIDI_AddTrack(int16_t(staves.size()));
    for (size_t i = 0; i < staves.size(); ++i) {
      MIDI_GetTrack(int32_t(i))->DanNo = staves[i];
      if (i < positions.size()) MIDI_GetTrack(int32_t(i))->DanPosition = positions[i];
    }
  }
  Note* add_note(Track* track, int32_t time, int8_t pitch, int16_t link = 0, int32_t length = 480) {
    Note n{};
    n.Time = time;
    n.Length = length;
    n.Pitch = pitch;
    n.Velocity = 100;
    n.Channel = 1;
    n.Link = link;
    time2measure(time, &n.Measure, &n.Beat, &n.Tick96);
    return MIDI_GetNote(track, insert_note(track, 0, &n));
  }
  // Writes every track's list to FNoteMaster, one after another.
  void store_tracks_in_master() {
    int32_t offset = 0;
    for (Track* t = gSystem->TrackList; t != nullptr; t = t->Next) {
      t->NoteOffset = offset;
      offset += NOTE_RECORD_SIZE * t->NoteCount;
      MIDI_WriteNote(FNoteMaster, t);
    }
  }
  std::vector<int32_t> read_index() {
    std::string bytes = read_file(FNoteMasterIndex);
    std::vector<int32_t> entries;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
      entries.push_back(int32_t(endian::read32le(reinterpret_cast<const uint8_t*>(bytes.data() + at))));
    return entries;
  }
  static bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
  }
  std::string dir;
};

TEST_F(Driver, TablatureStaffPushesLaterStavesDown) {
  make_tracks({0, 1, -1, 0});
  MIDI_GetTrack(0)->TabStrings = 6;
  number_staves();
  EXPECT_EQ(MIDI_GetTrack(0)->DanNo, 0);
  EXPECT_EQ(MIDI_GetTrack(1)->DanNo, 2);
  EXPECT_EQ(MIDI_GetTrack(2)->DanNo, -1);
  EXPECT_EQ(MIDI_GetTrack(3)->DanNo, 0);  // shares the tablature track's staff
  EXPECT_EQ(gSystem->DanCount, 3);
}

TEST_F(Driver, TwoTablatureStavesEachGetRoomBelow) {
  make_tracks({0, 1, 2});
  MIDI_GetTrack(0)->TabStrings = 6;
  MIDI_GetTrack(1)->TabStrings = 4;
  number_staves();
  EXPECT_EQ(MIDI_GetTrack(1)->DanNo, 2);
  EXPECT_EQ(MIDI_GetTrack(2)->DanNo, 4);
  EXPECT_EQ(gSystem->DanCount, 5);
}

TEST_F(Driver, LastTablatureStaffCountsInTheStaffNumber) {
  make_tracks({0, 1});
  MIDI_GetTrack(1)->TabStrings = 4;
  number_staves();
  EXPECT_EQ(gSystem->DanCount, 3);
}

TEST_F(Driver, StaffLinesFollowTheTablatureStrings) {
  make_tracks({0, 1, 2, -1});
  MIDI_GetTrack(1)->TabStrings = 6;
  MIDI_GetTrack(2)->TabStrings = 4;
  MIDI_GetTrack(3)->TabStrings = 6;
  MIDI_InitDan(3);
  set_staff_lines();
  EXPECT_EQ(MIDI_GetDan(0)->Lines, 5);
  EXPECT_EQ(MIDI_GetDan(1)->Lines, 6);
  EXPECT_EQ(MIDI_GetDan(2)->Lines, 4);
}

TEST_F(Driver, StavesWithEqualNamesFormAGroup) {
  MIDI_InitDan(3);
  std::strcpy(MIDI_GetDan(0)->Name1, "Piano");
  std::strcpy(MIDI_GetDan(1)->Name1, "Piano");
  std::strcpy(MIDI_GetDan(2)->Name1, "Bass");
  mark_staff_groups();
  EXPECT_EQ(MIDI_GetDan(0)->DanFlags, DAN_GROUP_FIRST);
  EXPECT_EQ(MIDI_GetDan(1)->DanFlags, DAN_GROUP_LAST);
  EXPECT_EQ(MIDI_GetDan(2)->DanFlags, DAN_GROUP_FIRST | DAN_GROUP_LAST);
}

TEST_F(Driver, StavesDifferingOnlyInTheSecondNameAreSeparate) {
  MIDI_InitDan(2);
  std::strcpy(MIDI_GetDan(0)->Name1, "Piano");
  std::strcpy(MIDI_GetDan(1)->Name1, "Piano");
  std::strcpy(MIDI_GetDan(1)->Name2, "left");
  mark_staff_groups();
  EXPECT_EQ(MIDI_GetDan(0)->DanFlags, DAN_GROUP_FIRST | DAN_GROUP_LAST);
  EXPECT_EQ(MIDI_GetDan(1)->DanFlags, DAN_GROUP_FIRST | DAN_GROUP_LAST);
}

TEST_F(Driver, StepTwoMergesTracksOfOneStaffAndPosition) {
  make_tracks({-1, 0, 0, 1, 0}, {0, 0, 0, 0, -1});
  Track* t1 = MIDI_GetTrack(1);
  add_note(t1, 0, 60);
  add_note(t1, 240, 62);
  add_note(t1, 480, 64);
  Track* t2 = MIDI_GetTrack(2);
  add_note(t2, 0, 48);
  add_note(t2, 480, 50, -1);  // continues the note at tick 0
  Track* t3 = MIDI_GetTrack(3);
  add_note(t3, 0, 36);
  Track* t4 = MIDI_GetTrack(4);
  add_note(t4, 0, 40);
  store_tracks_in_master();

  MIDI_step2();

  EXPECT_EQ(t2->DanNo, -1);
  EXPECT_EQ(t2->NoteCount, 0);
  EXPECT_EQ(t4->DanNo, 0);  // another position on the staff: kept apart
  EXPECT_EQ(t1->NoteOffset, 0);
  ASSERT_EQ(t1->NoteCount, 5);
  EXPECT_EQ(t3->NoteOffset, 5 * NOTE_RECORD_SIZE);
  EXPECT_EQ(t4->NoteOffset, 6 * NOTE_RECORD_SIZE);

  MIDI_ReadNote(FNoteMaster, t1);
  std::vector<int> pitches;
  for (Note* n = t1->NoteList; n != nullptr; n = n->Next) pitches.push_back(n->Pitch);
  EXPECT_EQ(pitches, (std::vector<int>{60, 48, 62, 64, 50}));
  Note* continued = MIDI_GetNote(t1, 4);
  EXPECT_EQ(continued->Link, -3);
  EXPECT_EQ(MIDI_GetNextNote(continued, continued->Link)->Pitch, 48);
  MIDI_ReadNote(FNoteMaster, t4);
  ASSERT_EQ(t4->NoteCount, 1);
  EXPECT_EQ(t4->NoteList->Pitch, 40);

  // The step's work file took the master's name and was made again, empty.
  EXPECT_TRUE(file_exists(FNoteTmp));
  EXPECT_EQ(read_file(FNoteTmp).size(), 0u);
}

TEST_F(Driver, MergedContinuationKeepsItsLinkAtTheFirstIndex) {
  make_tracks({0, 0});
  Track* t0 = MIDI_GetTrack(0);
  add_note(t0, 100, 60);
  Track* t1 = MIDI_GetTrack(1);
  add_note(t1, 0, 48);
  add_note(t1, 480, 48, -1);
  store_tracks_in_master();

  MIDI_step2();

  MIDI_ReadNote(FNoteMaster, t0);
  ASSERT_EQ(t0->NoteCount, 3);
  Note* continued = MIDI_GetNote(t0, 2);
  EXPECT_EQ(continued->Time, 480);
  EXPECT_EQ(continued->Link, -2);
  EXPECT_EQ(MIDI_GetNote(t0, 0)->Time, 0);
}

TEST_F(Driver, TrackTakenOffTheScoreLeavesTheWorkFile) {
  make_tracks({0, 1, 2});
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k <= i; ++k) add_note(MIDI_GetTrack(i), 480 * k, int8_t(60 + k));
  store_tracks_in_master();
  MIDI_GetTrack(1)->DanNo = -1;  // taken off the score
  MIDI_step2();
  EXPECT_EQ(MIDI_GetTrack(0)->NoteOffset, 0);
  EXPECT_EQ(MIDI_GetTrack(2)->NoteOffset, NOTE_RECORD_SIZE);
  EXPECT_EQ(read_file(FNoteMaster).size(), size_t(4 * NOTE_RECORD_SIZE));
}

// A piece of 30 measures of 4/4 with one quarter note on the first beat of
// every measure, through step 3.
class ThirtyMeasures : public Driver {
 protected:
  void SetUp() override {
    Driver::SetUp();
    make_tracks({0, -1, 1});
    for (int m = 0; m < 30; ++m) {
      add_note(MIDI_GetTrack(0), 1920 * m, 60);
      if (m % 2 == 0) add_note(MIDI_GetTrack(2), 1920 * m + 960, 48);
    }
    MIDI_GetTrack(0)->TrackFlags = TRACK_NO_RESTS;
    MIDI_GetTrack(2)->TrackFlags = TRACK_NO_RESTS;
    store_tracks_in_master();
    set_measure(30 * 1920);
    ASSERT_EQ(MIDI_GetMeasureCount(), 30);
    MIDI_step3();
    for (int32_t m = 0; m < 30; ++m) MIDI_SetMeasurePerDan(m, 13);
    // Whatever the page output makes of step 4 goes to BMP files in the
    // scratch directory.
    apply_printer_choice(3);
    char* cwd = getcwd(nullptr, 0);
    previous_dir = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(previous_dir.c_str()), 0);
    Driver::TearDown();
  }
  std::string previous_dir;
  // The measures of the notes of a track now in memory.
  static std::vector<int> measures_in(const Track* track) {
    std::vector<int> measures;
    for (const Note* n = track->NoteList; n != nullptr; n = n->Next) measures.push_back(n->Measure);
    return measures;
  }
};

TEST_F(ThirtyMeasures, IndexHoldsTheFirstNoteOfEveryMeasure) {
  std::vector<int32_t> index = read_index();
  ASSERT_EQ(index.size(), size_t(3 * 31));
  Track* t0 = MIDI_GetTrack(0);
  Track* t2 = MIDI_GetTrack(2);
  // Each entry points at the first note of its measure in the work file.
  MIDI_ReadNote(FNoteMaster, t0);
  ASSERT_EQ(t0->NoteCount, 30);
  for (int m = 0; m < 30; ++m) {
    EXPECT_EQ(index[size_t(m)], t0->NoteOffset + NOTE_RECORD_SIZE * m) << m;
    EXPECT_EQ(MIDI_GetNote(t0, m)->Measure, m);
  }
  EXPECT_EQ(index[30], t0->NoteOffset + NOTE_RECORD_SIZE * 30);
  // Track 2 has notes in even measures only: an odd measure's entry is the
  // next measure's first note.
  MIDI_ReadNote(FNoteMaster, t2);
  ASSERT_EQ(t2->NoteCount, 15);
  EXPECT_EQ(t2->NoteOffset, 30 * NOTE_RECORD_SIZE);
  EXPECT_EQ(index[62 + 0], t2->NoteOffset);
  EXPECT_EQ(index[62 + 1], t2->NoteOffset + NOTE_RECORD_SIZE);
  EXPECT_EQ(index[62 + 2], t2->NoteOffset + NOTE_RECORD_SIZE);
  EXPECT_EQ(index[62 + 29], t2->NoteOffset + 15 * NOTE_RECORD_SIZE);
  EXPECT_EQ(index[62 + 30], t2->NoteOffset + 15 * NOTE_RECORD_SIZE);
  EXPECT_EQ(read_file(FNoteMaster).size(), size_t(45 * NOTE_RECORD_SIZE));
}

TEST_F(ThirtyMeasures, WindowFromMeasureZeroHoldsTwelveMeasures) {
  load_staff_system(0);
  Track* t0 = MIDI_GetTrack(0);
  EXPECT_EQ(t0->NoteOffset, 0);
  std::vector<int> expected;
  for (int m = 0; m < 12; ++m) expected.push_back(m);
  EXPECT_EQ(measures_in(t0), expected);
  EXPECT_EQ(measures_in(MIDI_GetTrack(2)), (std::vector<int>{0, 2, 4, 6, 8, 10}));
  EXPECT_EQ(MIDI_GetTrack(1)->NoteCount, 0);
}

TEST_F(ThirtyMeasures, LastWindowEndsAtTheClosingEntry) {
  load_staff_system(24);
  Track* t0 = MIDI_GetTrack(0);
  EXPECT_EQ(t0->NoteOffset, 24 * NOTE_RECORD_SIZE);
  EXPECT_EQ(measures_in(t0), (std::vector<int>{24, 25, 26, 27, 28, 29}));
  EXPECT_EQ(measures_in(MIDI_GetTrack(2)), (std::vector<int>{24, 26, 28}));
}

TEST_F(ThirtyMeasures, StepFourStartsAtTheFirstBar) {
  gSystem->Song->StartBar = 10;
  MIDI_step4();
  // No window before measure 10 is ever loaded.
  EXPECT_GE(MIDI_GetTrack(0)->NoteOffset, 10 * NOTE_RECORD_SIZE);
  ASSERT_NE(MIDI_GetTrack(0)->NoteList, nullptr);
  EXPECT_GE(MIDI_GetTrack(0)->NoteList->Measure, 10);
}

TEST_F(ThirtyMeasures, FirstBarPastTheEndPreparesNothing) {
  gSystem->Song->StartBar = 40;
  MIDI_step4();
  EXPECT_EQ(MIDI_GetTrack(0)->NoteList, nullptr);
}

}  // namespace
