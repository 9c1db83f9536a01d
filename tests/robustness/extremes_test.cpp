// Sound but extreme music through the whole program: every key, every
// length, packed bars, drums and tablature at their limits, and every output
// choice. Each must give its score within the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_checks.h"

namespace {

// Every key 0..127 in turn, as eighths, on the given channel.
MidiTrackWriter every_key(int channel) {
  MidiTrackWriter track;
  for (int key = 0; key < 128; ++key) track.note_on(0, channel, key, 100).note_off(240, channel, key);
  track.end_of_track();
  return track;
}

// What a piece must give, worked out from its notes: the number of measures,
// the pitches of its notes (rests aside, in any order), the number of
// systems. An empty list or -1 is not checked.
struct Expected {
  int measures;
  std::vector<int> pitches;
  int files = -1;
};

struct ExtremeCase {
  const char* name;
  std::string midi;
  std::string options;
  Expected expected;
};

// Keys 0..127 moved by `shift` and kept within 0..127, `copies` times each.
std::vector<int> every_pitch(int shift, int copies = 1) {
  std::vector<int> pitches;
  for (int key = 0; key < 128; ++key)
    for (int c = 0; c < copies; ++c) pitches.push_back(std::clamp(key + shift, 0, 127));
  std::sort(pitches.begin(), pitches.end());
  return pitches;
}

// The quarters of the melody track, each `parts` times.
std::vector<int> melody_pitches(int parts) {
  std::vector<int> pitches;
  for (int key = 60; key < 68; ++key) pitches.insert(pitches.end(), size_t(parts), key);
  return pitches;
}

void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.name; }

std::vector<ExtremeCase> extreme_cases() {
  MidiTrackWriter lengths;
  for (uint32_t length = 1; length <= 2000; length += 37)
    lengths.note_on(0, 1, 60 + length % 7, 90).note_off(length, 1, 60 + length % 7);
  lengths.end_of_track();
  MidiTrackWriter packed;  // a note on every tick of two bars
  for (int i = 0; i < 3840; ++i) packed.note_on(0, 1, 40 + i % 50, 90).note_off(1, 1, 40 + i % 50);
  packed.end_of_track();
  MidiTrackWriter overlapping;  // every note still sounding when the next starts
  for (int i = 0; i < 64; ++i) overlapping.note_on(60, 1, 50 + i % 30, 90);
  for (int i = 0; i < 64; ++i) overlapping.note_off(i == 0 ? 1000 : 7, 1, 50 + i % 30);
  overlapping.end_of_track();
  MidiTrackWriter triplets;
  for (int i = 0; i < 96; ++i) triplets.note_on(0, 1, 60 + i % 12, 90).note_off(i % 3 == 0 ? 160 : 53, 1, 60 + i % 12);
  triplets.end_of_track();
  MidiTrackWriter meters;
  const int meter[][2] = {{1, 0}, {1, 1}, {2, 1}, {7, 3}, {13, 4}, {99, 3}, {3, 6}, {255, 2}, {6, 3}, {1, 5}};
  uint32_t delta = 0;
  for (const auto& m : meter) {
    meters.time_signature(delta, m[0], m[1]).key_signature(0, (m[0] % 15) - 7, m[1] % 2);
    meters.note_on(0, 1, 64, 90).note_off(480, 1, 64);
    delta = 480;
  }
  meters.end_of_track();
  MidiTrackWriter bent_chord;  // eight held keys bent through eight values on every tick
  for (int key = 60; key < 68; ++key) bent_chord.note_on(0, 1, key, 90);
  for (int i = 0; i < 360; ++i) bent_chord.bend(1, 1, 8192 + (i % 8 - 4) * 2000);
  for (int key = 60; key < 68; ++key) bent_chord.note_off(key == 60 ? 1 : 0, 1, key);
  bent_chord.end_of_track();
  // Every key: 128 eighths from tick 0 fill 16 bars of 4/4. A bar holds 8
  // columns of 18 + 4 x 6 = 42 dots, 24 more for each black key (3 or 4 a
  // bar, each written as a sharp before the key above it): bars of 453 or
  // 477 dots with their margins, the last 459. After the clef, the common
  // time sign and the empty name column (104 + 28 of 2865) bars 0 to 4 fill
  // the first system, bars 5 to 10 (from 64) the second, 11 to 15 the third.
  // "-15va" lowers a track by 24, a bass or guitar raises it by 12, "15va"
  // raises it by 24; keys stay within 0..127.
  return {
      {"EveryKey", piece_with(every_key(1)), "", {16, every_pitch(0), 3}},
      {"EveryKeyBassClefTwoOctavesDown", piece_with(every_key(1)), "Track 1 BASS -15va\n", {16, every_pitch(-12)}},
      {"EveryKeyTwoOctavesUp", piece_with(every_key(1)), "Track 1 GUITAR 15va\n", {16, every_pitch(36)}},
      // Drums keep their keys, split into an upper and a lower voice.
      {"EveryKeyOnTheDrumChannel", piece_with(every_key(10)), "", {16, every_pitch(0)}},
      {"EveryKeyOnADrumChannelSetByOptions", piece_with(every_key(3)), "Drums 3\n", {16, every_pitch(0)}},
      // Tablature shows every note twice: on the staff and below it.
      {"EveryKeyOnTablature", piece_with(every_key(11)), "Track 1 GUITAR TAB 6/11 CAPO 12\n", {16, every_pitch(12, 2)}},
      {"EveryKeyOnOneStringTablature", piece_with(every_key(1)), "Track 1 TAB 1/1\n", {16, every_pitch(0, 2)}},
      {"EveryKeyWithSlurs", piece_with(every_key(1)), "Track 1 SlurOn\n", {16, every_pitch(0)}},
      // 55 notes of 1, 38, ... 1999 ticks one after another: 55,000 ticks,
      // into the 29th bar.
      {"EveryLength", piece_with(lengths), "", {29, {}}},
      {"EveryLengthShortestSixteenth", piece_with(lengths), "最小音符 16\n", {29, {}}},
      // 3,840 one-tick notes end exactly with the second bar.
      {"ANoteOnEveryTick", piece_with(packed), "最小音符 96\n", {2, {}}},
      // The last note-off that ends a note comes at 3,840 + 1,000 + 29 x 7.
      {"OverlappingNotes", piece_with(overlapping), "", {3, {}}},
      // Everything ends at tick 361.
      {"ChordBentOnEveryTick", piece_with(bent_chord), "", {1, {}}},
      // 32 notes of 160 and 64 of 53 ticks: 8,512 ticks, into the fifth bar.
      {"Triplets", piece_with(triplets), "最小音符 24\n", {5, {}}},
      {"OddMetersAndKeys", piece_with(meters), "", {-1, {}}},
      // At 24 ticks a quarter the melody's notes of 480 ticks last five bars
      // each: 40 bars of whole notes, tied. Bars are 18 + 32 x 6 = 210 dots
      // (234 where a note with a sharp begins, bars 5, 15 and 30), 255 or
      // 279 with their margins, the last 261: from 104 + 196 (the name
      // "Melody") bars 0 to 8, then from 64 bars 9 to 18, 19 to 28, 29 to
      // 38, and bar 39 alone.
      {"DivisionOf24", midi_file(1, 24, {conductor_track(), melody_track()}), "", {40, melody_pitches(5), 5}},
      // At 8191 ticks a quarter the melody lies within the first bar.
      {"DivisionOf8191", midi_file(1, 8191, {conductor_track(), melody_track()}), "", {1, {}, 1}},
      {"WideBendRange", piece_with(every_key(1)), "Wheel 127\n", {16, every_pitch(0)}},
  };
}

