// The PDF and PNG outputs end to end: the program's pages judged by real
// clients (qpdf, pdfinfo, pdftotext, pdftoppm, Pillow, ImageMagick, through
// tests/output/check_pages.py) against the BMP images of the same piece; the
// file names; unwritable targets, a full device and a signal, none of which
// leaves a file that looks complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/midi_writer.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  std::string dir = make_temp_dir();
  ~Scratch() { fs::remove_all(dir); }
};

// A piece of three busy tracks, long enough for several pages.
std::string several_pages(int bars) {
  MidiTrackWriter conductor;
  conductor.tempo(0, 500000).time_signature(0, 4, 2).key_signature(0, 0, 0).end_of_track();
  std::vector<MidiTrackWriter> tracks = {conductor};
  for (int k = 0; k < 3; ++k) {
    MidiTrackWriter track;
    for (int i = 0; i < bars * 8; ++i) {
      int key = 48 + 12 * k + (i * (k + 2)) % 14;
      track.note_on(0, k + 1, key, 90).note_off(240, k + 1, key);
    }
    tracks.push_back(track.end_of_track());
  }
  return midi_file(1, 480, tracks);
}

// A title and two credit lines, Japanese among them, in UTF-8: the title
// block takes 60 + 30 + 30 page rows in the printer's model.
constexpr const char* JAPANESE_OPTIONS =
    "Title[夕べの歌 Evening Song]\nCredit1[作曲 山田花子]\nCredit2[Arranged by K. Ito]\n";
constexpr int JAPANESE_TITLE_ROWS = 120;
// The title alone (the MIDI file's name, no option file): 60 rows.
constexpr int NAME_TITLE_ROWS = 60;

ProgramResult run_in(const std::string& dir, const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.arguments = arguments;
  run.directory = dir;
  run.temp = dir;
  return run_program(run);
}

std::string output_of(const std::string& command) {
  std::string text;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Runs the page checker; its complaints, empty when it found none.
std::string check_pages(const std::string& arguments) {
  std::string script = std::string(KORVANE_SOURCE_DIR) + "/tests/output/check_pages.py";
  std::string command = "/usr/bin/python3 '" + script + "' " + arguments + " 2>&1; echo \"status $?\"";
  std::string text = output_of(command);
  return text == "status 0\n" ? "" : text;
}

int count_pages(const std::string& pdf) {
  std::string info = output_of("pdfinfo '" + pdf + "'");
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Files of the directory other than the MIDI file and its option file.
std::vector<std::string> outputs_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : list_files(dir))
    if (name.find(".mid") == std::string::npos && name.find(".txt") == std::string::npos) names.push_back(name);
  return names;
}

// Converts the piece in dir to BMP files, the PDF and the PNG pages (with
// --paper when given) and has each judged.
void expect_pages(const std::string& dir, const std::string& song, int title_rows, const std::string& paper) {
  std::vector<std::string> sheet;
  if (paper != "a4") sheet.push_back("--paper=" + paper);
  for (const char* output : {"--output=bmp", "--output=pdf", "--output=png"}) {
    std::vector<std::string> arguments = {output};
    arguments.insert(arguments.end(), sheet.begin(), sheet.end());
    arguments.push_back(song + ".mid");
    ProgramResult result = run_in(dir, arguments);
    ASSERT_EQ(result.status, 0) << output << "\n" << result.out << result.err;
  }
  EXPECT_EQ(check_pages("pdf '" + dir + "/" + song + ".pdf' '" + dir + "' " + std::to_string(title_rows) + " " + paper),
            "");
  EXPECT_EQ(check_pages("png '" + dir + "/" + song + ".pdf' '" + dir + "/" + song + "' '" + dir + "' " +
                        std::to_string(title_rows) + " " + paper),
            "");
}

}  // namespace

