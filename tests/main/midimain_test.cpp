#include "main/midimain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/glyphs.h"
#include "image/image.h"
#include "image/loadih.h"
#include "machine/qcommon.h"
#include "main/capture_screen.h"
#include "main/frame.h"
#include "output/dump.h"
#include "output/musicxml.h"
#include "run/options.h"
#include "run/output.h"
#include "notation/clefs.h"
#include "main/display.h"
#include "song/bars.h"
#include "song/remedies.h"
#include "song/notes.h"
#include "support/fixture.h"
#include "support/midi_writer.h"
#include "support/work_count.h"
#include "ui/twindow.h"
#include "util/endian.h"
#include "util/fileio.h"
#include "util/sjis.h"

namespace {

// A song model with the note work files in a scratch directory and the main
// window open.
class WorkFiles : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    dir = make_temp_dir();
    set_name(FNoteTmp, "tmp");
    set_name(FNoteMaster, "master");
    set_name(FNoteMasterIndex, "index");
    set_name(imagetmp, "image");
    twptr = OpenTW(255, 255, uint8_t(qcommon.text_columns), uint8_t(qcommon.text_rows));
  }
  void TearDown() override {
    if (!previous_dir.empty()) {
      EXPECT_EQ(chdir(previous_dir.c_str()), 0);
    }
    if (twptr != nullptr) CloseTW(twptr);
    twptr = nullptr;
    SongTest::TearDown();
    FNoteTmp[0] = FNoteMaster[0] = FNoteMasterIndex[0] = imagetmp[0] = '\0';
  }
  void set_name(char* name, const char* file) {
    std::snprintf(name, PATH_CAPACITY, "%s/%s", dir.c_str(), file);
    write_file(name, "");
  }
  // The font image and the image area, as the start of a run makes them, and
  // BMP files as the output, written into the scratch directory.
  void prepare_drawing() {
    load_drawing();
    char* cwd = getcwd(nullptr, 0);
    previous_dir = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    apply_printer_choice(3);
  }
  // A fresh run in the same directory, after the one before it has ended.
  void start_another_run() {
    release_song_model();
    make_song_model();
    load_drawing();
    apply_printer_choice(3);
    twptr = OpenTW(255, 255, uint8_t(qcommon.text_columns), uint8_t(qcommon.text_rows));
  }
  void load_drawing() {
    std::string font = find_program_asset("midifont.bmp");
    char path[PATH_CAPACITY];
    std::snprintf(path, sizeof path, "%s", font.c_str());
    font_ih = load_ih(path, sizeof path);
    ASSERT_NE(font_ih, nullptr);
    gSystem->PageImage = alloc_ih(65520, 8);
    ASSERT_NE(gSystem->PageImage, nullptr);
  }
  static bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  std::string dir;
  std::string previous_dir;
};