class ExtremeMusic : public testing::TestWithParam<ExtremeCase> {};

TEST_P(ExtremeMusic, GivesItsScore) {
  const ExtremeCase& c = GetParam();
  Conversion run = checked_run(c.midi, c.options.empty() ? nullptr : &c.options, "", {"--dump=notes.tsv"});
  expect_score(run);
  const std::vector<DumpedNote> dump = read_dump(run, "notes.tsv");
  std::set<int> measures;
  std::vector<int> pitches;
  for (const DumpedNote& note : dump) {
    measures.insert(note.measure);
    if (!note.rest()) pitches.push_back(note.pitch);
  }
  std::sort(pitches.begin(), pitches.end());
  if (c.expected.measures >= 0) {
    EXPECT_EQ(int(measures.size()), c.expected.measures);
    ASSERT_FALSE(measures.empty());
    EXPECT_EQ(*measures.begin(), 0);
    EXPECT_EQ(*measures.rbegin(), c.expected.measures - 1);
  }
  if (!c.expected.pitches.empty()) {
    EXPECT_EQ(pitches, c.expected.pitches);
  }
  if (c.expected.files >= 0) {
    EXPECT_EQ(bmp_file_count(run), c.expected.files);
  }
}

INSTANTIATE_TEST_SUITE_P(Pieces, ExtremeMusic, testing::ValuesIn(extreme_cases()),
                         [](const testing::TestParamInfo<ExtremeCase>& info) { return info.param.name; });

// A bar of 1,920 notes is far wider than the page: each of the two bars
// stands alone in a system of its own. (The band work it costs is counted in
// the driver's tests, its time in tools/bench.sh.)
TEST(ExtremeMusic, BarWiderThanThePageGivesASystemPerBar) {
  MidiTrackWriter packed;
  for (int i = 0; i < 3840; ++i) packed.note_on(0, 1, 40 + i % 50, 90).note_off(1, 1, 40 + i % 50);
  packed.end_of_track();
  const std::string options = "最小音符 96\n";
  Conversion run = checked_run(piece_with(packed), &options);
  expect_score(run);
  EXPECT_EQ(list_files(run.directory), (std::vector<std::string>{"p01.bmp", "p02.bmp", "song.mid", "song.txt"}));
}

// The demo piece through every output and machine: a normal end, and the
// printer stream or the BMP files written.
TEST(EveryOutput, EndsNormallyWithItsOutput) {
  const std::string midi = read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.mid");
  const std::string options = read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.txt");
  ASSERT_FALSE(midi.empty());
  for (const char* output : {"bj10v", "bj10v-a2", "escp180", "bmp", "bmp-a2", "pcpr"}) {
    for (const char* machine : {"dosv", "pcat", "pc98"}) {
      SCOPED_TRACE(std::string(output) + " on " + machine);
      Conversion run =
          convert_file(midi, &options,
                       {std::string("--output=") + output, std::string("--machine=") + machine, "--printer=out.prn"});
      EXPECT_EQ(run.result.status, 0) << run.result.err;
      EXPECT_EQ(run.result.out.rfind("Normally End.\n", 0), 0u) << run.result.out << run.result.err;
      EXPECT_EQ(count_work_files(run.directory), 0);
      const bool bmp = std::string(output).rfind("bmp", 0) == 0;
      EXPECT_EQ(read_file(run.directory + (bmp ? "/p01.bmp" : "/out.prn")).empty(), false);
    }
  }
}

}  // namespace
