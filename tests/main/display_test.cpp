/*
 * Checks the status displays on two levels: helpers whose return value is compared directly (image
 * area size, key names, merged signature rows, track row numbers), and whole displays read back
 * from the screen. A display test fills the song through add_rhythm, add_key and the MIDI_ calls,
 * runs a MIDI_disp_ function, then looks at tw_buf or at the capture screen's cells. The window
 * twptr, qcommon and gSystem are shared global state, so the fixtures open and close the window
 * around each test, and the test that changes the screen height puts it back.
 */
#include "main/display.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/qcommon.h"
#include "main/capture_screen.h"
#include "song/store.h"
#include "support/fixture.h"
#include "support/work_count.h"
#include "ui/twindow.h"
#include "util/sjis.h"

namespace {

class StatusDisplay : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    twptr = OpenTW(255, 255, uint8_t(qcommon.text_columns), uint8_t(qcommon.text_rows));
  }
  // The null test matters because a derived SetUp can stop at its assertion with no window open;
  // clearing the global keeps a closed window from being used later.
  void TearDown() override {
    if (twptr != nullptr) CloseTW(twptr);
    twptr = nullptr;
    SongTest::TearDown();
  }
  // The caller must give measure_ticks to match the signature, since nothing here derives it: with
  // 480 ticks to the beat, 3/4 takes 1440 and 4/4 takes 1920. start counts measures from 0.
  void add_rhythm(int32_t time, int16_t measure_ticks, int8_t numerator, int8_t denominator, MeasureIndex start) {
    Rhythm r{};
    r.Time = time;
    r.MeasureTicks = measure_ticks;
    r.BeatTicks = 480;
    r.Numerator = numerator;
    r.Denominator = denominator;
    r.StartMeasure = start;
    MIDI_AddRhythm(&r);
  }
  void add_key(int32_t time, int8_t key_no, int8_t minor = 0) {
    Key k{};
    k.Time = time;
    k.KeyNo = key_no;
    k.Minor = minor;
    MIDI_AddKey(&k);
  }
};

TEST(ImageArea, WholeRowsThatFitTheArea) {
  struct Row {
    int16_t page_width;
    int32_t bytes;
  };
  // The figures fit whole bytes per row, width / 8 rounded down, times the rows that fit in 64K:
  // 2880 gives 360 x 182 = 65520, and 2306 gives 288 x 227 = 65376. A width of 7 has no whole
  // byte, so the answer must be 0 and not a division by zero.
  const Row rows[] = {{2880, 65520}, {2306, 65376}, {5760, 65520}, {4612, 65088}, {7, 0}};
  for (const Row& row : rows) EXPECT_EQ(image_area_bytes(row.page_width), row.bytes) << row.page_width;
}

TEST(KeyNames, NameFromTheTableAndMinorMark) {
  struct Row {
    int8_t key_no;
    int8_t minor;
    const char* name;
  };
  // The names run in fifths with C at 5, and the rows agree with a lookup at KeyNo + Minor: 7 + 3
  // = 10 is B, shown as Bm, and -1 + 3 = 2 is Eb. Sums outside 0 to 14, such as 12 + 3 = 15, give
  // an empty name.
  const Row rows[] = {
      {7, 3, "Bm"}, {-1, 3, "Ebm"}, {5, 0, "C"}, {14, 0, "D#"}, {0, 0, "Db"},
      {-1, 0, ""},  {-2, 0, ""},    {12, 3, ""},
  };
  for (const Row& row : rows) {
    Key key{};
    key.KeyNo = row.key_no;
    key.Minor = row.minor;
    EXPECT_EQ(key_display_name(key), row.name) << int(row.key_no) << "/" << int(row.minor);
  }
}

TEST_F(StatusDisplay, SignatureRowsMergeTheTwoListsByTick) {
  add_rhythm(0, 1440, 3, 4, 0);
  add_key(0, 5);
  add_key(8 * 1440, 6);
  std::vector<SignatureRow> rows = signature_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Time, 0);
  ASSERT_NE(rows[0].Rhythm, nullptr);
  EXPECT_EQ(rows[0].Rhythm->Numerator, 3);
  ASSERT_NE(rows[0].Key, nullptr);
  EXPECT_EQ(key_display_name(*rows[0].Key), "C");
  EXPECT_EQ(rows[1].Time, 8 * 1440);
  EXPECT_EQ(rows[1].Rhythm, nullptr);
  ASSERT_NE(rows[1].Key, nullptr);
  EXPECT_EQ(key_display_name(*rows[1].Key), "G");
}