// Work files and a 4/4 piece in C major.
class Driver : public WorkFiles {
 protected:
  void SetUp() override {
    WorkFiles::SetUp();
    add_common_time_in_c();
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
    prepare_drawing();
  }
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

// A quarter note opening every measure, with rests after it: the loaded
// measures get their rests as the layout asks for them, each measure once.
TEST_F(Driver, LoadedMeasuresAreDividedUpToTheOneAskedForAndOnlyOnce) {
  make_tracks({0});
  Track* track = MIDI_GetTrack(0);
  for (int m = 0; m < 30; ++m) add_note(track, 1920 * m, 60);
  store_tracks_in_master();
  set_measure(30 * 1920);
  MIDI_step3();
  for (int32_t m = 0; m < 30; ++m) MIDI_SetMeasurePerDan(m, 13);
  prepare_drawing();
  auto notes_per_measure = [&] {
    std::vector<int> counts(15, 0);
    for (const Note* n = track->NoteList; n != nullptr; n = n->Next)
      if (n->Measure < 15) ++counts[n->Measure];
    return counts;
  };
  auto lengths = [&] {
    std::vector<int32_t> all;
    for (const Note* n = track->NoteList; n != nullptr; n = n->Next) all.push_back(n->Length);
    return all;
  };
  load_staff_system(1);
  // Measures 1 to 12 are read, none divided yet.
  EXPECT_EQ(notes_per_measure(), (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
  divide_loaded_measures(2);
  std::vector<int> divided = notes_per_measure();
  // The three beats after the quarter take one dotted half rest.
  EXPECT_EQ(divided, (std::vector<int>{0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
  const std::vector<int32_t> once = lengths();
  divide_loaded_measures(1);
  divide_loaded_measures(2);
  EXPECT_EQ(lengths(), once);
  // Asked past the system, the division stops at its last measure, 13, which
  // holds only rests: the rest up to the piece's end is cut at its bar line
  // and what lies beyond stays one rest.
  divide_loaded_measures(40);
  divided = notes_per_measure();
  EXPECT_EQ(divided[12], 2);
  EXPECT_GE(divided[13], 1);
  EXPECT_EQ(divided[14], 1);
  const Note* last = track->NoteList;
  while (last->Next != nullptr) last = last->Next;
  EXPECT_EQ(last->Measure, 14);
  // A system loaded anew starts undivided.
  load_staff_system(2);
  EXPECT_EQ(notes_per_measure(), (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
}

TEST_F(ThirtyMeasures, StepFourStartsAtTheFirstBar) {
  CloseTW(twptr);
  capture::install();
  twptr = OpenTW(255, 255, capture::COLUMNS, capture::ROWS);
  gSystem->Song->StartBar = 10;
  MIDI_step4();
  EXPECT_EQ(capture::text(1, 9, 19), "Start Bar:11 to 30 ");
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

// A whole conversion of a MIDI file with a tempo track and four music tracks
// and its option file.
class WholeRun : public WorkFiles {
 protected:
  void SetUp() override {
    WorkFiles::SetUp();
    prepare_drawing();
  }
  // Notes of one quarter each from tick 0, one per step of `every` quarters.
  static MidiTrackWriter melody(int channel, int first_key, int count, int every = 1) {
    MidiTrackWriter track;
    for (int k = 0; k < count; ++k) {
      track.note_on(k == 0 ? 0 : uint32_t(480 * (every - 1)), channel, first_key + k % 12, 100);
      track.note_off(480, channel, first_key + k % 12);
    }
    track.end_of_track();
    return track;
  }
  void write_song() {
    MidiTrackWriter conductor;
    conductor.tempo(0, 500000).time_signature(0, 3, 2).key_signature(0, 0, 0).key_signature(8 * 1440, 1, 0);
    conductor.end_of_track();
    std::vector<MidiTrackWriter> tracks = {
        conductor,
        melody(1, 72, 30),     // 10 bars of 3/4 in quarters
        melody(2, 48, 10, 3),  // one note a bar
        melody(3, 64, 15, 2),  // the guitar, tablature on channel 3
        melody(4, 60, 5, 6),   // joins track 1 on its staff
    };
    write_file(dir + "/Song.mid", midi_file(1, 480, tracks));
    write_file(dir + "/song.txt", utf8_to_sjis("Title [Test piece]\n"
                                               "Track 1 1stName[Piano] 1段目\n"
                                               "Track 2 1stName[Piano] 2段目 ベース\n"
                                               "Track 3 1stName[Guitar] ギター TAB 6/3 3段目\n"
                                               "Track 4 1段目\n"));
    std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/Song.mid", dir.c_str());
  }
};

TEST_F(WholeRun, MultiTrackFileGoesThroughAllFourSteps) {
  write_song();
  MIDI_main();  // ends normally: a qexit would throw

  Song* song = gSystem->Song;
  EXPECT_STREQ(song->Title, "Test piece");
  EXPECT_EQ(std::string(gSystem->MidiFileName), dir + "/Song.mid");
  EXPECT_EQ(song->MeasureCount, 10);
  // Signature list: 3/4 and C at bar 1, G alone at bar 9.
  std::vector<SignatureRow> rows = signature_rows();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_NE(rows[0].Rhythm, nullptr);
  EXPECT_EQ(rows[0].Rhythm->Numerator, 3);
  EXPECT_EQ(rows[0].Rhythm->Denominator, 4);
  ASSERT_NE(rows[0].Key, nullptr);
  EXPECT_EQ(key_display_name(*rows[0].Key), "C");
  EXPECT_EQ(rows[1].Rhythm, nullptr);
  ASSERT_NE(rows[1].Key, nullptr);
  EXPECT_EQ(key_display_name(*rows[1].Key), "G");
  EXPECT_EQ(rows[1].Time, 8 * 1440);

  // Tracks: the tempo track is not printed, track 4 was merged into track 1,
  // and step 3 added the tablature copy of the guitar as track 5.
  ASSERT_EQ(song->TrackCount, 6);
  std::vector<int> staves;
  for (int i = 0; i < 6; ++i) staves.push_back(MIDI_GetTrack(i)->DanNo);
  EXPECT_EQ(staves, (std::vector<int>{-1, 0, 1, 2, -1, 3}));
  EXPECT_EQ(MIDI_GetTrack(4)->NoteCount, 0);
  EXPECT_EQ(MIDI_GetTrack(5)->Clef, 'T');
  EXPECT_EQ(MIDI_GetTrack(2)->Clef, 'F');

  // Staves: Piano twice (one group), the guitar and its tablature (another).
  ASSERT_EQ(gSystem->DanCount, 4);
  EXPECT_EQ(MIDI_GetDan(0)->DanFlags, DAN_GROUP_FIRST);
  EXPECT_EQ(MIDI_GetDan(1)->DanFlags, DAN_GROUP_LAST);
  EXPECT_EQ(MIDI_GetDan(2)->DanFlags, DAN_GROUP_FIRST);
  EXPECT_EQ(MIDI_GetDan(3)->DanFlags, DAN_GROUP_LAST);
  EXPECT_STREQ(MIDI_GetDan(3)->Name1, "Guitar");
  std::vector<int> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(MIDI_GetDan(i)->Lines);
  EXPECT_EQ(lines, (std::vector<int>{5, 5, 5, 6}));

  // The work files: every printed track's notes back to back, and an index
  // of MeasureCount + 1 entries per track.
  int32_t stored = 0;
  for (int i = 0; i < 6; ++i)
    if (MIDI_GetTrack(i)->DanNo != -1) stored += NOTE_RECORD_SIZE * MIDI_GetTrack(i)->NoteCount;
  EXPECT_EQ(read_file(FNoteMasterIndex).size(), size_t(11 * 6 * 4));
  EXPECT_GT(stored, 0);
  EXPECT_TRUE(file_exists(dir + "/p01.bmp"));
}

TEST_F(WholeRun, BestNotationSplitsAHeldBassAndShowsTheGrid) {
  // One track: a whole-note bass under eighths, four bars.
  MidiTrackWriter piano;
  for (int bar = 0; bar < 4; ++bar) {
    piano.note_on(0, 1, 36, 90);
    for (int k = 0; k < 8; ++k) piano.note_on(0, 1, 60 + k % 3, 90).note_off(240, 1, 60 + k % 3);
    piano.note_off(0, 1, 36);
  }
  piano.end_of_track();
  write_file(dir + "/held.mid", midi_file(1, 480, {piano}));
  std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/held.mid", dir.c_str());
  CloseTW(twptr);
  capture::install();
  twptr = OpenTW(255, 255, capture::COLUMNS, capture::ROWS);
  ASSERT_NE(twptr, nullptr);
  remedies_from_command_line.notation = 1;
  MIDI_main();
  remedies_from_command_line.notation = -1;
  // Straight eighths: the sixteenth grid without triplets.
  EXPECT_EQ(gSystem->Song->Minimum, 16);
  EXPECT_EQ(gSystem->Song->MinimumChosen, 1);
  EXPECT_EQ(capture::text(30, 9, 27), "Grid: shortest 16, straight");
  // Step 3 split the four basses off into a second voice on the same staff.
  ASSERT_EQ(gSystem->Song->TrackCount, 2);
  const Track* upper = MIDI_GetTrack(0);
  const Track* lower = MIDI_GetTrack(1);
  EXPECT_EQ(lower->DanNo, upper->DanNo);
  EXPECT_EQ(upper->DanPosition, 1);
  EXPECT_EQ(lower->DanPosition, -1);
  EXPECT_NE(lower->TrackFlags & TRACK_SECOND_VOICE, 0);
  EXPECT_EQ(lower->Clef, upper->Clef);
  EXPECT_TRUE(file_exists(dir + "/p01.bmp"));
}

// A run whose output takes no images draws without ink; every decision of
// the drawing is the same: the notes as drawn (heads, stems, beams, places
// on the page) are listed alike, line by line.
TEST_F(WholeRun, TheNotesAreDrawnAlikeWithoutInk) {
  std::string listed[2];
  for (bool ink : {true, false}) {
    if (!ink) {
      start_another_run();
    }
    write_song();
    set_glyph_ink(ink);
    const std::string dump = dir + (ink ? "/inked.txt" : "/plain.txt");
    run_options.dump = dump;
    clear_notation_sinks();
    add_notation_sink(&dump_notation_sink);
    start_notation_sinks();
    MIDI_main();
    finish_notation_sinks();
    listed[ink ? 0 : 1] = read_file(dump);
  }
  run_options.dump.clear();
  clear_notation_sinks();
  EXPECT_GT(std::count(listed[0].begin(), listed[0].end(), '\n'), 40);
  EXPECT_EQ(listed[1], listed[0]);
}

// A MusicXML part is held in memory while it is short: a short piece is
// exported even when TEMP cannot take a work file, and a long one ends the
// run with the message, leaving no file behind.
TEST_F(WholeRun, AMusicXmlPartNeedsAWorkFileOnlyWhenItGrows) {
  const char* previous = std::getenv("TEMP");
  const std::string kept = previous == nullptr ? "" : previous;
  const std::string output = dir + "/song.musicxml";
  for (int notes : {8, 2000}) {
    SCOPED_TRACE(notes);
    if (notes != 8) {
      start_another_run();
    }
    write_file(dir + "/song.mid", midi_file(1, 480, {melody(1, 60, notes)}));
    std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/song.mid", dir.c_str());
    set_musicxml_path(output);
    clear_notation_sinks();
    add_notation_sink(&musicxml_notation_sink);
    setenv("TEMP", (dir + "/missing").c_str(), 1);
    if (notes == 8) {
      MIDI_main();
      finish_notation_sinks();
      EXPECT_NE(read_file(output).find("</score-partwise>"), std::string::npos);
      std::remove(output.c_str());
    } else {
      RunEnded end = expect_run_end([] { MIDI_main(); });
      twptr = nullptr;  // closed with the rest of the run
      EXPECT_EQ(end.status, 1);
      EXPECT_EQ(end.message, "Cannot create the work files of " + output + " in TEMP.\n");
      EXPECT_NE(access(output.c_str(), F_OK), 0);
    }
  }
  if (previous == nullptr) unsetenv("TEMP");
  else setenv("TEMP", kept.c_str(), 1);
  clear_notation_sinks();
  set_musicxml_path("");
}

TEST_F(WholeRun, ClassicNotationKeepsOneVoiceAndTheDefaultGrid) {
  MidiTrackWriter piano;
  piano.note_on(0, 1, 36, 90);
  for (int k = 0; k < 8; ++k) piano.note_on(0, 1, 60, 90).note_off(240, 1, 60);
  piano.note_off(0, 1, 36).end_of_track();
  write_file(dir + "/held.mid", midi_file(1, 480, {piano}));
  std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/held.mid", dir.c_str());
  MIDI_main();
  EXPECT_EQ(gSystem->Song->Minimum, 48);
  EXPECT_EQ(gSystem->Song->MinimumChosen, 0);
  EXPECT_EQ(gSystem->Song->TrackCount, 1);
  EXPECT_EQ(MIDI_GetTrack(0)->DanPosition, 0);
}

TEST_F(WholeRun, BestNotationPlansClefsNamesOnTwoLinesAndThePercussionStaff) {
  // Track 1: a long name; track 2: a bass of four quarters a bar that climbs
  // to A4 .. D5 in bar 2 (above the bass staff's third ledger line) and
  // returns; the option file names it, so its long MIDI name stays cut; track 3: drums
  // in D major.
  MidiTrackWriter conductor;
  conductor.tempo(0, 500000).time_signature(0, 4, 2).key_signature(0, 2, 0).end_of_track();
  MidiTrackWriter melody;
  melody.name(0, "Little Piano Piece");
  for (int k = 0; k < 12; ++k) melody.note_on(0, 1, 74, 90).note_off(480, 1, 74);
  melody.end_of_track();
  MidiTrackWriter bass;
  bass.name(0, "Left hand of the piano part");
  const int keys[] = {38, 45, 50, 45, 69, 71, 72, 74, 38, 45, 50, 45};
  for (int key : keys) bass.note_on(0, 2, key, 90).note_off(480, 2, key);
  bass.end_of_track();
  MidiTrackWriter drums;
  for (int k = 0; k < 12; ++k) drums.note_on(0, 10, k % 2 == 0 ? 36 : 38, 90).note_off(480, 10, k % 2 == 0 ? 36 : 38);
  drums.end_of_track();
  write_file(dir + "/best.mid", midi_file(1, 480, {conductor, melody, bass, drums}));
  write_file(dir + "/best.txt", "Track 2 1stName[LH]\n");
  std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/best.mid", dir.c_str());
  remedies_from_command_line.notation = 1;
  MIDI_main();
  remedies_from_command_line.notation = -1;
  EXPECT_STREQ(MIDI_GetDan(0)->Name1, "Little Piano");
  EXPECT_STREQ(MIDI_GetDan(0)->Name2, "Piece");
  // The option file named the bass (its "Track 2"): its MIDI name is cut as before.
  EXPECT_STREQ(MIDI_GetDan(1)->Name1, "Left hand of the");
  EXPECT_STREQ(MIDI_GetDan(1)->Name2, "LH");
  EXPECT_EQ(MIDI_GetTrack(2)->Clef, 'F');
  EXPECT_EQ(staff_clef(1, 0), 'F');
  EXPECT_EQ(staff_clef(1, 1), 'G');
  EXPECT_EQ(staff_clef(1, 2), 'F');
  EXPECT_EQ(staff_clef(2, 0), 'P');
  EXPECT_EQ(staff_clef(0, 1), 'G');
}

TEST_F(WholeRun, PieceWithoutSignaturesIsFourFourInC) {
  MidiTrackWriter only = melody(1, 60, 8);
  write_file(dir + "/plain.mid", midi_file(1, 480, {only}));
  std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/plain.mid", dir.c_str());
  MIDI_main();
  ASSERT_EQ(gSystem->Song->RhythmCount, 1);
  EXPECT_EQ(MIDI_GetRhythm(0)->MeasureTicks, 1920);
  EXPECT_EQ(MIDI_GetRhythm(0)->Numerator, 4);
  ASSERT_EQ(gSystem->Song->KeyCount, 1);
  EXPECT_EQ(MIDI_GetKey(0)->KeyNo, 5);
  EXPECT_EQ(MIDI_GetKey(0)->Sharps + MIDI_GetKey(0)->Flats, 0);
  EXPECT_EQ(gSystem->Song->MeasureCount, 2);
  EXPECT_EQ(MIDI_GetTrack(0)->DanNo, 0);
}

TEST_F(WholeRun, ProgressTextsInTheMainWindow) {
  CloseTW(twptr);
  capture::install();
  twptr = OpenTW(255, 255, capture::COLUMNS, capture::ROWS);
  ASSERT_NE(twptr, nullptr);
  write_song();
  MIDI_main();
  EXPECT_EQ(capture::text(80, 10, 17), "step1 step2 step3");
  EXPECT_EQ(capture::attribute(86, 10), 0xA5);
  EXPECT_EQ(capture::text(1, 9, 18), "Start Bar:1 to 10 ");
  EXPECT_EQ(capture::attribute(1, 9), 0x5A);
  // Track 0 is not printed: read in step 1, skipped in step 3.
  EXPECT_EQ(capture::text(80, 11, 14), "file      SKIP");
  // Track 1: read with 30 notes, slides merged, written; then step 3's checks.
  EXPECT_EQ(capture::text(80, 12, 20), "fNC=3ABC  CCCDivMeas");
  EXPECT_EQ(capture::attribute(80, 12), 0x0F);
  EXPECT_EQ(capture::attribute(90, 12), 0xF0);
  // The track table after step 3: the merged track 4 shows no staff.
  EXPECT_EQ(capture::text(1, 15, 3), "  4");
  EXPECT_EQ(capture::text(39, 15, 8), " 0     0");
  EXPECT_EQ(capture::text(39, 16, 2), " 4");  // the tablature copy, staff 4
}

// The band moves of a whole conversion of a piece of one track (with the
// option file given) into BMP files.
class BandMoves : public WholeRun {
 protected:
  uint64_t moves_converting(const MidiTrackWriter& music, const std::string& options) {
    MidiTrackWriter conductor;
    conductor.tempo(0, 500000).time_signature(0, 4, 2).key_signature(0, 0, 0).end_of_track();
    write_file(dir + "/wide.mid", midi_file(1, 480, {conductor, music}));
    write_file(dir + "/wide.txt", utf8_to_sjis(options));
    std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/wide.mid", dir.c_str());
    return band_moves_of([] { MIDI_main(); });
  }
};

// Two bars of 1,920 notes each are far wider than the page: what lies past
// its right edge is not drawn, so the band moves only for the notes on the
// page. A column is at least 37 dots wide, so at most 2880 / 37 notes of
// each bar stand on the page, and each moves the band at most a few times
// (head, accidental, stem, ledger lines). Drawing the notes off the page
// moved the band for nearly every one of the 3,840.
TEST_F(BandMoves, BarWiderThanThePageMovesTheBandOnlyForTheNotesOnThePage) {
  MidiTrackWriter packed;
  for (int i = 0; i < 3840; ++i) packed.note_on(0, 1, 40 + i % 50, 90).note_off(1, 1, 40 + i % 50);
  packed.end_of_track();
  const uint64_t moves = moves_converting(packed, "最小音符 96\n");
  EXPECT_LE(moves, 2u * 4 * (2880 / 37)) << moves;
  // Each bar stands alone in a system of its own.
  EXPECT_TRUE(file_exists(dir + "/p02.bmp"));
  EXPECT_FALSE(file_exists(dir + "/p03.bmp"));
}

TEST_F(Driver, TablatureCopyGetsStringsAndFrets) {
  make_tracks({0});
  Track* guitar = MIDI_GetTrack(0);
  guitar->TabStrings = 6;
  guitar->TabChannel = 1;
  guitar->Capo = 2;
  guitar->TrackFlags = TRACK_NO_RESTS;
  add_note(guitar, 0, 64);
  add_note(guitar, 480, 59)->Channel = 2;
  add_note(guitar, 960, 57);
  add_note(guitar, 1440, 57, -1);  // tied on
  add_note(guitar, 1920, 60);
  Note* bent = add_note(guitar, 2400, 62, -1);  // bent up from the note before
  bent->Flags = FLAG_BEND_BETWEEN;
  add_note(guitar, 2880, 65);
  add_note(guitar, 3360, 62, -1)->Flags = FLAG_BEND_BETWEEN;  // bent down
  add_note(guitar, 3840, 67);
  add_note(guitar, 4320, 69, -1);  // another pitch, not bent: kept apart
  store_tracks_in_master();
  set_measure(4 * 1920);
  MIDI_step3();

  ASSERT_EQ(MIDI_GetTrackCount(), 2);
  Track* tab = MIDI_GetTrack(1);
  EXPECT_EQ(tab->Clef, 'T');
  EXPECT_EQ(tab->DanNo, 1);
  EXPECT_EQ(guitar->TabStrings, 0);
  MIDI_ReadNote(FNoteMaster, tab);
  ASSERT_EQ(tab->NoteCount, 10);
  std::vector<int> steps, frets;
  for (Note* n = tab->NoteList; n != nullptr; n = n->Next) {
    steps.push_back(n->Step);
    frets.push_back(n->Bend);
  }
  EXPECT_EQ(steps, (std::vector<int>{10, 8, 10, 10, 10, 10, 10, 10, 10, 10}));
  // Pitch less capo; the higher end of a bend takes the fret of the lower,
  // whichever way it bends.
  EXPECT_EQ(frets, (std::vector<int>{62, 57, 55, 55, 58, 58, 60, 60, 65, 67}));
}

TEST_F(Driver, IndexBeyondSixtyFourKilobytes) {
  make_tracks({0, 1, 2, 3, 4, 5, 6, 7, 8});
  Track* last = MIDI_GetTrack(8);
  last->TrackFlags = TRACK_NO_RESTS;
  for (int m = 1990; m < 2000; ++m) add_note(last, 1920 * m, 60);
  store_tracks_in_master();
  set_measure(2000 * 1920);
  ASSERT_EQ(MIDI_GetMeasureCount(), 2000);
  MIDI_step3();
  EXPECT_EQ(read_file(FNoteMasterIndex).size(), size_t(2001 * 9 * 4));
  for (int32_t m = 0; m < 2000; ++m) MIDI_SetMeasurePerDan(m, 13);
  prepare_drawing();
  load_staff_system(1992);  // its entry lies at byte 72,000
  EXPECT_EQ(last->NoteOffset, 2 * NOTE_RECORD_SIZE);
  std::vector<int> measures;
  for (const Note* n = last->NoteList; n != nullptr; n = n->Next) measures.push_back(n->Measure);
  EXPECT_EQ(measures, (std::vector<int>{1992, 1993, 1994, 1995, 1996, 1997, 1998, 1999}));
}

}  // namespace
