// File names on the command line that cannot be a MIDI file: each run ends
// with its message and leaves no work file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/fixture.h"
#include "support/program_run.h"

namespace {

ProgramResult run_on(const std::string& here, const std::string& name) {
  ProgramRun run;
  run.arguments = {"--output=bmp", name};
  run.directory = here;
  run.temp = here;
  run.binary = program_with_test_font();
  ProgramResult result = run_program(run);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(count_work_files(here), 0);
  return result;
}

TEST(CommandLine, NameLongerThanAPath) {
  std::string here = scratch_dir();
  EXPECT_EQ(run_on(here, std::string(5000, 'x') + ".mid").out, "MIDI file name too long.\n");
}

TEST(CommandLine, NameWithFormatCharacters) {
  std::string here = scratch_dir();
  EXPECT_EQ(run_on(here, "%s%n%x.mid").out, "Not found MIDI File.\n");
}

TEST(CommandLine, DirectoryInPlaceOfTheFile) {
  std::string here = scratch_dir();
  mkdir((here + "/dir.mid").c_str(), 0755);
  EXPECT_EQ(run_on(here, "dir.mid").out, "Not found MIDI File.\n");
}

TEST(CommandLine, DirectoryInPlaceOfTheOptionFile) {
  std::string here = scratch_dir();
  write_file(here + "/song.mid", read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.mid"));
  mkdir((here + "/song.txt").c_str(), 0755);
  EXPECT_EQ(run_on(here, "song.mid").out.rfind("Normally End.\n", 0), 0u);
}

}  // namespace
