#include "main/frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/qcommon.h"
#include "output/bmp.h"
#include "output/printer.h"
#include "print/escp.h"
#include "support/fixture.h"
#include "support/program_run.h"
#include "ui/twindow.h"
#include "util/sjis.h"

namespace {

ProgramResult run_in(const std::string& temp, std::vector<std::string> arguments) {
  ProgramRun run;
  run.arguments = std::move(arguments);
  run.directory = temp;
  run.temp = temp;
  run.binary = program_with_test_font();
  return run_program(run);
}

}  // namespace

TEST(Program, UsagePrintsFiveLinesAndTouchesNothing) {
  std::string temp = make_temp_dir();
  ProgramResult result = run_in(temp, {"/?"});
  EXPECT_EQ(result.status, 0);
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += std::string(usage[i]) + "\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(list_files(temp).empty());
}

TEST(Program, UnknownOptionEndsWithStatusTwo) {
  std::string temp = make_temp_dir();
  EXPECT_EQ(run_in(temp, {"--colour=red", "x.mid"}).status, 2);
  EXPECT_EQ(run_in(temp, {"--output=laser", "x.mid"}).status, 2);
  EXPECT_TRUE(list_files(temp).empty());
}

TEST(Program, EveryEndRemovesTheWorkFiles) {
  std::string temp = make_temp_dir();
  // A missing file, a file that is not MIDI, and no file at all with no one at
  // the keyboard: each run ends through its message on standard error and
  // leaves no work file.
  write_file(temp + "/junk.mid", "not a midi file at all");
  struct Row {
    std::vector<std::string> arguments;
    int status;
  } rows[] = {
      {{"--output=bmp", "missing.mid"}, 1},
      {{"--output=bmp", "junk.mid"}, 1},
      {{"--output=bmp"}, 2},
  };
  for (const Row& row : rows) {
    ProgramResult result = run_in(temp, row.arguments);
    const std::string shown = testing::PrintToString(row.arguments);
    EXPECT_EQ(result.status, row.status) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_FALSE(result.err.empty()) << shown;
    EXPECT_EQ(count_work_files(temp), 0) << shown;
  }
}

using Frame = SongTest;

TEST_F(Frame, PrinterChoicesSetPageAndOutput) {
  struct Row {
    int16_t choice;
    uint8_t print_type;
    int16_t width, height;
    const PageSink* sink;
    bool extended, pcpr, dummy_bytes;
  } rows[] = {
      {0, 0, 2880, 3600, &printer_page_sink, true, false, false},
      {1, 1, 5760, 7200, &printer_page_sink, true, false, false},
      {2, 2, 2880, 3600, &printer_page_sink, false, false, false},
      {3, 3, 2880, 3600, &bmp_page_sink, false, false, true},
      {4, 3, 5760, 7200, &bmp_page_sink, false, false, true},  // the A2 BMP choice is stored as 3
      {5, 5, 2306, 3020, &printer_page_sink, false, true, false},
  };
  // A choice claims the files it writes in the current directory.
  char* test_dir = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(make_temp_dir().c_str()), 0);
  for (const Row& row : rows) {
    gSystem->PageWidth = 2880;
    gSystem->PageHeight = 3600;
    SetQCommon();
    reset_printer_state();
    apply_printer_choice(row.choice);
    EXPECT_EQ(escp_ExtenedFlag != 0, row.extended) << row.choice;
    EXPECT_EQ(qcommon.printer_init == pcpr_init, row.pcpr) << row.choice;
    EXPECT_EQ(qcommon.printer_ImageOut == pcpr_ImageOut, row.pcpr) << row.choice;
    EXPECT_EQ(qcommon.printer_int == PrinterIntDummy, row.dummy_bytes) << row.choice;
    EXPECT_EQ(PrintType, row.print_type) << row.choice;
    EXPECT_EQ(gSystem->PageWidth, row.width) << row.choice;
    EXPECT_EQ(gSystem->PageHeight, row.height) << row.choice;
    EXPECT_EQ(&page_sink(), row.sink) << row.choice;
  }
  EXPECT_EQ(chdir(test_dir), 0);
  std::free(test_dir);
  set_page_sink(nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(expect_qexit([] { apply_printer_choice(-1); }), "User Terminate.\n");
  testing::internal::GetCapturedStdout();
}

// Without a screen on a terminal every step says so on standard error, one
// line each (step 4 once per finished group of bars); -q keeps them back.
TEST(Program, ProgressLinesWithoutAScreenUnlessQuiet) {
  std::string temp = make_temp_dir();
  write_file(temp + "/song.mid", read_file(KORVANE_SOURCE_DIR "/examples/demo.mid"));
  ProgramResult result = run_in(temp, {"--output=bmp", "song.mid"});
  EXPECT_EQ(result.status, 0);
  // The demo piece: five tracks, eight bars in two staff systems.
  EXPECT_EQ(result.err,
            "korvane: step 1: 5 tracks read\n"
            "korvane: step 2: the tracks of each staff merged\n"
            "korvane: step 3: 8 bars prepared\n"
            "korvane: step 4: bars 1 to 6 drawn\n"
            "korvane: step 4: bars 7 to 8 drawn\n");
  result = run_in(temp, {"-q", "--output=bmp", "song.mid"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.rfind("Normally End.\n", 0), 0u);
}
