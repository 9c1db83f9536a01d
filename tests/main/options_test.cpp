/*
 * Checks how the command line becomes settings, first by calling the parser in the test process
 * and then by running the program in temporary folders. The in-process tests go through parse(),
 * which puts run_options back to its defaults, hands over a writable argv and keeps what the
 * parser left in it. Expected results stand in tables, one row per command line, and the same loop
 * body judges each row. Parsing writes to globals (run_options and the remedy choices), so tests
 * that touch them restore them at the end. The program runs compare status, output, error text and
 * the files left behind.
 */
#include "main/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "output/choices.h"
#include "run/options.h"
#include "song/remedies.h"
#include "support/fixture.h"
#include "support/program_run.h"
#include "util/sjis.h"

namespace {

// The two results of a parse that are returned; the option values themselves land in the global
// run_options, which the caller reads separately.
struct Parsed {
  CommandLine line;
  std::vector<std::string> argv;  // what is left after the program name
};

// Feeds the arguments to the parser as main() would. run_options is reset first, so an option
// given in one table row cannot show up in the next.
Parsed parse(const std::vector<std::string>& arguments) {
  run_options = RunOptions{};
  std::vector<std::string> words = {"korvane"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must be complete before this loop and
  // outlive the parse: adding to it later could move the strings.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int argc = int(words.size());
  Parsed parsed;
  // The parser takes the options out of argv and lowers argc to match, so {"-q", "song.mid"} goes
  // in with argc 3 and comes back with argc 2.
  parsed.line = parse_command_line(&argc, argv.data());
  // Starts at 1 to skip the program name, which stays in place.
  for (int i = 1; i < argc; ++i) parsed.argv.push_back(argv[size_t(i)]);
  // The shortened argv must still end in a null pointer at the new argc, as C promises for main().
  EXPECT_EQ(argv[size_t(argc)], nullptr);
  return parsed;
}

// Looks the output up by name, so the tables do not depend on the order of the choices.
int choice(const char* name) { return find_output_choice(name); }

}  // namespace

// Covers command lines that are accepted, including those that end in Help, Version or Usage. In
// "-qo x.bmp" the q sets quiet and the o takes the next word as its path; the ending .bmp then
// picks the output. "-h --colour" expects Help, not an error, although --colour by itself would be
// unknown.
TEST(Options, OptionsAndOperands) {
  using enum CommandAction;
  struct Row {
    std::vector<std::string> arguments;
    CommandAction action;
    // An index into the output choices, or -1 when neither --output nor an ending has picked one.
    int output;
    std::string output_path;
    bool quiet;
    std::vector<std::string> left;  // operands left in argv
  } rows[] = {
      {{"song.mid"}, Run, -1, "", false, {"song.mid"}},
      {{}, Run, -1, "", false, {}},
      // Options after the file name, short options in a cluster.
      {{"song.mid", "-q", "--output=pcpr"}, Run, choice("pcpr"), "", true, {"song.mid"}},
      {{"-qo", "x.bmp", "song.mid"}, Run, choice("bmp"), "x.bmp", true, {"song.mid"}},
      {{"--quiet", "-oout/x.bmp", "song.mid"}, Run, choice("bmp"), "out/x.bmp", true, {"song.mid"}},
      // The ending chooses the output in either case; an agreeing --output keeps its own page.
      {{"-o", "X.BMP", "song.mid"}, Run, choice("bmp"), "X.BMP", false, {"song.mid"}},
      {{"-o", "x.bmp", "--output=bmp-a2", "song.mid"}, Run, choice("bmp-a2"), "x.bmp", false, {"song.mid"}},
      {{"-o", "x.xml", "song.mid"}, Run, choice("musicxml"), "x.xml", false, {"song.mid"}},
      {{"-o", "x.MusicXML", "--output=musicxml", "song.mid"}, Run, choice("musicxml"), "x.MusicXML", false, {"song.mid"}},
      {{"-o", "score.PDF", "song.mid"}, Run, choice("pdf"), "score.PDF", false, {"song.mid"}},
      {{"--output=png", "-o", "out/page.png", "song.mid"}, Run, choice("png"), "out/page.png", false, {"song.mid"}},
      // A unique prefix of a long option is that option.
      {{"--out=bmp", "song.mid"}, Run, choice("bmp"), "", false, {"song.mid"}},
      // "--" ends the options: a file whose name begins with "-".
      {{"--", "-song.mid"}, Run, -1, "", false, {"-song.mid"}},
      // The DOS forms: "/?" first asks for the usage lines, later it has no effect.
      {{"/?"}, Usage, -1, "", false, {"/?"}},
      {{"song.mid", "/?"}, Run, -1, "", false, {"song.mid"}},
      {{"/d"}, Run, -1, "", false, {"/d"}},
      {{"-h", "--colour"}, Help, -1, "", false, {}},
      {{"--help"}, Help, -1, "", false, {}},
      {{"-V"}, Version, -1, "", false, {}},
      {{"--version", "song.mid"}, Version, -1, "", false, {"song.mid"}},
  };
  for (const Row& row : rows) {
    std::string shown = testing::PrintToString(row.arguments);
    // Must come before the checks below, since it fills run_options for this row.
    Parsed parsed = parse(row.arguments);
    // The parser's error text is added to the message, so a row that is wrongly refused also tells
    // why.
    EXPECT_EQ(parsed.line.action, row.action) << shown << " " << parsed.line.error;
    EXPECT_EQ(run_options.output, row.output) << shown;
    EXPECT_EQ(run_options.output_path, row.output_path) << shown;
    EXPECT_EQ(run_options.quiet, row.quiet) << shown;
    EXPECT_EQ(parsed.argv, row.left) << shown;
  }
  run_options = RunOptions{};
}

// Each refusal is compared word for word. In "-qx" the q is accepted and the error names only
// '-x', not the cluster; "--output laser" is reported in its joined form. An ending conflicts with
// --output only when the kinds differ: bj10v with x.bmp is an error, while bmp-a2 with x.bmp is
// accepted in the test above.
TEST(Options, UsageErrors) {
  struct Row {
    std::vector<std::string> arguments;
    std::string error;
  } rows[] = {
      {{"--colour=red", "song.mid"}, "unknown option '--colour=red'"},
      {{"-x", "song.mid"}, "unknown option '-x'"},
      {{"-qx", "song.mid"}, "unknown option '-x'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"song.mid", "-o"}, "option '-o' needs a value"},
      {{"song.mid", "--output"}, "option '--output' needs a value"},
      {{"--output=laser", "song.mid"},
       "--output=laser: unknown output (one of bj10v, bj10v-a2, escp180, bmp, bmp-a2, pcpr, musicxml, pdf, png)"},
      {{"--output", "laser", "song.mid"},
       "--output=laser: unknown output (one of bj10v, bj10v-a2, escp180, bmp, bmp-a2, pcpr, musicxml, pdf, png)"},
      {{"--paper=a5", "song.mid"}, "--paper=a5: unknown paper (one of a4, letter)"},
      {{"--machine=amiga", "song.mid"}, "--machine=amiga: unknown machine (one of dosv, pcat, pc98)"},
      {{"--printer=", "song.mid"}, "--printer=: empty printer destination"},
      {{"--dump=", "song.mid"}, "--dump=: empty dump file name"},
      {{"--notation=fancy", "song.mid"}, "--notation=fancy: neither best nor classic"},
      {{"--second-voices=maybe", "song.mid"}, "--second-voices=maybe: neither on nor off"},
      // A beginning that fits several long options names them.
      {{"--no", "song.mid"}, "ambiguous option '--no' (--notation, --note-grid)"},
      {{"a.mid", "b.mid"}, "one MIDI file at a time: 'a.mid' and 'b.mid'"},
      {{"/d", "b.mid"}, "one MIDI file at a time: '/d' and 'b.mid'"},
      {{"-o", "score.txt", "song.mid"},
       "cannot tell the output of -o 'score.txt' (a name ending in .bmp, .musicxml, .xml, .pdf, .png)"},
      // An ending alone names no file.
      {{"-o", "out/.bmp", "song.mid"},
       "cannot tell the output of -o 'out/.bmp' (a name ending in .bmp, .musicxml, .xml, .pdf, .png)"},
      {{"--output=bj10v", "-o", "x.bmp", "song.mid"}, "-o 'x.bmp' asks for bmp, --output for bj10v"},
      {{"--output=bmp", "-o", "x.musicxml", "song.mid"}, "-o 'x.musicxml' asks for musicxml, --output for bmp"},
      {{"--output=pdf", "-o", "x.png", "song.mid"}, "-o 'x.png' asks for png, --output for pdf"},
  };
  for (const Row& row : rows) {
    Parsed parsed = parse(row.arguments);
    EXPECT_EQ(parsed.line.action, CommandAction::Error) << testing::PrintToString(row.arguments);
    EXPECT_EQ(parsed.line.error, row.error);
  }
  // The parser's error is the bare sentence; the program name in front and the hint line after it
  // are added here, for printing.
  EXPECT_EQ(usage_error_text("unknown option '-x'"),
            "korvane: unknown option '-x'\nTry 'korvane --help' for more information.\n");
  run_options = RunOptions{};
}

TEST(Options, HelpNamesEveryOutputAndOption) {
  const std::string help = help_text();
  // The spaces on both sides make each name count as a whole word: without them "bmp" would be
  // found inside "bmp-a2" and its own entry could go missing unnoticed.
  for (int16_t i = 0; i < output_choice_count(); ++i)
    EXPECT_NE(help.find(std::string(" ") + output_choices()[i].name + " "), std::string::npos) << output_choices()[i].name;
  for (const char* option : {"-o PATH", "--output=KIND", "--paper=SIZE", "--printer=DEST", "--machine=NAME",
                             "--dump=FILE", "-q, --quiet", "-h, --help", "-V, --version"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // regex_match has to cover the whole text, so the closing newline is required and nothing may
  // follow it. Only the shape of the number and the date is checked.
  EXPECT_TRUE(std::regex_match(version_text(), std::regex("korvane [0-9]+\\.[0-9]+ \\(built 20[0-9]{2}-[01][0-9]-[0-3][0-9]\\)\n")))
      << version_text();
}

// The program itself: the texts on standard output with status 0, a usage
// error on standard error with status 2, nothing made in either case.
TEST(Options, ProgramAnswersHelpVersionAndUsageErrors) {
  const std::string here = make_temp_dir();
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;
  } rows[] = {
      {{"--help"}, 0, help_text(), ""},
      {{"-h"}, 0, help_text(), ""},
      {{"--version"}, 0, version_text(), ""},
      {{"-V"}, 0, version_text(), ""},
      {{"--colour=red", "song.mid"}, 2, "", usage_error_text("unknown option '--colour=red'")},
      {{"a.mid", "b.mid"}, 2, "", usage_error_text("one MIDI file at a time: 'a.mid' and 'b.mid'")},
  };
  for (const Row& row : rows) {
    ProgramRun run;
    run.arguments = row.arguments;
    // Working folder and temporary folder are the same, so the one listing at the end catches
    // output files and work files alike.
    run.directory = here;
    run.temp = here;
    ProgramResult result = run_program(run);
    const std::string shown = testing::PrintToString(row.arguments);
    EXPECT_EQ(result.status, row.status) << shown;
    // The help text holds one Japanese menu line, which the run prints in UTF-8.
    EXPECT_EQ(result.out, sjis_to_utf8(row.out)) << shown;
    EXPECT_EQ(result.err, row.err) << shown;
    // The MIDI files named in the rows do not exist here, yet the errors expected are about the
    // options: these are judged before a missing file is reported.
    EXPECT_TRUE(list_files(here).empty()) << shown;
  }
}

// -o names the BMP files after its path: the same images as p01.bmp, ... of a
// run without it, and no pNN.bmp.
TEST(Options, OutputPathNamesTheBmpFiles) {
  const std::string here = make_temp_dir();
  write_file(here + "/song.mid", read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.mid"));
  mkdir((here + "/out").c_str(), 0755);
  // Both runs share the folder and the same binary with the test font, so their images can be
  // compared byte for byte.
  auto run_with = [&](std::vector<std::string> arguments) {
    ProgramRun run;
    run.arguments = std::move(arguments);
    run.directory = here;
    run.temp = here;
    run.binary = program_with_test_font();
    return run_program(run);
  };
  ProgramResult plain = run_with({"--output=bmp", "song.mid"});
  // An assertion that ends the test, because the comparisons below need the files of both runs.
  ASSERT_EQ(plain.status, 0) << plain.err;
  // No --output is given: the ending chooses BMP. The page number goes in before the ending, whose
  // capitals are kept, so out/Score.BMP gives Score-1.BMP and Score-2.BMP.
  ProgramResult named = run_with({"-o", "out/Score.BMP", "song.mid"});
  ASSERT_EQ(named.status, 0) << named.err;
  const std::vector<std::string> expected = {"Score-1.BMP", "Score-2.BMP"};
  ASSERT_EQ(list_files(here + "/out"), expected);
  EXPECT_EQ(read_file(here + "/out/Score-1.BMP"), read_file(here + "/p01.bmp"));
  EXPECT_EQ(read_file(here + "/out/Score-2.BMP"), read_file(here + "/p02.bmp"));
  // The named run adds nothing beside the MIDI file: besides the source and the out folder there
  // are just the two pages of the plain run.
  EXPECT_EQ(list_files(here), (std::vector<std::string>{"out", "p01.bmp", "p02.bmp", "song.mid"}));
}

// Works out the remedies in force from the switch and the single choices, each of which may come
// from the option file or the command line.
TEST(NotationOptions, TheSwitchAndEachRemedyFromBothSources) {
  constexpr uint32_t SV = REMEDY_SECOND_VOICES, RC = REMEDY_ROLLED_CHORDS, NG = REMEDY_NOTE_GRID,
                     SK = REMEDY_SPELL_BY_KEY, CC = REMEDY_CLEF_CHANGES, PC = REMEDY_PERCUSSION,
                     CR = REMEDY_CLEAR_RESTS, FB = REMEDY_FITTED_BEAMS, TN = REMEDY_TWO_LINE_NAMES;
  // Each remedy is one mask, so an expected value is built by OR-ing masks in and clearing others
  // with & ~.
  constexpr uint32_t ALL = SV | RC | NG | SK | CC | PC | CR | FB | TN;
  struct Row {
    std::vector<std::string> arguments;
    // In order: the file's notation switch (1 for best), the remedies it turns on, and those it
    // turns off. {1, 0, NG} with --spell-by-key=off starts from ALL, loses NG to the file and then
    // SK to the command line. With --notation=classic even the file's own SV is dropped.
    RemedyChoice file;
    uint32_t expected;
  };
  const Row rows[] = {
      {{}, {}, 0},                                        // classic by default
      {{"--notation=best"}, {}, ALL},                     // the switch turns on all nine
      {{"--notation=best", "--second-voices=off"}, {}, ALL & ~SV},
      {{"--notation=best", "--clef-changes=off", "--fitted-beams=off"}, {}, ALL & ~CC & ~FB},
      {{"--rolled-chords"}, {}, RC},                      // one remedy alone
      {{"--note-grid=on", "--note-grid=off"}, {}, 0},     // the later word wins
      {{}, {1, 0, 0}, ALL},                               // Notation best in the option file
      {{"--notation=classic"}, {1, SV, 0}, 0},            // an explicit switch overrides the file
      {{"--spell-by-key=off"}, {1, 0, NG}, ALL & ~NG & ~SK},  // file's choices, then the command line's
      {{"--two-line-names", "--percussion-clef"}, {0, CR, 0}, TN | PC | CR},
      {{"--second-voices"}, {0, RC, 0}, SV | RC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    // parse() puts back run_options only, so the remedy choices are reset here, before the file's
    // are set and the command line is read.
    reset_remedies();
    remedies_from_option_file = row.file;
    Parsed parsed = parse(row.arguments);
    EXPECT_EQ(parsed.line.action, CommandAction::Run) << parsed.line.error;
    // A remedy option without a value, such as --rolled-chords, must be taken out of argv too and
    // not be left as a file name.
    EXPECT_TRUE(parsed.argv.empty());
    EXPECT_EQ(remedies_in_force(), row.expected);
  }
  reset_remedies();
  // The file name stays, wherever it stands.
  EXPECT_EQ(parse({"--notation=best", "song.mid", "--spell-by-key"}).argv, std::vector<std::string>{"song.mid"});
  reset_remedies();
  run_options = RunOptions{};
}

// Goes through the real program to see that a bad remedy or notation value ends as a usage error.
// An empty value after "=" is refused as well, and does not count as the option without a value.
TEST(NotationOptions, BadValuesEndWithStatusTwo) {
  for (const char* argument : {"--notation=fancy", "--notation=", "--second-voices=maybe", "--note-grid="}) {
    ProgramRun run;
    run.arguments = {argument, "x.mid"};
    run.directory = make_temp_dir();
    run.temp = run.directory;
    ProgramResult result = run_program(run);
    EXPECT_EQ(result.status, 2) << argument;
    // The message has to quote the argument whole, with its value.
    EXPECT_NE(result.err.find(argument), std::string::npos) << argument;
  }
}

TEST(NotationOptions, HelpListsTheSwitchAndEveryRemedy) {
  const std::string help = help_text();
  EXPECT_NE(help.find("--notation=classic|best"), std::string::npos);
  // Walks the remedy table itself, so a remedy added there without a help line fails this test.
  for (const RemedyName& remedy : RemedyNames)
    EXPECT_NE(help.find(std::string("--") + remedy.option + "[=on|off]"), std::string::npos) << remedy.option;
}

// -o names the MusicXML file: exactly that file, nothing under the MIDI
// file's name.
TEST(Options, OutputPathNamesTheMusicXmlFile) {
  const std::string here = make_temp_dir();
  write_file(here + "/song.mid", read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.mid"));
  mkdir((here + "/out").c_str(), 0755);
  ProgramRun run;
  // The ending .xml is enough to choose MusicXML; no --output is needed.
  run.arguments = {"-q", "-o", "out/Score.xml", "song.mid"};
  run.directory = here;
  run.temp = here;
  run.binary = program_with_test_font();
  ProgramResult result = run_program(run);
  ASSERT_EQ(result.status, 0) << result.err;
  // Unlike the BMP pages, the score is one file and its name gets no number.
  EXPECT_EQ(list_files(here + "/out"), std::vector<std::string>{"Score.xml"});
  EXPECT_EQ(list_files(here), (std::vector<std::string>{"out", "song.mid"}));
  const std::string score = read_file(here + "/out/Score.xml");
  // rfind with position 0 matches only at the very start, so nothing, not even a blank, may come
  // before the XML declaration.
  EXPECT_EQ(score.rfind("<?xml", 0), 0u);
  EXPECT_NE(score.find("<score-partwise"), std::string::npos);
}
