#include "main/frame.h"

#include <gtest/gtest.h>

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
  set_page_sink(nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(expect_qexit([] { apply_printer_choice(-1); }), "User Terminate.\n");
  testing::internal::GetCapturedStdout();
}
