#include "run/exit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "run/workfiles.h"
#include "support/fixture.h"
#include "support/program_run.h"
#include "util/console.h"

namespace {

std::string events;
void capture_console(std::string_view text) { events += "message:" + std::string(text); }
void restore_screen() { events += "screen;"; }
std::string work_dir;
void close_outputs() { events += "outputs(" + std::to_string(count_work_files(work_dir)) + ");"; }
void release_records() { events += "records(" + std::to_string(count_work_files(work_dir)) + ");"; }

}  // namespace

using Exit = SongTest;

TEST_F(Exit, WorkFileNamesAreReservedInTemp) {
  std::string temp = make_temp_dir();
  setenv("TEMP", temp.c_str(), 1);
  char first[PATH_CAPACITY] = "";
  char second[PATH_CAPACITY] = "";
  ASSERT_EQ(MIDI_SetFileName(first), 1);
  ASSERT_EQ(MIDI_SetFileName(second), 1);
  unsetenv("TEMP");
  EXPECT_EQ(std::string(first).rfind(temp + "/~QQQ", 0), 0u);
  EXPECT_NE(std::string(first), std::string(second));
  EXPECT_EQ(count_work_files(temp), 2);
  std::remove(first);
  std::remove(second);
}

TEST_F(Exit, QexitRemovesWorkFilesAndReleasesTheModel) {
  std::string temp = make_temp_dir();
  setenv("TEMP", temp.c_str(), 1);
  MIDI_SetFileName(FNoteTmp);
  MIDI_SetFileName(FNoteMaster);
  MIDI_SetFileName(FNoteMasterIndex);
  MIDI_SetFileName(imagetmp);
  unsetenv("TEMP");
  EXPECT_EQ(count_work_files(temp), 4);
  MIDI_AddTrack(2);
  testing::internal::CaptureStderr();
  std::string message = expect_qexit([] { qexit("50% done\n"); });
  // The message is printed as it is, never as a format.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "50% done\n");
  EXPECT_EQ(message, "50% done\n");
  EXPECT_EQ(count_work_files(temp), 0);
  EXPECT_EQ(gSystem, nullptr);
}

TEST_F(Exit, CleanUpRunsInItsFixedOrderWhateverTheRegistrationOrder) {
  work_dir = make_temp_dir();
  setenv("TEMP", work_dir.c_str(), 1);
  MIDI_SetFileName(imagetmp);
  unsetenv("TEMP");
  set_exit_handler(EXIT_RELEASE_RECORDS, release_records);
  set_exit_handler(EXIT_CLOSE_OUTPUTS, close_outputs);
  set_exit_handler(EXIT_RESTORE_SCREEN, restore_screen);
  events.clear();
  set_console_sink(capture_console);
  expect_qexit([] { qexit_status("bye\n", EXIT_NORMAL); });
  set_console_sink(nullptr);
  // The screen is back before the message; the outputs are closed while the
  // work files still exist, the records released after they are removed.
  EXPECT_EQ(events, "screen;message:bye\noutputs(1);records(0);");
  // The program's own handlers again, so that the fixture releases the model.
  install_run_modules();
}

// The normal end goes to standard output, every other end to standard error;
// a message without a final newline gets one, the saved message stays as given.
TEST_F(Exit, StatusChoosesTheStreamAndEveryMessageEndsItsLine) {
  struct Row {
    std::function<void()> end;
    int status;
    std::string out, err, message;
  } rows[] = {
      {[] { qexit_status("Normally End.\nline", EXIT_NORMAL); }, 0, "Normally End.\nline\n", "", "Normally End.\nline"},
      {[] { qexit("Not found MIDI File.\n"); }, 1, "", "Not found MIDI File.\n", "Not found MIDI File.\n"},
      {[] { qexit("Allocation failed"); }, 1, "", "Allocation failed\n", "Allocation failed"},
      {[] { qexit_status("usage\n", EXIT_USAGE); }, 2, "", "usage\n", "usage\n"},
      {[] { qexit_status("User termination\n", 128 + 15); }, 143, "", "User termination\n", "User termination\n"},
      {[] { qexit(nullptr); }, 1, "", "", ""},
  };
  for (const Row& row : rows) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunEnded end = expect_run_end(row.end);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end.status, row.status) << row.message;
    EXPECT_EQ(end.message, row.message);
    EXPECT_EQ(out, row.out) << row.message;
    EXPECT_EQ(err, row.err) << row.message;
    make_song_model();
  }
}
