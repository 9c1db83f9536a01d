/*
 * Tests the notation dump, a tab-separated text file with one line for each note of each staff
 * system. The fixture directs the dump to a scratch file; a test then starts the sink, passes it
 * systems either directly through dump_system or by drawing them with score_main, and finishes it.
 * The file is read back after that, since finishing is what puts the new dump in place. The
 * options and the registered sinks are global to the process, so they are reset after each test.
 */
#include "output/dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "machine/qcommon.h"
#include "output/printer.h"
#include "run/options.h"
#include "run/outfile.h"
#include "score/canvas.h"
#include "score/layout.h"
#include "song/notes.h"
#include "support/program_run.h"

namespace {

class Dump : public ScoreCanvas {
 protected:
  void SetUp() override {
    ScoreCanvas::SetUp();
    // dir_ is inherited, so the paths are built after the base set-up.
    path_ = dir_ + "/dump.tsv";
    run_options.dump = path_;
    // Runs that print send their bytes to a file of this test's own, never
    // to a korvane.prn that other tests running beside it may be writing.
    printer_path_ = dir_ + "/printer.prn";
    run_options.printer = printer_path_;
  }
  void TearDown() override {
    // Tests that have finished their dump, or never opened one, come through here too, so
    // close_dump has to accept having nothing to close.
    close_dump();
    run_options.dump.clear();
    run_options.printer.clear();
    set_page_sink(nullptr);
    clear_notation_sinks();
    std::remove(path_.c_str());
    std::remove(printer_path_.c_str());
    ScoreCanvas::TearDown();
  }

