#include "song/bars.h"

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/run_checks.h"
#include "support/work_count.h"

namespace {

void add_rhythm(int32_t time, int8_t numerator, int8_t denominator, int16_t beat_ticks, MeasureIndex start = 0) {
  Rhythm r{};
  r.Time = time;
  r.StartMeasure = start;
  r.Numerator = numerator;
  r.Denominator = denominator;
  r.MeasureTicks = int16_t(numerator * (480 * 4 / denominator));
  r.BeatTicks = beat_ticks;
  MIDI_AddRhythm(&r);
}

void add_key(int32_t time, int8_t key_no) {
  Key k{};
  k.Time = time;
  k.KeyNo = key_no;
  MIDI_AddKey(&k);
}

struct Position {
  MeasureIndex measure;
  uint8_t beat;
  uint8_t tick96;
};

Position position_of(int32_t time) {
  Position p{};
  time2measure(time, &p.measure, &p.beat, &p.tick96);
  return p;
}

using BarArithmetic = SongTest;

TEST_F(BarArithmetic, TicksToBarsInCommonTime) {
  add_rhythm(0, 4, 4, 480);
  struct Row {
    int32_t time;
    Position expected;
  };
  const Row rows[] = {
      {0, {0, 0, 0}},
      {2000, {1, 0, 4}},
      {2010, {1, 0, 4}},  // not a whole 96th: truncated
      {2019, {1, 0, 4}},
      {2020, {1, 0, 5}},
      {1919, {0, 3, 23}},
      {3 * 1920 + 2 * 480 + 60, {3, 2, 3}},
  };
  for (const Row& row : rows) {
    Position p = position_of(row.time);
    EXPECT_EQ(p.measure, row.expected.measure) << row.time;
    EXPECT_EQ(p.beat, row.expected.beat) << row.time;
    EXPECT_EQ(p.tick96, row.expected.tick96) << row.time;
  }
  int32_t time = 0;
  measure2time(&time, 1, 0, 4);
  EXPECT_EQ(time, 2000);
  measure2time(&time, 3, 2, 3);
  EXPECT_EQ(time, 3 * 1920 + 2 * 480 + 60);
}

TEST_F(BarArithmetic, SignatureChangeStartsItsOwnBarCount) {
  add_rhythm(0, 3, 4, 480);
  Rhythm later{nullptr, 2880, 1920, 480, 2, 4, 4};
  MIDI_AddRhythm(&later);
  Position p = position_of(3000);
  EXPECT_EQ(p.measure, 2);
  EXPECT_EQ(p.beat, 0);
  EXPECT_EQ(p.tick96, 6);
  p = position_of(2879);
  EXPECT_EQ(p.measure, 1);
  EXPECT_EQ(p.beat, 2);
  EXPECT_EQ(measure_start(3), 4800);
  EXPECT_EQ(measure_start(1), 1440);
  EXPECT_EQ(measure_start(2), 2880);
}

TEST_F(BarArithmetic, CompoundMeterCountsDottedQuarters) {
  add_rhythm(0, 6, 8, 720);
  Position p = position_of(1440 + 720 + 40);
  EXPECT_EQ(p.measure, 1);
  EXPECT_EQ(p.beat, 1);
  EXPECT_EQ(p.tick96, 2);
  int32_t time = 0;
  measure2time(&time, 1, 1, 2);
  EXPECT_EQ(time, 1440 + 720 + 40);
}

TEST_F(BarArithmetic, MeasureIndicesGoPast255) {
  add_rhythm(0, 4, 4, 480);
  EXPECT_EQ(position_of(300 * 1920 + 480).measure, 300);
  EXPECT_EQ(measure_start(300), 300 * 1920);
}

TEST_F(BarArithmetic, SetMeasureCountsAPartialLastBar) {
  struct Row {
    int32_t end;
    int16_t measures;
  };
  const Row rows[] = {{7680, 4}, {7700, 5}, {7690, 4}, {7679, 4}, {0, 0}};
  for (const Row& row : rows) {
    MIDI_FreeSongLists();
    add_rhythm(0, 4, 4, 480);
    set_measure(row.end);
    EXPECT_EQ(MIDI_GetMeasureCount(), row.measures) << row.end;
  }
}

TEST_F(BarArithmetic, SetMeasureFillsTimesSignaturesAndWidths) {
  add_rhythm(0, 4, 4, 480);
  add_rhythm(2 * 1920, 6, 8, 720, 2);
  add_rhythm(2 * 1920 + 1440, 3, 2, 960, 3);
  add_key(0, 5);
  add_key(1920 + 10, 6);  // inside bar 1: in force from bar 2 on
  set_measure(2 * 1920 + 1440 + 2880);
  ASSERT_EQ(MIDI_GetMeasureCount(), 4);
  struct Row {
    int32_t time;
    int8_t numerator;
    int8_t key_no;
    int32_t width;
  };
  const Row rows[] = {
      {0, 4, 5, 252},
      {1920, 4, 5, 252},
      {3840, 6, 6, 204},
      {5280, 3, 6, 40 + 3 * 96 + 20},
  };
  for (int i = 0; i < 4; ++i) {
    Measure* m = MIDI_GetMeasure(i);
    EXPECT_EQ(m->Time, rows[i].time) << i;
    ASSERT_NE(m->Rhythm, nullptr);
    EXPECT_EQ(m->Rhythm->Numerator, rows[i].numerator) << i;
    ASSERT_NE(m->Key, nullptr);
    EXPECT_EQ(m->Key->KeyNo, rows[i].key_no) << i;
    EXPECT_EQ(m->Lead, 40);
    EXPECT_EQ(m->Width, rows[i].width) << i;
  }
}

TEST_F(BarArithmetic, SetMeasureKeepsMeasuresMadeBefore) {
  add_rhythm(0, 4, 4, 480);
  MIDI_SetMeasureCount(6);
  set_measure(1920);
  EXPECT_EQ(MIDI_GetMeasureCount(), 6);
  EXPECT_EQ(MIDI_GetMeasure(5)->Time, 5 * 1920);
  EXPECT_EQ(MIDI_GetMeasure(5)->Width, 252);
}

// Each change of the signature list shows in the next conversions: an added
// last signature, one replaced at its tick, one inserted before others (which
// moves them to its bar lines), the first replaced, and a new list.
TEST_F(BarArithmetic, ConversionsFollowEveryChangeOfTheSignatures) {
  struct Step {
    const char* change;
    void (*apply)();
    Position at_5400;
    int32_t start_of_bar_3;
  };
  const Step steps[] = {
      {"4/4 from tick 0", [] { add_rhythm(0, 4, 4, 480); }, {2, 3, 6}, 5760},
      {"3/4 added from bar 2 at 3840", [] { add_rhythm(3840, 3, 4, 480, 2); }, {3, 0, 6}, 5280},
      {"2/4 in its place", [] { add_rhythm(3840, 2, 4, 480, 2); }, {3, 1, 6}, 4800},
      // 2/4 moves back to 1920 + 1440 = 3360.
      {"3/4 inserted at 1920", [] { add_rhythm(1920, 3, 4, 480, 1); }, {4, 0, 6}, 4320},
      // 3/4 moves to 1440, bar 1, and 2/4 to 2880, bar 2.
      {"3/4 in place of the first", [] { add_rhythm(0, 3, 4, 480); }, {4, 1, 6}, 3840},
      {"a new list of 4/4",
       [] {
         MIDI_FreeSongLists();
         add_rhythm(0, 4, 4, 480);
       },
       {2, 3, 6},
       5760},
  };
  for (const Step& step : steps) {
    step.apply();
    Position p = position_of(5400);
    EXPECT_EQ(p.measure, step.at_5400.measure) << step.change;
    EXPECT_EQ(p.beat, step.at_5400.beat) << step.change;
    EXPECT_EQ(p.tick96, step.at_5400.tick96) << step.change;
    EXPECT_EQ(measure_start(3), step.start_of_bar_3) << step.change;
  }
}

// Bar m of alternating one-bar signatures of 3/4 and 4/4 starts at
// m / 2 x 3360, plus 1440 for odd m.
int32_t alternating_bar_start(int32_t m) { return m / 2 * 3360 + (m % 2) * 1440; }

// A signature at every bar: a signature joins the end of the list without a
// walk, and each conversion searches the list's index (16 halvings of 60,000)
// instead of walking it. Walking the list from its head for each of them would
// pass 60,000 x 60,000 / 2 records.
TEST_F(BarArithmetic, SixtyThousandSignaturesConvertQuickly) {
  constexpr int32_t BARS = 60000;
  int32_t wrong = 0;
  const uint64_t steps = steps_of([&] {
    for (int32_t m = 0; m < BARS; ++m)
      add_rhythm(alternating_bar_start(m), int8_t(3 + m % 2), 4, 480, MeasureIndex(m));
    for (int32_t m = 0; m < BARS; ++m) {
      Position p = position_of(alternating_bar_start(m) + 480 + 40);
      if (measure_start(MeasureIndex(m)) != alternating_bar_start(m) || p.measure != m || p.beat != 1 || p.tick96 != 2)
        ++wrong;
    }
  });
  EXPECT_EQ(wrong, 0);
  // Per bar: one step to append, and two searches of at most 17 steps each.
  EXPECT_LE(steps, uint64_t(BARS) * (1 + 2 * 17)) << steps;
}

// A file with a time signature at every bar: the eight quarters of the
// melody fill two bars, which make one system. (The reader's work for the
// signatures is counted in its tests, the run's time in tools/bench.sh.)
TEST(SignatureAtEveryBar, SixtyThousandGiveTheScoreOfTheMusic) {
  MidiTrackWriter conductor;
  conductor.tempo(0, 500000).key_signature(0, 0, 0);
  for (int m = 0; m < 60000; ++m) conductor.time_signature(m == 0 ? 0 : 1920, 4, 2);
  conductor.end_of_track();
  Conversion run = checked_run(midi_file(1, 480, {conductor, melody_track()}));
  expect_score(run);
  EXPECT_EQ(list_files(run.directory), (std::vector<std::string>{"p01.bmp", "song.mid"}));
}

TEST(BlockCopy, MovesATableUpByWholeEntriesLastFirst) {
  uint16_t table[6] = {1, 2, 3, 4, 5, 0};
  MIDI_rmemcpy(table + 1, table, sizeof table[0], 5);
  const uint16_t expected[6] = {1, 1, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(table[i], expected[i]) << i;
  MIDI_rmemcpy(table + 1, table, sizeof table[0], 0);
  EXPECT_EQ(table[5], 5);
}

}  // namespace
