#include "main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/remedies.h"
#include "support/program_run.h"

namespace {

// Parses the arguments as the program does after its name.
std::vector<std::string> parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "korvane");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int argc = int(arguments.size());
  parse_run_options(&argc, argv.data());
  return std::vector<std::string>(argv.begin() + 1, argv.begin() + argc);
}

}  // namespace

TEST(NotationOptions, TheSwitchAndEachRemedyFromBothSources) {
  constexpr uint32_t SV = REMEDY_SECOND_VOICES, RC = REMEDY_ROLLED_CHORDS, NG = REMEDY_NOTE_GRID,
                     SK = REMEDY_SPELL_BY_KEY;
  struct Row {
    std::vector<std::string> arguments;
    RemedyChoice file;
    uint32_t expected;
  };
  const Row rows[] = {
      {{}, {}, 0},                                        // classic by default
      {{"--notation=best"}, {}, SV | RC | NG | SK},      // the switch turns on all four
      {{"--notation=best", "--second-voices=off"}, {}, RC | NG | SK},
      {{"--rolled-chords"}, {}, RC},                      // one remedy alone
      {{"--note-grid=on", "--note-grid=off"}, {}, 0},     // the later word wins
      {{}, {1, 0, 0}, SV | RC | NG | SK},                 // Notation best in the option file
      {{"--notation=classic"}, {1, SV, 0}, 0},            // an explicit switch overrides the file
      {{"--spell-by-key=off"}, {1, 0, NG}, SV | RC},      // file's choices, then the command line's
      {{"--second-voices"}, {0, RC, 0}, SV | RC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    reset_remedies();
    remedies_from_option_file = row.file;
    std::vector<std::string> left = parse(row.arguments);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(remedies_in_force(), row.expected);
  }
  reset_remedies();
  // The other arguments stay in their order.
  EXPECT_EQ(parse({"--notation=best", "song.mid", "--spell-by-key"}), std::vector<std::string>{"song.mid"});
  reset_remedies();
  run_options = RunOptions{};
}

TEST(NotationOptions, BadValuesEndWithStatusTwo) {
  for (const char* argument : {"--notation=fancy", "--notation=", "--second-voices=maybe", "--note-grid="}) {
    ProgramRun run;
    run.arguments = {argument, "x.mid"};
    run.directory = scratch_dir();
    run.temp = run.directory;
    ProgramResult result = run_program(run);
    EXPECT_EQ(result.status, 2) << argument;
    EXPECT_NE(result.err.find(argument), std::string::npos) << argument;
  }
}

TEST(NotationOptions, HelpListsTheSwitchAndEveryRemedy) {
  ProgramRun run;
  run.arguments = {"--help"};
  run.directory = scratch_dir();
  run.temp = run.directory;
  ProgramResult result = run_program(run);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("--notation=classic|best"), std::string::npos);
  for (const RemedyName& remedy : RemedyNames)
    EXPECT_NE(result.out.find(std::string("--") + remedy.option + "[=on|off]"), std::string::npos) << remedy.option;
}