TEST(Pages, FollowThePrintedLayoutWithJapaneseTitleAndCredits) {
  Scratch scratch;
  write_file(scratch.dir + "/song.mid", several_pages(60));
  write_file(scratch.dir + "/song.txt", JAPANESE_OPTIONS);
  expect_pages(scratch.dir, "song", JAPANESE_TITLE_ROWS, "a4");
  const std::string pdf = scratch.dir + "/song.pdf";
  ASSERT_GE(count_pages(pdf), 3) << "the piece should fill several pages";
  // The title block is text: pdftotext finds it on the first page, Japanese
  // included, and the page numbers from the second page on.
  std::string first = output_of("pdftotext -f 1 -l 1 '" + pdf + "' -");
  for (const char* text : {"夕べの歌 Evening Song", "作曲 山田花子", "Arranged by K. Ito"})
    EXPECT_NE(first.find(text), std::string::npos) << text << " not in:\n" << first;
  std::string second = output_of("pdftotext -f 2 -l 2 '" + pdf + "' -");
  EXPECT_NE(second.find("2"), std::string::npos) << second;
  EXPECT_EQ(second.find("Evening"), std::string::npos) << second;
  EXPECT_NE(output_of("pdfinfo '" + pdf + "'").find("夕べの歌 Evening Song"), std::string::npos);
  for (const std::string& name : list_files(scratch.dir)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST(Pages, LetterPaper) {
  Scratch scratch;
  write_file(scratch.dir + "/song.mid", several_pages(24));
  expect_pages(scratch.dir, "song", NAME_TITLE_ROWS, "letter");
}

// MIDI files written by abc2midi and LilyPond (tests/data/realfiles): piano
// staves, drums, a guitar with its option file, two voices on one staff,
// and 300 bars.
TEST(Pages, RealPiecesOfSeveralKinds) {
  for (const char* name : {"piano", "drums", "guitar", "duet", "sonatina", "long"}) {
    SCOPED_TRACE(name);
    Scratch scratch;
    std::string source = std::string(KORVANE_SOURCE_DIR) + "/tests/data/realfiles/" + name;
    fs::copy_file(source + ".mid", scratch.dir + "/" + name + ".mid");
    if (fs::exists(source + ".txt")) fs::copy_file(source + ".txt", scratch.dir + "/" + name + ".txt");
    expect_pages(scratch.dir, name, NAME_TITLE_ROWS, "a4");
  }
}

TEST(Pages, FileNamesFollowTheMidiFileOrMinusO) {
  struct Row {
    std::vector<std::string> arguments;
    std::vector<std::string> files;  // made in the current directory, sorted
  } rows[] = {
      // After the MIDI file, in the current directory.
      {{"--output=pdf", "in/song.mid"}, {"song.pdf"}},
      {{"--output=png", "in/song.mid"}, {"song-1.png", "song-2.png"}},
      // -o chooses the output by its ending; a PNG name is numbered per page.
      {{"-o", "score.pdf", "in/song.mid"}, {"score.pdf"}},
      {{"-o", "Pages.PNG", "in/song.mid"}, {"Pages-1.PNG", "Pages-2.PNG"}},
      {{"--output=png", "-o", "p.png", "in/song.mid"}, {"p-1.png", "p-2.png"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    Scratch scratch;
    fs::create_directory(scratch.dir + "/in");
    write_file(scratch.dir + "/in/song.mid", several_pages(40));
    ProgramResult result = run_in(scratch.dir, row.arguments);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::vector<std::string> made = outputs_in(scratch.dir);
    made.erase(std::remove(made.begin(), made.end(), "in"), made.end());
    EXPECT_EQ(made, row.files);
  }
}

// Without an option file the title is the MIDI file's name, which the host
// spells in UTF-8; the PDF file is named after it too.
TEST(Pages, TitleFromAJapaneseFileName) {
  Scratch scratch;
  write_file(scratch.dir + "/夕べ.mid", several_pages(4));
  ProgramResult result = run_in(scratch.dir, {"--output=pdf", "夕べ.mid"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string pdf = scratch.dir + "/夕べ.pdf";
  EXPECT_NE(output_of("pdftotext '" + pdf + "' -").find("夕べ"), std::string::npos);
  EXPECT_NE(output_of("pdfinfo '" + pdf + "'").find("夕べ"), std::string::npos);
}

TEST(Pages, KindOfMinusOAndOutputMustAgree) {
  Scratch scratch;
  write_file(scratch.dir + "/song.mid", several_pages(4));
  ProgramResult result = run_in(scratch.dir, {"--output=pdf", "-o", "song.png", "song.mid"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("-o 'song.png' asks for png, --output for pdf"), std::string::npos) << result.err;
  EXPECT_TRUE(outputs_in(scratch.dir).empty());
}

// A target that cannot be made or written ends the run with its name and
// status 1; nothing is left that looks like the score.
TEST(Pages, UnwritableTargetsEndTheRunNamingThem) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
    std::vector<std::string> left;  // what the directory holds afterwards
  } rows[] = {
      {{"-o", "missing/score.pdf", "song.mid"}, "Cannot create missing/score.pdf", {}},
      {{"-o", "missing/page.png", "song.mid"}, "Cannot create missing/page-1.png", {}},
      // A directory of that name is not replaced.
      {{"-o", "taken.pdf", "song.mid"}, "Cannot create taken.pdf", {"taken.pdf"}},
      // A device is written as it is; a full one fails the write.
      {{"-o", "full.pdf", "song.mid"}, "Cannot write full.pdf", {"full.pdf"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    Scratch scratch;
    write_file(scratch.dir + "/song.mid", several_pages(24));
    fs::create_directory(scratch.dir + "/taken.pdf");
    fs::create_symlink("/dev/full", scratch.dir + "/full.pdf");
    ProgramRun run;
    run.arguments = row.arguments;
    run.directory = scratch.dir;
    run.temp = scratch.dir;
    ProgramResult result = run_program(run);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE((result.out + result.err).find(row.message), std::string::npos) << result.out << result.err;
    std::vector<std::string> left = outputs_in(scratch.dir);
    std::vector<std::string> expected = row.left;
    for (const char* always : {"full.pdf", "taken.pdf"})
      if (std::find(expected.begin(), expected.end(), always) == expected.end()) expected.push_back(always);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(count_work_files(scratch.dir), 0);
  }
}

// A second run that would write the same PDF while the first is at it ends
// at once; the first run's file is whole.
TEST(Pages, ASecondRunFindsThePdfTaken) {
  Scratch scratch;
  write_file(scratch.dir + "/song.mid", several_pages(400));
  ProgramRun first;
  first.arguments = {"--output=pdf", "song.mid"};
  first.directory = scratch.dir;
  first.temp = scratch.dir;
  RunningProgram running = start_program(first);
  ProgramRun second = first;
  second.arguments = {"-o", "song.pdf", "song.mid"};
  ProgramResult refused;
  // The first run claims song.pdf when its output is chosen, before the
  // conversion: once its lock file is there, the second run starts.
  for (int tries = 0; tries < int(HANG_LIMIT_SECONDS * 1000) && !fs::exists(scratch.dir + "/.song.pdf.lock"); ++tries)
    usleep(1000);
  refused = run_program(second);
  ProgramResult result = finish_program(&running);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("song.pdf is being written by another run."), std::string::npos) << refused.err;
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_GT(count_pages(scratch.dir + "/song.pdf"), 1);
  EXPECT_EQ(output_of("qpdf --check '" + scratch.dir + "/song.pdf' >/dev/null; echo $?"), "0\n");
}

// SIGTERM in the middle of the pages: the run ends through its single exit
// and leaves no PDF and no page that is not complete (PNG pages are put in
// place one by one, as the BMP files are), and no temporary file.
TEST(Pages, SignalLeavesNoPartialFile) {
  for (const char* output : {"--output=pdf", "--output=png"}) {
    SCOPED_TRACE(output);
    Scratch scratch;
    write_file(scratch.dir + "/song.mid", several_pages(160));
    const bool pdf = std::string(output) == "--output=pdf";
    ProgramRun run;
    run.arguments = {output, "song.mid"};
    run.directory = scratch.dir;
    run.temp = scratch.dir;
    // While the pages are under way: the PDF's temporary file is there (a
    // hidden name beside song.pdf, which is not its lock), or the first PNG
    // page is in place.
    const std::string dir = scratch.dir;
    run.trigger = [dir, pdf](pid_t) {
      for (const std::string& name : list_files(dir)) {
        if (pdf && name.rfind(".song.pdf.", 0) == 0 && name != ".song.pdf.lock") return true;
        if (!pdf && name == "song-1.png") return true;
      }
      return false;
    };
    run.signals = {SIGTERM};
    ProgramResult result = run_program(run);
    ASSERT_TRUE(result.triggered);
    EXPECT_NE(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.signal, 0) << "ended by signal, not through the run's exit\n" << result.out << result.err;
    EXPECT_EQ(result.out.find("Normally End."), std::string::npos) << "the run ended before the signal";
    int pages = 0;
    for (const std::string& name : list_files(scratch.dir)) {
      if (name == "song.mid") continue;
      EXPECT_EQ(name, "song-" + std::to_string(++pages) + ".png");
      // Complete: ImageMagick reads it to its end.
      EXPECT_EQ(output_of("identify -regard-warnings -format '%w' '" + scratch.dir + "/" + name + "'"), "2977") << name;
    }
    if (pdf) {
      EXPECT_EQ(pages, 0);
    }
  }
}
