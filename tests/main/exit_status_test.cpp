// What a script sees of a run: for each way a run ends, its exit status and
// the stream that carries its message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/midi_writer.h"
#include "support/program_run.h"
#include "support/run_checks.h"

namespace {

constexpr const char* NORMAL_END = "Normally End.\n";

// A piece long enough to be stopped while it is drawn.
std::string long_piece() {
  MidiTrackWriter track;
  for (int i = 0; i < 2000 * 4; ++i) track.note_on(0, 1, 60 + i % 12, 100).note_off(480, 1, 60 + i % 12);
  track.end_of_track();
  return piece_with(track);
}

struct EndCase {
  const char* name;
  std::vector<std::string> arguments;  // "{here}" stands for the run's directory
  int status;
  const char* err;  // the whole of standard error; null: not compared
  bool normal_end;  // "Normally End." and the time on standard output, else nothing there
  std::string directory = "";  // the working directory when not the run's own
  int signal = 0;              // sent once p01.bmp exists
};

std::vector<EndCase> end_cases() {
  return {
      {"NormalEnd", {"-q", "--output=bmp", "song.mid"}, 0, "", true},
      {"MissingFile", {"-q", "--output=bmp", "missing.mid"}, 1, "Not found MIDI File.\n", false},
      {"Directory", {"-q", "--output=bmp", "folder.mid"}, 1, "Not found MIDI File.\n", false},
      {"TextFile", {"-q", "--output=bmp", "text.mid"}, 1, "This is NOT standard MIDI file.\n", false},
      {"TruncatedFile", {"-q", "--output=bmp", "cut.mid"}, 1, "This is NOT standard MIDI file.\n", false},
      {"FormatTwo", {"-q", "--output=bmp", "format2.mid"}, 1,
       "This standard MIDI file is NOT format1 BUT format2.\n", false},
      // The message depends on what finds the directory unwritable first.
      {"UnwritableCurrentDirectory", {"-q", "--output=bmp", "{here}/song.mid"}, 1, nullptr, false, "{unwritable}"},
      {"PrinterOutOfPaper", {"-q", "--output=escp180", "--printer=/dev/full", "song.mid"}, 1, nullptr, false},
      {"PrinterCommandFails", {"-q", "--output=escp180", "--printer=|false", "song.mid"}, 1, nullptr, false},
      {"Sigint", {"-q", "--output=bmp", "long.mid"}, 130, "User termination\n", false, "", SIGINT},
      {"Sigterm", {"-q", "--output=bmp", "long.mid"}, 143, "User termination\n", false, "", SIGTERM},
      {"UnknownOption", {"--colour=red", "song.mid"}, 2,
       "korvane: unknown option '--colour=red'\nTry 'korvane --help' for more information.\n", false},
      {"TwoFileNames", {"song.mid", "long.mid"}, 2,
       "korvane: one MIDI file at a time: 'song.mid' and 'long.mid'\nTry 'korvane --help' for more information.\n",
       false},
      {"NoOutputAndInputAtItsEnd", {"-q", "song.mid"}, 2,
       "korvane: standard input ended before an output was chosen: choose one with --output=KIND or -o PATH\n"
       "Try 'korvane --help' for more information.\n",
       false},
  };
}

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunEnd : public testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, HasItsStatusAndStream) {
  const EndCase& c = GetParam();
  const std::string here = make_temp_dir();
  write_file(here + "/song.mid", piece_with(melody_track()));
  write_file(here + "/long.mid", long_piece());
  write_file(here + "/text.mid", "MIDI notes, written out in words.\n");
  write_file(here + "/cut.mid", piece_with(melody_track()).substr(0, 10));
  write_file(here + "/format2.mid", midi_file(2, 480, {conductor_track(), melody_track()}));
  mkdir((here + "/folder.mid").c_str(), 0755);
  ProgramRun run;
  for (std::string argument : c.arguments) {
    if (size_t at = argument.find("{here}"); at != std::string::npos) argument.replace(at, 6, here);
    run.arguments.push_back(argument);
  }
  run.directory = c.directory.empty() ? here : c.directory;
  if (c.directory == "{unwritable}") {
    // A folder without write permission stops anyone but root; procfs takes
    // no new file from root either.
    run.directory = here + "/locked";
    mkdir(run.directory.c_str(), 0555);
    if (geteuid() == 0) run.directory = "/proc";
  }
  run.temp = here;
  run.binary = program_with_test_font();
  if (c.signal != 0) {
    run.sigterm_when = "p01.bmp";
    run.signal_to_send = c.signal;
  }
  ProgramResult result = run_program(run);
  if (c.signal != 0) {
    EXPECT_TRUE(result.sigterm_sent);
  }
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, c.status) << result.err;
  if (c.normal_end) {
    EXPECT_EQ(result.out.rfind(NORMAL_END, 0), 0u) << result.out;
    EXPECT_EQ(result.out.back(), '\n');
    EXPECT_TRUE(is_elapsed_time_line(result.out.substr(14, result.out.size() - 15))) << result.out;
  } else {
    EXPECT_EQ(result.out, "");
  }
  if (c.err != nullptr)
    EXPECT_EQ(result.err, c.err);
  else
    EXPECT_NE(result.err, "");
  EXPECT_EQ(count_work_files(here), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEnd, testing::ValuesIn(end_cases()),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