  // The dump of a run of one staff system (measure 0).
  void dump_run() {
    dump_notation_sink.start();
    dump_system(1, 0, 1);
    dump_notation_sink.finish();
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(read_file(path_));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  std::string path_;
  std::string printer_path_;
};

// The expected lines depend on this order, and the triplet test picks cells by their place in it:
// counted from 0, flags is 14, and value, sounding and triplet are 21 to 23.
const char* const HEADER =
    "system\ttrack\tstaff\tmeasure\tbeat\ttick96\tslot\ttime\tlength\tchannel\tpitch\tstep\thead\ttails\t"
    "flags\tbeam\tstem\tlink\txoffset\tdrawx\tdrawy\tvalue\tsounding\ttriplet";

}  // namespace

TEST_F(Dump, OneLinePerNoteOfTheSystemTrackByTrack) {
  make_measures({200, 200});
  make_staves(2);
  Track* upper = add_track(0);
  // Staff -1 keeps this track out of the dump, yet it still counts in the numbering: the lower
  // track is listed as track 2.
  Track* merged = add_track(-1);
  Track* lower = add_track(1);
  Note note{};
  note.Time = 0;
  note.Length = 480;
  note.Channel = 1;
  note.Pitch = 72;
  note.Step = 7;
  note.Head = HEAD_FILLED;
  note.Tails = 1;
  note.Flags = FLAG_SHARP | FLAG_DOT;
  note.Beam = 0x05;
  note.Stem = -70;
  note.XOffset = 18;
  note.DrawX = 152;
  note.DrawY = 90;
  add_note(upper, note);
  add_note(merged, note);
  // The same variable is used again, so the fields not set here repeat their values in the second
  // system's line.
  note.Time = 1920;
  note.Measure = 1;
  note.Beat = 2;
  note.Tick96 = 12;
  note.Slot = 3;
  note.Link = -1;
  add_note(upper, note);
  Note rest{};
  rest.Head = HEAD_WHOLE_REST;
  rest.Length = 1920;
  rest.Flags = FLAG_REST;
  rest.Step = 8;
  add_note(lower, rest);

  dump_notation_sink.start();
  // The arguments are the system's number, its first measure and its count of measures. System 1
  // covers measure 0 alone, so the note in measure 1 appears under system 2.
  dump_system(1, 0, 1);
  dump_system(2, 1, 1);
  dump_notation_sink.finish();
  // Flags and beam are written in hexadecimal, four and two digits wide. The value column follows
  // Length: 480 ticks give 1/4 although the note has a tail and FLAG_DOT set.
  std::vector<std::string> expected = {
      HEADER,
      "1\t0\t0\t0\t0\t0\t0\t0\t480\t1\t72\t7\t4\t1\t0024\t05\t-70\t0\t18\t152\t90\t1/4\t480\t0",
      "1\t2\t1\t0\t0\t0\t0\t0\t1920\t0\t0\t8\t7\t0\t8000\t00\t0\t0\t0\t0\t0\t1\t1920\t0",
      "2\t0\t0\t1\t2\t12\t3\t1920\t480\t1\t72\t7\t4\t1\t0024\t05\t-70\t-1\t18\t152\t90\t1/4\t480\t0",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(Dump, AGridChosenFromTheNotesIsNamedBeforeTheColumns) {
  make_measures({200});
  make_staves(1);
  Song* song = gSystem->Song;
  song->Minimum = 16;
  // Swing is held in thousandths, so 620 is written as 0.62; a swing of 0 gives the wording for
  // straight and triplet notes instead.
  song->Swing = 620;
  song->MinimumChosen = 1;
  dump_run();
  EXPECT_EQ(lines(), (std::vector<std::string>{"# note grid: shortest 16, swing 0.62", HEADER}));
  song->Minimum = 96;
  song->Swing = 0;
  dump_run();
  EXPECT_EQ(lines(), (std::vector<std::string>{"# note grid: shortest 96, straight and triplet", HEADER}));
  // Minimum is still 96 here, so it is this flag alone that decides whether the grid line is
  // written. Each run replaces the whole file, so no line of the previous dump remains.
  song->MinimumChosen = 0;
  dump_run();
  EXPECT_EQ(lines(), (std::vector<std::string>{HEADER}));
}

TEST_F(Dump, NoFileWithoutTheOption) {
  make_measures({200});
  make_staves(1);
  // Undoes the path given in the set-up; the three sink calls must still be accepted and do
  // nothing.
  run_options.dump.clear();
  dump_notation_sink.start();
  dump_system(1, 0, 1);
  dump_notation_sink.finish();
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

TEST_F(Dump, EverySystemOfARunIsDumpedAfterItIsDrawn) {
  make_measures({2000, 2000});
  make_staves(1);
  Track* track = add_track(0);
  Note note{};
  note.Head = HEAD_FILLED;
  note.Step = 6;
  note.Length = 1920;
  // The notes start with XOffset 18 and DrawX 0. The 24 and the drawn positions expected below can
  // therefore only come from a dump written after the system was drawn.
  note.XOffset = 18;
  add_note(track, note);
  note.Time = 1920;
  note.Measure = 1;
  add_note(track, note);
  PrintType = 0;
  // The stub takes the place of the printer's image output, so the systems are drawn without an
  // image being sent on.
  qcommon.printer_ImageOut = [](ImageHandle*) -> int16_t { return 0; };
  set_page_sink(&printer_page_sink);
  add_notation_sink(&dump_notation_sink);
  start_notation_sinks();
  EXPECT_EQ(score_main(0), 1);
  EXPECT_EQ(score_main(1), 1);
  finish_notation_sinks();
  std::vector<std::string> rows = lines();
  // One header and one note for each system. This must hold before rows[1] and rows[2] are read,
  // so a wrong count stops the test.
  ASSERT_EQ(rows.size(), 3u);
  // Both systems are stretched: 2837 - 2149 and 2865 - 2115 spare dots move
  // the head from 18 to 24. The first system has the name column (1 x 28)
  // and the 4/4 sign: the head is drawn at 28 + 10 + 64 + 40 + 20 + 24.
  EXPECT_EQ(rows[1].substr(0, 2), "1\t");
  EXPECT_NE(rows[1].find("\t24\t186\t80"), std::string::npos) << rows[1];
  // The second: 10 + 64 + 20 + 24.
  EXPECT_EQ(rows[2].substr(0, 2), "2\t");
  EXPECT_NE(rows[2].find("\t24\t118\t80"), std::string::npos) << rows[2];
}

TEST_F(Dump, DrawnTripletsAreListedAsTriplets) {
  // Three eighth triplets (each sounding 160 ticks, written 240), a dotted
  // eighth, a note of no printable length and a grace note, drawn as a run
  // draws them before the dump is written.
  make_measures({2000});
  make_staves(1);
  Track* track = add_track(0);
  struct Row {
    int32_t time;
    int32_t length;
    uint16_t flags;
  };
  // Length is the written value. For a triplet the dump lists two thirds of it as sounding, 240 *
  // 2 / 3 = 160, which is also the distance between the first three notes. The 50 ticks match no
  // value and give a dash, and length 0 is listed as grace.
  const Row rows[] = {{0, 240, FLAG_TRIPLET}, {160, 240, FLAG_TRIPLET}, {320, 240, FLAG_TRIPLET},
                      {480, 360, 0},          {840, 50, 0},           {900, 0, 0}};
  int16_t x = 18;
  for (const Row& row : rows) {
    Note note{};
    note.Time = row.time;
    // Whole beats of 480 ticks: 320 falls in beat 0, while 480, 840 and 900 fall in beat 1.
    note.Beat = uint8_t(row.time / 480);
    note.Length = row.length;
    note.Flags = row.flags;
    note.Head = 5;
    note.Tails = 1;
    note.Step = 6;
    note.Stem = 70;
    note.XOffset = x;
    x = int16_t(x + 30);
    add_note(track, note);
  }
  PrintType = 0;
  qcommon.printer_ImageOut = [](ImageHandle*) -> int16_t { return 0; };
  set_page_sink(&printer_page_sink);
  add_notation_sink(&dump_notation_sink);
  start_notation_sinks();
  EXPECT_EQ(score_main(0), 1);
  finish_notation_sinks();
  std::vector<std::string> dumped = lines();
  ASSERT_EQ(dumped.size(), 7u);
  // The last four columns of each line: flags, then value, sounding, triplet.
  auto tail = [](const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    return cells[14] + " " + cells[21] + " " + cells[22] + " " + cells[23];
  };
  EXPECT_EQ(tail(dumped[1]), "0800 1/8 160 1");
  EXPECT_EQ(tail(dumped[2]), "0800 1/8 160 1");
  EXPECT_EQ(tail(dumped[3]), "0800 1/8 160 1");
  EXPECT_EQ(tail(dumped[4]), "0000 1/8. 360 0");
  EXPECT_EQ(tail(dumped[5]), "0000 - 50 0");
  EXPECT_EQ(tail(dumped[6]), "0000 grace 0 0");
}

// A run that does not end normally leaves the dump of the last run that did.
TEST_F(Dump, AnUnfinishedDumpLeavesTheLastOneAsItWas) {
  make_measures({200});
  make_staves(1);
  write_file(path_, "the last dump\n");
  dump_notation_sink.start();
  dump_system(1, 0, 1);
  // Closing without finish abandons the new dump: the text written before must survive, and no
  // partial file may remain beside it.
  close_dump();
  // Claimed outputs can have lock files until they are released, so this comes before the folder
  // is listed.
  release_outputs();
  EXPECT_EQ(read_file(path_), "the last dump\n");
  EXPECT_EQ(list_files(dir_), std::vector<std::string>{"dump.tsv"});
}
