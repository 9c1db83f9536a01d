// File names on the command line that cannot be a MIDI file: each run ends
// with its message and leaves no work file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "support/fixture.h"
#include "support/program_run.h"

namespace {

ProgramResult run_on(const std::string& here, const std::string& name, int status = 0) {
  ProgramRun run;
  run.arguments = {"--output=bmp", name};
  run.directory = here;
  run.temp = here;
  run.binary = program_with_test_font();
  ProgramResult result = run_program(run);
  EXPECT_EQ(result.status, status) << result.err;
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(count_work_files(here), 0);
  return result;
}

TEST(CommandLine, NameLongerThanAPath) {
  std::string here = make_temp_dir();
  EXPECT_EQ(run_on(here, std::string(5000, 'x') + ".mid", 1).err, "MIDI file name too long.\n");
}

TEST(CommandLine, NameWithFormatCharacters) {
  std::string here = make_temp_dir();
  EXPECT_EQ(run_on(here, "%s%n%x.mid", 1).err, "Not found MIDI File.\n");
}

TEST(CommandLine, DirectoryInPlaceOfTheFile) {
  std::string here = make_temp_dir();
  mkdir((here + "/dir.mid").c_str(), 0755);
  EXPECT_EQ(run_on(here, "dir.mid", 1).err, "Not found MIDI File.\n");
}

TEST(CommandLine, DirectoryInPlaceOfTheOptionFile) {
  std::string here = make_temp_dir();
  write_file(here + "/song.mid", read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.mid"));
  mkdir((here + "/song.txt").c_str(), 0755);
  EXPECT_EQ(run_on(here, "song.mid").out.rfind("Normally End.\n", 0), 0u);
}

TEST(CommandLine, SlashDIsTheSelectorSwitchOnlyWhereItCanBeOne) {
  struct Row {
    const char* argument;
    const char* err;
    int status;
  };
  // With no one at the keyboard the file selector ends the run at once, a
  // usage error that asks for the file's name.
  const char* no_file =
      "korvane: standard input ended before a MIDI file was chosen: give its name\n"
      "Try 'korvane --help' for more information.\n";
  const Row rows[] = {
      {"/d", no_file, 2},
      {"/dnothing-here", no_file, 2},
      {"/dev", "Not found MIDI File.\n", 1},         // a directory of that name exists
      {"/dev/stdin", "Not found MIDI File.\n", 1},   // a second '/': a file name, not a regular file
      {"/dnothing/song.mid", "Not found MIDI File.\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    std::string here = make_temp_dir();
    EXPECT_EQ(run_on(here, row.argument, row.status).err, row.err);
  }
}

TEST(CommandLine, AbsolutePathBeginningWithSlashDIsConverted) {
  // /dev/shm is the one writable place under a "/d" directory found on most
  // systems.
  char folder[] = "/dev/shm/korvane-test-XXXXXX";
  if (access("/dev/shm", W_OK) != 0 || mkdtemp(folder) == nullptr) GTEST_SKIP() << "no writable /dev/shm";
  std::string song = std::string(folder) + "/song.mid";
  write_file(song, read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.mid"));
  std::string here = make_temp_dir();
  ProgramResult result = run_on(here, song);
  EXPECT_EQ(result.out.rfind("Normally End.\n", 0), 0u) << result.out;
  EXPECT_EQ(read_file(here + "/p01.bmp").substr(0, 2), "BM");
  std::remove(song.c_str());
  rmdir(folder);
}

TEST(CommandLine, MidiAndOptionFileInAnyLetterCase) {
  // The demo's option file puts the guitar on a staff of its own with a
  // tablature below it: five staves instead of four.
  std::string here = make_temp_dir();
  write_file(here + "/Tune.MIDI", read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.mid"));
  write_file(here + "/tune.TXT", read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.txt"));
  ProgramRun run;
  run.arguments = {"--output=bmp", "--dump=notes.tsv", "Tune.MIDI"};
  run.directory = here;
  run.temp = here;
  run.binary = program_with_test_font();
  ProgramResult result = run_program(run);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Normally End.\n", 0), 0u) << result.out;
  std::set<std::string> staves;
  std::istringstream lines(read_file(here + "/notes.tsv"));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    // The third column is the staff.
    size_t after_track = line.find('\t', line.find('\t') + 1) + 1;
    staves.insert(line.substr(after_track, line.find('\t', after_track) - after_track));
  }
  EXPECT_EQ(staves.size(), 5u);
}

}  // namespace