// Four entries make three rows because the two at tick 3840 share one. A row with an entry from
// one list only has a null pointer for the other.
TEST_F(StatusDisplay, SignatureRowsInTimeOrderWhicheverListStartsFirst) {
  add_rhythm(0, 1920, 4, 4, 0);
  add_key(1920, 7);
  add_rhythm(3840, 1440, 3, 4, 2);
  add_key(3840, 4);
  std::vector<SignatureRow> rows = signature_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Time, 0);
  EXPECT_EQ(rows[0].Key, nullptr);
  EXPECT_EQ(rows[1].Time, 1920);
  EXPECT_EQ(rows[1].Rhythm, nullptr);
  EXPECT_EQ(rows[2].Time, 3840);
  EXPECT_NE(rows[2].Rhythm, nullptr);
  EXPECT_NE(rows[2].Key, nullptr);
}

// With 25 screen rows the table uses rows 11 to 23, 13 in all, so track 13 is back on row 11 and
// track 27 (27 % 13 = 1) is on row 12.
TEST_F(StatusDisplay, TrackRowsStartAgainBeforeTheLastScreenRow) {
  ASSERT_EQ(qcommon.text_rows, 25);
  EXPECT_EQ(track_table_row(0), 11);
  EXPECT_EQ(track_table_row(3), 14);
  EXPECT_EQ(track_table_row(12), 23);
  EXPECT_EQ(track_table_row(13), 11);
  EXPECT_EQ(track_table_row(27), 12);
}

TEST_F(StatusDisplay, TrackRowsOnScreensOfOtherHeights) {
  struct Row {
    int16_t text_rows;
    int16_t track;
    int16_t row;
  };
  // The table has text_rows - 12 rows but at least one: 40 gives 28 (rows 11 to 38), 14 gives 2,
  // and 13 or 5 leaves just row 11. A negative track also lands on row 11.
  const Row rows[] = {
      {40, 27, 38}, {40, 28, 11}, {40, 29, 12}, {40, 1000, 11 + 1000 % 28},
      {14, 1, 12},  {14, 2, 11},  {14, 3, 12},  {13, 0, 11},
      {13, 5, 11},  {5, 7, 11},   {25, -3, 11}, {25, 32767, 11 + 32767 % 13},
  };
  const int16_t screen_rows = qcommon.text_rows;
  for (const Row& row : rows) {
    qcommon.text_rows = row.text_rows;
    EXPECT_EQ(track_table_row(row.track), row.row) << row.text_rows << " rows, track " << row.track;
  }
  qcommon.text_rows = screen_rows;
}

// True when text is `spaces` blanks, at least `digits` digits and " bytes".
static bool is_byte_figure(const std::string& text, size_t spaces, size_t digits) {
  size_t end = text.find_first_not_of("0123456789", spaces);
  // An extra blank fails too: the digit search then stops at once and counts no digits. The npos
  // test must come before the subtraction and substr, which need a real position.
  return text.compare(0, spaces, std::string(spaces, ' ')) == 0 && end != std::string::npos &&
         end - spaces >= digits && text.substr(end) == " bytes";
}

TEST_F(StatusDisplay, FreeMemoryAndDiskFigures) {
  MIDI_disp_alloc(1);
  EXPECT_TRUE(is_byte_figure(tw_buf, 4, 6)) << tw_buf;
  MIDI_disp_alloc(0);
  EXPECT_TRUE(is_byte_figure(tw_buf, 1, 9)) << tw_buf;
}

// The displays as they appear in a main window of 132 x 25 cells.
class StatusScreen : public StatusDisplay {
 protected:
  // Calls SongTest::SetUp and not StatusDisplay's, which would open a window of its own first. The
  // capture screen must be installed before OpenTW, and the window must start at 0, 0 for the cell
  // positions in the tests to hold.
  void SetUp() override {
    SongTest::SetUp();
    capture::install();
    twptr = OpenTW(255, 255, capture::COLUMNS, capture::ROWS);
    ASSERT_NE(twptr, nullptr);
    ASSERT_EQ(twptr->x, 0);
    ASSERT_EQ(twptr->y, 0);
  }
};

