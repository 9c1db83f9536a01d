#include "main/frame.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "machine/qcommon.h"
#include "output/bmp.h"
#include "output/printer.h"
#include "print/escp.h"
#include "support/fixture.h"
#include "support/program_run.h"
#include "ui/twindow.h"
#include "util/sjis.h"

namespace {

struct Result {
  int status;
  std::string out;
};

// Runs the program with TEMP set to `temp` and returns its exit status and
// standard output.
Result run_program(const std::string& arguments, const std::string& temp) {
  std::string command = "cd '" + temp + "' && TEMP='" + temp + "' '" KORVANE_BINARY "' " + arguments +
                        " </dev/null 2>/dev/null";
  Result result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

TEST(Program, UsagePrintsFiveLinesAndTouchesNothing) {
  std::string temp = make_temp_dir();
  Result result = run_program("/?", temp);
  EXPECT_EQ(result.status, 0);
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += std::string(usage[i]) + "\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(count_work_files(temp), 0);
}

TEST(Program, UnknownOptionEndsWithStatusTwo) {
  std::string temp = make_temp_dir();
  EXPECT_EQ(run_program("--colour=red x.mid", temp).status, 2);
  EXPECT_EQ(run_program("--output=laser x.mid", temp).status, 2);
  EXPECT_EQ(count_work_files(temp), 0);
}

TEST(Program, EveryEndRemovesTheWorkFiles) {
  std::string temp = make_temp_dir();
  // A missing file, a file that is not MIDI, and no file at all with no one at
  // the keyboard: each run ends through its message and leaves no work file.
  write_file(temp + "/junk.mid", "not a midi file at all");
  // Only the missing file is a failed run (status 1).
  const std::pair<const char*, int> runs[] = {
      {"--output=bmp missing.mid", 1}, {"--output=bmp junk.mid", 0}, {"--output=bmp", 0}};
  for (const auto& [arguments, status] : runs) {
    Result result = run_program(arguments, temp);
    EXPECT_EQ(result.status, status) << arguments;
    EXPECT_FALSE(result.out.empty()) << arguments;
    EXPECT_EQ(count_work_files(temp), 0) << arguments;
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
  ASSERT_EQ(chdir(scratch_dir().c_str()), 0);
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
