#include "main/display.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/qcommon.h"
#include "song/store.h"
#include "support/fixture.h"
#include "ui/twindow.h"
#include "util/sjis.h"

namespace {

class StatusDisplay : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    twptr = OpenTW(255, 255, uint8_t(qcommon.text_columns), uint8_t(qcommon.text_rows));
  }
  void TearDown() override {
    if (twptr != nullptr) CloseTW(twptr);
    twptr = nullptr;
    SongTest::TearDown();
  }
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
  const Row rows[] = {{2880, 65520}, {2306, 65376}, {5760, 65520}, {4612, 65088}, {7, 0}};
  for (const Row& row : rows) EXPECT_EQ(image_area_bytes(row.page_width), row.bytes) << row.page_width;
}

TEST(KeyNames, NameFromTheTableAndMinorMark) {
  struct Row {
    int8_t key_no;
    int8_t minor;
    const char* name;
  };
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

TEST_F(StatusDisplay, TrackRowsStartAgainBeforeTheLastScreenRow) {
  ASSERT_EQ(qcommon.text_rows, 25);
  EXPECT_EQ(track_table_row(0), 11);
  EXPECT_EQ(track_table_row(3), 14);
  EXPECT_EQ(track_table_row(12), 23);
  EXPECT_EQ(track_table_row(13), 11);
  EXPECT_EQ(track_table_row(27), 12);
}

// True when text is `spaces` blanks, at least `digits` digits and " bytes".
static bool is_byte_figure(const std::string& text, size_t spaces, size_t digits) {
  size_t end = text.find_first_not_of("0123456789", spaces);
  return text.compare(0, spaces, std::string(spaces, ' ')) == 0 && end != std::string::npos &&
         end - spaces >= digits && text.substr(end) == " bytes";
}

TEST_F(StatusDisplay, FreeMemoryAndDiskFigures) {
  MIDI_disp_alloc(1);
  EXPECT_TRUE(is_byte_figure(tw_buf, 4, 6)) << tw_buf;
  MIDI_disp_alloc(0);
  EXPECT_TRUE(is_byte_figure(tw_buf, 1, 9)) << tw_buf;
}

}  // namespace