TEST_F(StatusScreen, MemoryTable) {
  MIDI_AddTrack(2);
  MIDI_InitDan(3);
  add_rhythm(0, 1920, 4, 4, 0);
  MIDI_disp_alloc(0);
  struct Row {
    int row;
    const char* label;
    const char* size;  // the byte count in hexadecimal, right-aligned
  };
  // Sizes follow the counts set up above: 0x74 = 116 is 2 x 58 for two tracks, 0x81 = 129 is 3 x
  // 43, and 0xf is one rhythm. 0xfff0 = 65520 is the image area of a page 2880 wide.
  const Row rows[] = {
      {1, "System ", "      ab"}, {2, "Song   ", "     166"}, {3, "Note   ", "       0"},
      {4, "Track  ", "      74"}, {5, "Dan    ", "      81"}, {6, "Measure", "       0"},
      {7, "Key    ", "       0"}, {8, "Rhythm ", "       f"}, {9, "IMAGE  ", "    fff0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(capture::text(80, row.row, 7), row.label);
    std::string address = capture::text(87, row.row, 8);
    EXPECT_EQ(address.find_first_not_of("0123456789abcdef"), std::string::npos) << address;
    EXPECT_EQ(capture::text(95, row.row, 9), std::string(" ") + row.size) << row.label;
    EXPECT_EQ(capture::attribute(80, row.row), 0x5A);
  }
  EXPECT_EQ(capture::text(87, 3, 8), "00000000");  // no free notes yet
  EXPECT_EQ(capture::text(42, 1, 16), "Available memory");
  EXPECT_EQ(capture::text(42, 3, 16), "Available disk  ");
  std::string disk = capture::text(42, 4, 22);
  // Cuts off the cells after the figure. If " bytes" is absent, npos + 6 wraps to 5 and the short
  // remainder fails the check.
  EXPECT_TRUE(is_byte_figure(disk.substr(0, disk.find(" bytes") + 6), 1, 9)) << disk;
  EXPECT_EQ(capture::attribute(42, 4), 0xD0);
  // The free-memory figure is written only on its own call.
  EXPECT_EQ(capture::text(42, 2, 10), std::string(10, ' '));
  MIDI_disp_alloc(1);
  std::string memory = capture::text(42, 2, 30);
  EXPECT_TRUE(is_byte_figure(memory.substr(0, memory.find(" bytes") + 6), 4, 6)) << memory;
}

TEST_F(StatusScreen, FreeMemoryFigureIsRefreshedOncePerInterval) {
  // Asked for after every new note, the figure is written on the first call
  // of a run and then at most once per display interval.
  MIDI_disp_alloc(1);
  ASSERT_NE(capture::text(42, 2, 10), std::string(10, ' '));
  // Blanks the cells while the window stays open, so text found after the next call can only come
  // from that call.
  capture::install();
  MIDI_disp_alloc(1);
  EXPECT_EQ(capture::text(42, 2, 10), std::string(10, ' '));
  reset_display_state();
  MIDI_disp_alloc(1);
  std::string memory = capture::text(42, 2, 30);
  EXPECT_TRUE(is_byte_figure(memory.substr(0, memory.find(" bytes") + 6), 4, 6)) << memory;
}

TEST_F(StatusScreen, SongSummaryAndSignatureList) {
  std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "song.mid");
  gSystem->Song->Format = 1;
  gSystem->Song->TrackCount = 3;
  gSystem->Song->Tempo = 120;
  std::snprintf(gSystem->Song->Title, sizeof gSystem->Song->Title, "%s", std::string(80, 't').c_str());
  // Stores a single percent sign; the row read back below shows that the credit is not itself
  // taken as a format string.
  std::snprintf(gSystem->Song->Credit2, sizeof gSystem->Song->Credit2, "Music: 100%%");
  add_rhythm(0, 1440, 3, 4, 0);
  add_key(0, 5);
  add_key(8 * 1440, 6);
  add_key(9 * 1440, 7, 3);
  MIDI_disp_system();
  // Lengths are in Shift-JIS bytes, one per cell, so a kanji fills two cells.
  std::string first = sj("MIDI File: song.mid format=1, 3ﾄﾗｯｸ");
  EXPECT_EQ(capture::text(1, 1, int(first.size())), first);
  std::string second = sj("分解能=480, ﾃﾝﾎﾟ=120");
  EXPECT_EQ(capture::text(1, 2, int(second.size())), second);
  // The title is cut with the buffer, 80 characters in all (the signature
  // list covers columns 64 to 78 of the row).
  EXPECT_EQ(capture::text(1, 3, 63), "Title   : " + std::string(53, 't'));
  // The prefix takes 10 of the 80 characters, leaving 70 for the title; the last two fall in
  // columns 79 and 80, just past the list.
  EXPECT_EQ(capture::text(79, 3, 3), "tt ");
  EXPECT_EQ(capture::text(1, 5, 22), "Credit2 : Music: 100% ");
  EXPECT_EQ(capture::text(1, 7, 11), "width=2880 ");
  EXPECT_EQ(capture::text(1, 8, 12), "height=3600 ");
  EXPECT_EQ(capture::attribute(1, 8), 0x20);
  EXPECT_EQ(capture::attribute(40, 8), 0x20);  // cleared over 40 columns

  EXPECT_EQ(capture::text(64, 1, 15), sj(" 小節 拍子 KEY "));
  EXPECT_EQ(capture::text(64, 2, 15), "    1  3/4 C   ");
  // Measures are shown from 1: tick 8 x 1440 is index 8, shown as 9. The signature column stays
  // blank as only the key changes here.
  EXPECT_EQ(capture::text(64, 3, 15), "    9      G   ");
  EXPECT_EQ(capture::text(64, 4, 15), "   10      Bm  ");
  EXPECT_EQ(capture::text(64, 5, 15), std::string(15, ' '));
  EXPECT_EQ(capture::attribute(64, 4), 0x1E);
}

