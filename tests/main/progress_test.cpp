#include "main/progress.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/qcommon.h"
#include "main/capture_screen.h"
#include "support/fixture.h"
#include "ui/twindow.h"
#include "util/sjis.h"

namespace {

// Every character written to the capture screen, in order: what a window
// showed before it closed.
std::string written;
void logged_write(const uint16_t* source, int16_t count) {
  for (int i = 0; i < count; ++i) written += char(source[i] & 0xFF);
  capture::write(source, count);
}

// The progress windows on a screen of 132 x 25 cells.
class ProgressWindows : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    capture::install();
    qcommon.text_vramwrite = logged_write;
    written.clear();
  }
  void TearDown() override {
    if (twptr != nullptr) CloseTW(twptr);
    twptr = nullptr;
    SongTest::TearDown();
  }
  static bool blank(int column, int row, int length) {
    return capture::text(column, row, length) == std::string(size_t(length), ' ');
  }
};

}  // namespace

TEST_F(ProgressWindows, DrawingWindowNumbersTheMeasuresAndMarksEachOneDrawn) {
  // Measures 5 to 7 on two staves: a window of 40 x 6 cells in the middle
  // of the screen, from column 46 and row 9.
  window_progress.system_begins(4, 3, 2);
  EXPECT_EQ(capture::text(47, 9, 7), "Drawing");
  EXPECT_EQ(capture::attribute(47, 9), 0xF0);
  const std::string range = sj("5小節目から7小節目まで");
  EXPECT_EQ(capture::text(47, 10, int(range.size())), range);
  // The measure numbers stand three columns apart from column 17 of the window.
  EXPECT_EQ(capture::text(63, 11, 9), "  5  6  7");
  window_progress.staff_begins(1, "Vn", 3);
  EXPECT_EQ(capture::text(47, 13, 16), std::string(14, ' ') + "Vn");
  window_progress.measure_drawn(1, 0);
  window_progress.measure_drawn(1, 2);
  EXPECT_EQ(capture::text(63, 13, 9), "  o     o");
  EXPECT_EQ(capture::attribute(69, 13), 0x0F);
  // A new track of the staff clears the marks.
  window_progress.staff_begins(1, "Va", 3);
  EXPECT_EQ(capture::text(47, 13, 25), std::string(14, ' ') + "Va" + std::string(9, ' '));
  EXPECT_EQ(qTWCount, 1);
  window_progress.system_ends();
  EXPECT_EQ(qTWCount, 0);
  EXPECT_TRUE(blank(46, 9, 40));
  EXPECT_TRUE(blank(46, 13, 40));
}

TEST_F(ProgressWindows, DrawingWindowGrowsWithTheMeasures) {
  // Twelve measures on one staff need 3 x 12 + 19 = 55 columns and 5 rows:
  // the window starts at column 38, row 10.
  window_progress.system_begins(0, 12, 1);
  EXPECT_EQ(capture::text(39, 10, 7), "Drawing");
  EXPECT_EQ(capture::text(38 + 17 + 3 * 11, 12, 3), " 12");
  // The one staff's row is the last inside the window; nothing goes below it.
  const std::string border = capture::text(38, 14, 55);
  window_progress.staff_begins(1, "none", 12);
  EXPECT_EQ(capture::text(38, 14, 55), border);
  window_progress.system_ends();
}

TEST_F(ProgressWindows, TransferWindowNamesTheTrackAndItsNotes) {
  window_progress.transfer_begins("Reading notes from Workfile", "Violin", 42);
  EXPECT_EQ(capture::text(52, 11, 27), "Reading notes from Workfile");
  EXPECT_EQ(capture::attribute(52, 11), 0xF0);
  EXPECT_EQ(capture::text(52, 12, 17), "Violin : 42 notes");
  window_progress.transfer_ends();
  EXPECT_EQ(qTWCount, 0);
  EXPECT_TRUE(blank(51, 11, 30));
}

TEST_F(ProgressWindows, ImageAreaWindowStandsAboveTheBottomOfTheMainWindow) {
  twptr = OpenTW(255, 255, capture::COLUMNS, capture::ROWS);
  ASSERT_NE(twptr, nullptr);
  const ImageAreaReport area{216, 282, 3600, 2880, 101520};
  written.clear();
  window_progress.image_area_begins(area);
  EXPECT_EQ(capture::text(2, 20, 16), "216 + 282 : 3600");
  EXPECT_EQ(capture::text(2, 21, 23), "Allocating 101520 bytes");
  EXPECT_EQ(capture::text(2, 22, 29), " for image area(2880w * 282h)");
  window_progress.image_area_ends(area);
  EXPECT_NE(written.find("Allocated 101520 bytes "), std::string::npos);
  // The memory table of the main window is brought up to date meanwhile.
  EXPECT_EQ(capture::text(42, 1, 16), "Available memory");
  EXPECT_EQ(qTWCount, 1);
  EXPECT_TRUE(blank(1, 20, 40));
}

TEST_F(ProgressWindows, ImageAreaWindowOnlyWithTheMainWindow) {
  const ImageAreaReport area{216, 282, 3600, 2880, 101520};
  window_progress.image_area_begins(area);
  window_progress.image_area_ends(area);
  EXPECT_EQ(written, "");
  EXPECT_EQ(qTWCount, 0);
}

TEST_F(ProgressWindows, FileWindowSaysCreatingThenCreated) {
  window_progress.file_begins("p01.bmp");
  EXPECT_EQ(capture::text(58, 12, 16), "Creating p01.bmp");
  window_progress.file_ends("p01.bmp");
  EXPECT_NE(written.find("Created p01.bmp "), std::string::npos);
  EXPECT_EQ(qTWCount, 0);
  EXPECT_TRUE(blank(56, 11, 20));
}
