/*
 * Checks how a note grid is derived from the onsets in a track and how swung timing is
 * straightened. Tests fill one track with notes, then collect the onsets, choose a grid and
 * compare its text description, or call the unswing step directly. Results also live in the global
 * song settings, so tests that run several inputs clear the notes, the grid and those settings in
 * between. Times are in ticks, 480 to a quarter.
 */
#include "notation/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

class Grid : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    add_common_time_in_c();
    reset_note_grid();
    track = MIDI_AddTrack(1);
  }
  void TearDown() override {
    reset_note_grid();
    SongTest::TearDown();
  }

  void play(const std::vector<int32_t>& onsets, int32_t length = 100, uint8_t channel = 1) {
    for (int32_t time : onsets) {
      Note n{};
      n.Time = time;
      n.Length = length;
      n.Pitch = 60;
      n.Channel = channel;
      insert_note(track, track->NoteCount, &n);
    }
  }
  // Onsets: `pattern` (ticks within a quarter) repeated in `quarters` quarters.
  static std::vector<int32_t> repeated(const std::vector<int32_t>& pattern, int quarters) {
    std::vector<int32_t> onsets;
    for (int q = 0; q < quarters; ++q)
      for (int32_t at : pattern) onsets.push_back(q * 480 + at);
    return onsets;
  }
  // Collecting has to come before choosing, since the choice works on the gathered onsets. The
  // result is empty when no grid was chosen.
  std::string chosen() {
    collect_note_grid(track);
    choose_note_grid();
    char text[80];
    describe_note_grid(text, sizeof text);
    return text;
  }

  Track* track = nullptr;
};

TEST_F(Grid, TheShortestValueFromTheOnsets) {
  struct Case {
    const char* what;
    std::vector<int32_t> onsets;
    const char* grid;
  };
  // The expected value is a step that all the onsets fit: 32nds lie 60 ticks apart and eighth
  // triplets 160, and both are multiples of 20, a 96th of a 1920-tick whole note. In the last case
  // the off-beats average 0.583 of the quarter, which must not be taken for swing.
  const Case cases[] = {
      {"straight eighths, a little early and late", repeated({0, 230}, 8), "shortest 16, straight"},
      {"swung eighths at 0.6 of the quarter", repeated({0, 288}, 10), "shortest 16, swing 0.60"},
      {"eighth triplets", repeated({0, 160, 320}, 4), "shortest 48, straight and triplet"},
      {"a run of 32nds", {0, 60, 120, 180, 240, 480, 960}, "shortest 32, straight"},
      {"32nd runs and triplets", {0, 60, 120, 180, 240, 480, 640, 800, 960, 1120, 1280, 1440},
       "shortest 96, straight and triplet"},
      {"one sixteenth triplet among sixteenths", {0, 120, 240, 360, 480, 560, 640, 720, 960}, "shortest 48, straight and triplet"},
      {"dotted sixteenths and their 32nds", repeated({0, 180, 240, 420}, 2), "shortest 32, straight"},
      {"two 32nds in a row are no run", {0, 60, 120, 480, 600, 960}, "shortest 16, straight"},
      {"eighths at 0.5 and triplets at 0.667 alike are no swing",
       {0, 240, 480, 800, 960, 1200, 1440, 1760, 1920, 2160, 2400, 2720, 2880, 3120, 3360, 3680}, "shortest 16, straight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c.onsets);
    EXPECT_EQ(chosen(), c.grid);
    MIDI_FreeAllNotes(track);
    // play() passes this count as the insert position, so it must return to zero with the list.
    track->NoteCount = 0;
    reset_note_grid();
    gSystem->Song->MinimumChosen = 0;
    gSystem->Song->Swing = 0;
  }
}

TEST_F(Grid, TheOptionFilesValueStandsAndDrumsDoNotCount) {
  play(repeated({0, 288}, 10));
  gSystem->Song->Minimum = 24;
  gSystem->Song->MinimumGiven = 1;
  EXPECT_EQ(chosen(), "");
  EXPECT_EQ(gSystem->Song->Minimum, 24);
  EXPECT_EQ(gSystem->Song->Swing, 0);
  MIDI_FreeAllNotes(track);
  track->NoteCount = 0;
  reset_note_grid();
  gSystem->Song->MinimumGiven = 0;
  play(repeated({0, 288}, 10), 100, 10);  // swung hi-hats alone
  EXPECT_EQ(chosen(), "");
  EXPECT_EQ(gSystem->Song->MinimumChosen, 0);
}

TEST_F(Grid, UnswingingMovesTheOffBeatEighthToTheMiddle) {
  // Swing is in thousandths of a quarter: 288 / 480 = 0.6.
  gSystem->Song->Swing = 600;
  play({0, 288, 480 + 288}, 192);
  Note* first = track->NoteList;
  // Lengthened from 192 so that it ends exactly where the off-beat note starts.
  first->Length = 288;
  unswing_track(track);
  // 288 of a quarter goes to 240; the first eighth (0..288) becomes 0..240,
  // the off-beat one (288..480) 240..480; a tick at 0.8 of the quarter
  // (384) would go to 0.75 (360).
  std::vector<std::vector<int32_t>> notes;
  for (const Note* n = track->NoteList; n != nullptr; n = n->Next) notes.push_back({n->Time, n->Length});
  EXPECT_EQ(notes, (std::vector<std::vector<int32_t>>{{0, 240}, {240, 240}, {720, 240}}));
  // With no swing set, a second pass must leave the straightened notes where they are.
  gSystem->Song->Swing = 0;
  unswing_track(track);
  EXPECT_EQ(track->NoteList->Next->Time, 240);
}

}  // namespace
