#include "run/exit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
  testing::internal::CaptureStdout();
  std::string message = expect_qexit([] { qexit("50% done\n"); });
  // The message is printed as it is, never as a format.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "50% done\n");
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
  expect_qexit([] { qexit("bye\n"); });
  set_console_sink(nullptr);
  // The screen is back before the message; the outputs are closed while the
  // work files still exist, the records released after they are removed.
  EXPECT_EQ(events, "screen;message:bye\noutputs(1);records(0);");
  // The program's own handlers again, so that the fixture releases the model.
  install_run_modules();
}
