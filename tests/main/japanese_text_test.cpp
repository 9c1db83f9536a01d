// Japanese names and lyrics of an option file through the whole program: the
// score comes out the same under every locale and screen profile, from a
// UTF-8 or a Shift-JIS option file, and a missing glyph file is reported.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/program_run.h"
#include "util/sjis.h"

namespace {

const char* const kOptions =
    "Track 2 1stName[フルート] 1段目\n"
    "Track 3 1stName[ピアノ] 2ndName[左手] 2段目\n"
    "Words 1段目 1[はる] 2[なつ] 3[あき]\n";

std::string demo_midi() { return read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.mid"); }

// Runs the built program on song.mid in dir with the environment given
// (LANG and the like; LC_ALL, LC_CTYPE and KORVANE_MACHINE are cleared) and
// returns its exit status.
int run_with(const std::string& dir, const std::string& environment, const std::string& arguments) {
  std::string command = "cd '" + dir + "' && env -u LC_ALL -u LC_CTYPE -u KORVANE_MACHINE " + environment +
                        " TEMP='" + dir + "' '" KORVANE_BINARY "' --output=bmp " + arguments +
                        " song.mid </dev/null >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The BMP files of a run, in page order.
std::vector<std::string> pages_of(const std::string& dir) {
  std::vector<std::string> pages;
  for (int page = 1;; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "/p%02d.bmp", page);
    if (!std::filesystem::exists(dir + name)) break;
    pages.push_back(read_file(dir + name));
    std::filesystem::remove(dir + name);
  }
  return pages;
}

std::vector<std::string> score_with(const std::string& dir, const std::string& options,
                                    const std::string& environment = "LANG=C.UTF-8",
                                    const std::string& arguments = "") {
  write_file(dir + "/song.txt", options);
  EXPECT_EQ(run_with(dir, environment, arguments), 0) << environment << " " << arguments;
  return pages_of(dir);
}

TEST(JapaneseText, SameScoreUnderEveryLocaleAndProfile) {
  std::string dir = make_temp_dir();
  write_file(dir + "/song.mid", demo_midi());
  const std::string utf8 = kOptions;
  const std::string sjis = utf8_to_sjis(kOptions);
  std::vector<std::string> expected = score_with(dir, sjis);
  ASSERT_FALSE(expected.empty());
  for (const char* locale : {"LANG=C.UTF-8", "LANG=C", "LANG=ja_JP.UTF-8"}) {
    for (const char* machine : {"", "--machine=dosv", "--machine=pcat", "--machine=pc98"}) {
      for (const std::string* options : {&utf8, &sjis}) {
        SCOPED_TRACE(std::string(locale) + " " + machine + (options == &utf8 ? " UTF-8" : " Shift-JIS"));
        EXPECT_EQ(score_with(dir, *options, locale, machine), expected);
      }
    }
  }
  // The lyrics and the names are drawn: without them the pages differ.
  EXPECT_NE(score_with(dir, utf8_to_sjis("Track 2 1stName[フルート] 1段目\n"
                                         "Track 3 1stName[ピアノ] 2ndName[左手] 2段目\n")),
            expected);
  EXPECT_NE(score_with(dir, utf8_to_sjis("Track 2 1stName[Flute] 1段目\n"
                                         "Track 3 1stName[ピアノ] 2ndName[左手] 2段目\n"
                                         "Words 1段目 1[はる] 2[なつ] 3[あき]\n")),
            expected);
  std::filesystem::remove_all(dir);
}

TEST(JapaneseText, MissingGlyphFileIsReportedOnce) {
  std::string font = font_image_for_tests();
  std::string program = program_with_font(&font);  // no glyph file beside it
  std::string here = make_temp_dir();
  write_file(here + "/song.mid", demo_midi());
  write_file(here + "/song.txt", utf8_to_sjis(kOptions));
  ProgramRun run;
  run.arguments = {"--output=bmp", "song.mid"};
  run.directory = here;
  run.temp = here;
  run.binary = program;
  ProgramResult result = run_program(run);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Normally End.\n", 0), 0u) << result.out;
  const std::string warning = "no Japanese glyphs";
  size_t first = result.err.find(warning);
  ASSERT_NE(first, std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(warning, first + 1), std::string::npos) << result.err;
  // With the glyph file beside the program nothing is reported.
  run.binary = KORVANE_BINARY;
  EXPECT_EQ(run_program(run).err.find(warning), std::string::npos);
}

}  // namespace
