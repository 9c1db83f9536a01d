/*
 * Checks output modules from two sides: inside the test binary, where their entry points must be
 * present, and in a separately run program that cannot load them. There, a one-bar song is
 * converted once per output kind, and exit status, output file and error text are compared with a
 * table.
 */
#include "output/module.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"
#include "support/midi_writer.h"
#include "support/program_run.h"

namespace {

// One bar of quarter notes.
std::string one_bar_song() {
  MidiTrackWriter conductor;
  conductor.time_signature(0, 4, 2).end_of_track();
  MidiTrackWriter notes;
  // Each note ends 480 ticks after it starts and the next follows at delta 0, so four quarters
  // fill 4 x 480 = 1920 ticks, exactly one 4/4 bar.
  for (int key : {60, 62, 64, 65}) notes.note_on(0, 1, key, 90).note_off(480, 1, key);
  notes.end_of_track();
  return midi_file(1, 480, {conductor, notes});
}

}  // namespace

TEST(OutputModule, BothAreLinkedIntoTheTests) {
  EXPECT_NE(page_module().pdf, nullptr);
  EXPECT_NE(page_module().png, nullptr);
  EXPECT_NE(musicxml_module().notation, nullptr);
}

// BMP output needs neither module, so only its row expects status 0; PDF and PNG fail on the same
// one.
TEST(OutputModule, AProgramWithoutItStillMakesBmpFilesAndRefusesThePdf) {
  const std::string font = font_image_for_tests();
  const std::string program = program_with_font(&font);
  struct Row {
    const char* output;
    int status;
    const char* made;
    const char* message;
    const char* module;  // named in the loader's reason
  } rows[] = {
      {"--output=bmp", 0, "p01.bmp", "", ""},
      {"--output=pdf", 1, "song.pdf", "Cannot load the PDF and PNG outputs (", "korvane-pages.so"},
      {"--output=png", 1, "song-1.png", "Cannot load the PDF and PNG outputs (", "korvane-pages.so"},
      {"--output=musicxml", 1, "song.musicxml", "Cannot load the MusicXML output (", "korvane-musicxml.so"},
  };
  for (const Row& row : rows) {
    // A fresh directory per row keeps one run's files from satisfying another row's check.
    const std::string dir = make_temp_dir();
    write_file(dir + "/song.mid", one_bar_song());
    ProgramRun run;
    run.binary = program;
    run.arguments = {row.output, "song.mid"};
    run.directory = dir;
    run.temp = dir;
    ProgramResult result = run_program(run);
    EXPECT_EQ(result.status, row.status) << row.output << result.err;
    // An empty file counts as not made.
    const bool made = !read_file(dir + "/" + row.made).empty();
    EXPECT_EQ(made, row.status == 0) << row.output;
    if (row.status != 0) {
      EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(row.module), std::string::npos) << result.err;
    }
  }
}