TEST_F(StatusScreen, OneTrackRowOnItsRow) {
  MIDI_AddTrack(5);
  Track* track = MIDI_GetTrack(3);
  std::strcpy(track->Name1, "Piano");
  std::strcpy(track->Name2, "left");
  // Counted from 0 but shown from 1, hence the 2 in the DN column below.
  track->DanNo = 1;
  track->NoteCount = 12;
  MIDI_disp_track(3);
  EXPECT_EQ(capture::text(1, 10, 46), "Trk       Name1            Name2      DN Notes");
  EXPECT_EQ(capture::attribute(1, 10), 0x0F);
  EXPECT_EQ(capture::text(1, 14, 46), "  3            Piano             left  2    12");
  EXPECT_EQ(capture::attribute(1, 14), 0xB0);
  EXPECT_EQ(capture::text(1, 11, 46), std::string(46, ' '));
  // With -1 the row of track 0, blank until now, is filled as well. The even track 0 has attribute
  // A0, the odd tracks 1 and 3 have B0.
  MIDI_disp_track(-1);
  EXPECT_EQ(capture::text(1, 11, 46), "  0" + std::string(35, ' ') + " 1     0");
  EXPECT_EQ(capture::attribute(1, 11), 0xA0);
  EXPECT_EQ(capture::attribute(1, 12), 0xB0);
}

// Showing each track's row as it is done takes as long however many tracks
// come before it.
TEST_F(StatusScreen, EachOfThirtyThousandTrackRowsQuickly) {
  constexpr int16_t TRACKS = 30000;
  MIDI_AddTrack(TRACKS);
  MIDI_GetTrack(TRACKS - 1)->NoteCount = 77;
  // Each row's track comes from the store's index, found once: one step
  // per track, where walking the list for each would pass 30,000 x 30,000 / 2.
  const uint64_t steps = steps_of([&] {
    for (int16_t i = 0; i < TRACKS; ++i) MIDI_disp_track(i);
  });
  // Compares counted steps and not elapsed time, so the limit does not depend on the speed of the
  // machine.
  EXPECT_LE(steps, uint64_t(TRACKS)) << steps;
  // 29999 = 13 x 2307 + 8: the last track is on the ninth of the 13 rows; its
  // number's last digit is covered by the name column.
  EXPECT_EQ(capture::text(1, 19, 46), "2999" + std::string(34, ' ') + " 1    77");
}

}  // namespace
