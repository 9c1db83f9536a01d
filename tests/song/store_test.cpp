/*
 * Checks the song's lists (time signatures, keys, measures, tracks and staves) through the MIDI_
 * functions that fill and query them. The tests work on the global gSystem, so what one call
 * stores is what the next one reads, and the order of the add calls is often the point of a test.
 * The indexed and by-time lookups are compared with a plain walk along the Next links, which
 * serves as the reference answer. The remaining tests use small hand-built lists and state the
 * expected ticks, bar numbers, counts and nulls outright.
 */
#include "song/store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "support/fixture.h"
#include "support/work_count.h"

namespace {

// The numerator must not be zero, since the beat length is the bar length divided by it. The
// division truncates: 7 ticks in 4 beats gives 1 tick a beat.
Rhythm rhythm(int32_t time, int16_t measure_ticks, int8_t numerator, int8_t denominator, uint16_t start = 0) {
  Rhythm r{};
  r.Time = time;
  r.MeasureTicks = measure_ticks;
  r.BeatTicks = int16_t(measure_ticks / numerator);
  r.Numerator = numerator;
  r.Denominator = denominator;
  r.StartMeasure = start;
  return r;
}

// The walk that the signature lookups stand for: the last record from the
// head on whose start is at or before `value`; null when the first is later.
template <typename T, typename Start>
T* walk_to(T* head, int32_t value, Start start) {
  // The loop stops at the first record that starts later, even if a following one would qualify.
  // With start bars 0, 50, 3 and a value of 5 it returns the first record, and the lookups must
  // agree with that.
  T* found = nullptr;
  for (T* r = head; r != nullptr && start(*r) <= value; r = r->Next) found = r;
  return found;
}

int32_t time_of(const Rhythm& r) { return r.Time; }
int32_t bar_of(const Rhythm& r) { return r.StartMeasure; }
int32_t key_time_of(const Key& k) { return k.Time; }

// Number of the values from `low` in steps of `step` below `high` whose
// lookups differ from the walk.
int32_t lookups_off_the_walk(int32_t low, int32_t high, int32_t step) {
  int32_t off = 0;
  for (int32_t v = low; v < high; v += step) {
    // Each comparison adds 1 when the pointers differ, so the same record is demanded, not merely
    // an equal one.
    off += MIDI_RhythmStartedBy(v) != walk_to(gSystem->Song->RhythmList, v, time_of);
    off += MIDI_KeyStartedBy(v) != walk_to(gSystem->Song->KeyList, v, key_time_of);
  }
  // The counter is wider than 16 bits so that it can pass UINT16_MAX and end the loop.
  for (int32_t bar = 0; bar <= UINT16_MAX; bar += 97)
    off += MIDI_RhythmStartedByBar(MeasureIndex(bar)) != walk_to(gSystem->Song->RhythmList, bar, bar_of);
  return off;
}

}  // namespace

using SongStore = SongTest;

// Signatures added in and out of order, at ticks already taken, with bar
// numbers out of order and wrapping at 16 bits, and a new list halfway: after
// every change the lookups find what the walk from the head finds.
TEST_F(SongStore, SignatureLookupsFollowEveryChange) {
  // The fixed seed repeats the same sequence of changes, so a failing round can be reproduced.
  std::mt19937 random(20261220);
  const int16_t measure_ticks[] = {960, 1440, 1920, 7, -480};
  int32_t last_time = 0;
  for (int round = 0; round < 400; ++round) {
    // last_time is not reset here, so the new list can start far from tick 0.
    if (round == 200) MIDI_FreeSongLists();
    int32_t time = 0;
    switch (random() % 4) {
      case 0:
        time = last_time += int32_t(random() % 3000);  // at or after the last one added
        break;
      case 1:
        // Gives -5000 to 54999; the cast comes before the subtraction to keep it signed.
        time = int32_t(random() % 60000) - 5000;
        break;
      case 2:
        time = int32_t(random() % 20) * 1920;  // often a tick already taken
        break;
      default:
        // Reuses the tick of the list's last record, or 0 while there is none.
        time = gSystem->Song->RhythmList == nullptr ? 0 : MIDI_GetRhythm(MIDI_GetRhythmCount() - 1)->Time;
    }
    // About one record in four starts at bar 65530, only five short of the 16-bit limit, so bars
    // counted on from it can wrap.
    Rhythm r = rhythm(time, measure_ticks[random() % 5], 4, 4, uint16_t(random() % 4 == 0 ? 65530 : random() % 200));
    MIDI_AddRhythm(&r);
    Key k{nullptr, time, int8_t(random() % 15), 0, 0, 0};
    MIDI_AddKey(&k);
    // The probes begin below the lowest tick drawn at random, so the null answer ahead of the
    // first record is covered too.
    ASSERT_EQ(lookups_off_the_walk(-6000, 70000, 331), 0) << "after change " << round;
  }
  EXPECT_EQ(MIDI_RhythmStartedBy(INT32_MIN), nullptr);
  MIDI_FreeSongLists();
  // Nothing remembered from the freed lists may be returned.
  EXPECT_EQ(MIDI_RhythmStartedBy(0), nullptr);
  EXPECT_EQ(MIDI_RhythmStartedByBar(0), nullptr);
  EXPECT_EQ(MIDI_KeyStartedBy(0), nullptr);
}

TEST_F(SongStore, KeyAtSameTimeReplacesInPlace) {
  Key c{nullptr, 0, 5, 0, 0, 0};
  Key g{nullptr, 960, 6, 0, 1, 0};
  Key d{nullptr, 0, 7, 0, 2, 0};
  // The later key goes in first, so the second call has to insert ahead of the head.
  MIDI_AddKey(&g);
  MIDI_AddKey(&c);
  EXPECT_EQ(MIDI_GetKeyCount(), 2);
  EXPECT_EQ(MIDI_GetKey(0)->KeyNo, 5);
  EXPECT_EQ(MIDI_GetKey(1)->KeyNo, 6);
  Key* first = MIDI_GetKey(0);
  MIDI_AddKey(&d);
  EXPECT_EQ(MIDI_GetKeyCount(), 2);
  // The record keeps its address and only its contents change, so pointers obtained earlier stay
  // valid.
  EXPECT_EQ(MIDI_GetKey(0), first);
  EXPECT_EQ(first->KeyNo, 7);
  // A negative index is taken as 0, while one past the end gives null.
  EXPECT_EQ(MIDI_GetKey(-1), first);
  EXPECT_EQ(MIDI_GetKey(2), nullptr);
}

TEST_F(SongStore, RhythmRealignsLaterSignatures) {
  Rhythm three_four = rhythm(0, 1440, 3, 4);
  Rhythm four_four = rhythm(1000, 1920, 4, 4);
  MIDI_AddRhythm(&three_four);
  MIDI_AddRhythm(&four_four);
  // 2/4 at tick 0 replaces 3/4 and moves 4/4 back to the bar line at 960.
  Rhythm two_four = rhythm(0, 960, 2, 4);
  // 1000 / 960 is 1 whole bar, hence tick 960 and bar 1.
  MIDI_AddRhythm(&two_four);
  EXPECT_EQ(MIDI_GetRhythmCount(), 2);
  EXPECT_EQ(MIDI_GetRhythm(1)->Time, 960);
  EXPECT_EQ(MIDI_GetRhythm(1)->StartMeasure, 1);
  // 4/4 at tick 0 instead moves it to tick 0, behind the first.
  Rhythm common = rhythm(0, 1920, 4, 4);
  MIDI_AddRhythm(&common);
  EXPECT_EQ(MIDI_GetRhythm(1)->Time, 0);
  EXPECT_EQ(MIDI_GetRhythm(1)->StartMeasure, 0);
  EXPECT_EQ(MIDI_GetRhythm(-1), MIDI_GetRhythm(0));
}

TEST_F(SongStore, RhythmRealignmentAcrossForty4_4Bars) {
  Rhythm first = rhythm(0, 1920, 4, 4);
  Rhythm later = rhythm(76800 + 100, 1440, 3, 4);
  MIDI_AddRhythm(&first);
  MIDI_AddRhythm(&later);
  // Adding the same signature again realigns the later one: 76900 / 1920 is 40 whole bars, and 40
  // * 1920 is 76800.
  MIDI_AddRhythm(&first);
  EXPECT_EQ(MIDI_GetRhythm(1)->Time, 76800);
  EXPECT_EQ(MIDI_GetRhythm(1)->StartMeasure, 40);
}

TEST_F(SongStore, RealignmentOfFarApartSignaturesDoesNotOverflow) {
  // The distance from -100,000,000 to 2,097,382,566 does not fit 32 bits.
  Rhythm early = rhythm(-100000000, 1920, 4, 4);
  Rhythm late = rhythm(2097382566, 1440, 3, 4);
  MIDI_AddRhythm(&late);
  MIDI_AddRhythm(&early);
  // The distance is 2,197,382,566 ticks, or 1,144,470 whole bars with 166 ticks over, so the
  // signature moves back to 2,097,382,400. The low 16 bits of the bar count are 30,358.
  int64_t bars = (int64_t(2097382566) + 100000000) / 1920;
  EXPECT_EQ(MIDI_GetRhythm(1)->Time, int32_t(-100000000 + bars * 1920));
  EXPECT_EQ(MIDI_GetRhythm(1)->StartMeasure, MeasureIndex(bars));
}

TEST_F(SongStore, StartMeasureKeepsSixteenBits) {
  Rhythm first = rhythm(0, 1920, 4, 4);
  Rhythm later = rhythm(300 * 1920, 1440, 3, 4);
  MIDI_AddRhythm(&first);
  MIDI_AddRhythm(&later);
  MIDI_AddRhythm(&first);
  // 300 would come back as 44 if the bar number were cut to 8 bits.
  EXPECT_EQ(MIDI_GetRhythm(1)->StartMeasure, 300);
}

TEST_F(SongStore, GetDivUsesSixteenBitDivision) {
  // In each of these cases the divisor times the result is 1920.
  EXPECT_EQ(MIDI_GetDiv(4), 480);
  EXPECT_EQ(MIDI_GetDiv(96), 20);
  EXPECT_EQ(MIDI_GetDiv(32), 60);
}

TEST_F(SongStore, MeasureCountOnlyGrows) {
  MIDI_SetMeasureCount(0);
  EXPECT_EQ(MIDI_GetMeasureCount(), 0);
  EXPECT_EQ(MIDI_GetMeasure(0), nullptr);
  MIDI_SetMeasureCount(3);
  EXPECT_EQ(MIDI_GetMeasureCount(), 3);
  ASSERT_NE(MIDI_GetMeasure(2), nullptr);
  EXPECT_EQ(MIDI_GetMeasure(3), nullptr);
  // A smaller count is ignored and the existing measures remain.
  MIDI_SetMeasureCount(1);
  EXPECT_EQ(MIDI_GetMeasureCount(), 3);
}

TEST_F(SongStore, MeasureCountStopsAtItsSixteenBits) {
  MIDI_SetMeasureCount(40000);
  // The request is capped at the largest signed 16-bit value, which makes 32766 the last valid
  // index.
  EXPECT_EQ(MIDI_GetMeasureCount(), 32767);
  EXPECT_NE(MIDI_GetMeasure(32766), nullptr);
  EXPECT_EQ(MIDI_GetMeasure(32767), nullptr);
}

TEST_F(SongStore, TracksAndStaves) {
  // Returns the last of the tracks it adds, or null when asked for none.
  Track* last = MIDI_AddTrack(3);
  EXPECT_EQ(MIDI_GetTrackCount(), 3);
  EXPECT_EQ(MIDI_GetTrack(2), last);
  EXPECT_EQ(MIDI_GetTrack(-5), MIDI_GetTrack(0));
  EXPECT_EQ(MIDI_GetTrack(3), nullptr);
  EXPECT_EQ(MIDI_AddTrack(0), nullptr);
  EXPECT_EQ(MIDI_SetCurrentTrackNo(1), MIDI_GetTrack(1));
  EXPECT_EQ(MIDI_GetCurrentTrackNo(), 1);

  MIDI_InitDan(2);
  EXPECT_EQ(MIDI_GetDanCount(), 2);
  EXPECT_EQ(MIDI_GetDan(2), nullptr);
  // Unlike tracks, staves answer a negative index with null.
  EXPECT_EQ(MIDI_GetDan(-1), nullptr);
  std::strcpy(MIDI_GetDan(1)->Name2, "Bass guitar");
  EXPECT_EQ(MIDI_MaxNameLength(), 11);
  // Setting up the staves again discards the earlier names, so the longest length falls from 11 to
  // 0.
  MIDI_InitDan(1);
  EXPECT_EQ(MIDI_GetDanCount(), 1);
  EXPECT_EQ(MIDI_MaxNameLength(), 0);
}

TEST_F(SongStore, DrawingStatusHidesAndRestoresTheImage) {
  // A made-up address that is only compared, never dereferenced, in this test.
  ImageHandle* image = reinterpret_cast<ImageHandle*>(0x1000);
  gSystem->PageImage = image;
  MIDI_DrawingStatus(0);
  EXPECT_EQ(gSystem->PageImage, nullptr);
  MIDI_DrawingStatus(1);
  EXPECT_EQ(gSystem->PageImage, image);
  // Takes the made-up pointer out of gSystem before the state is reset.
  gSystem->PageImage = nullptr;
  reset_store_state();
}

TEST_F(SongStore, ChordNamesByStaffAndMeasure) {
  MIDI_SetMeasureCount(2);
  static char text[] = "Am7";
  auto* entry = static_cast<ChordNameEntry*>(std::calloc(1, sizeof(ChordNameEntry)));
  entry->DanNo = 1;
  // Three characters and the terminator.
  entry->Text = static_cast<char*>(std::calloc(4, 1));
  std::strcpy(entry->Text, text);
  MIDI_GetMeasure(1)->ChordNames = entry;
  EXPECT_STREQ(MIDI_GetChordName(1, 1), "Am7");
  // Both arguments have to match the entry; changing either one gives null.
  EXPECT_EQ(MIDI_GetChordName(0, 1), nullptr);
  EXPECT_EQ(MIDI_GetChordName(1, 5), nullptr);
  EXPECT_EQ(MIDI_GetWords(1, 1), nullptr);
}

// Measures and tracks asked for while their lists grow, and after the lists
// are freed and made again, are those a walk from the head finds; asking for
// one again walks nothing.
TEST_F(SongStore, MeasuresAndTracksFollowTheirLists) {
  auto measures_off_the_walk = [] {
    int32_t off = 0;
    Measure* walked = gSystem->Song->MeasureList;
    // Runs one index past the end, where the lookup and the walk must both be null.
    for (int32_t m = 0; m <= MIDI_GetMeasureCount(); ++m, walked = walked == nullptr ? nullptr : walked->Next)
      off += MIDI_GetMeasure(m) != walked;
    return off;
  };
  auto tracks_off_the_walk = [] {
    int32_t off = 0;
    Track* walked = gSystem->TrackList;
    for (int32_t t = 0; t <= MIDI_GetTrackCount(); ++t, walked = walked == nullptr ? nullptr : walked->Next)
      off += MIDI_GetTrack(t) != walked;
    return off;
  };
  // Covers an empty list, growth by a single measure and growth by many.
  const int32_t counts[] = {0, 1, 5, 6, 40};
  for (int round = 0; round < 2; ++round) {
    for (int32_t count : counts) {
      MIDI_SetMeasureCount(count);
      MIDI_AddTrack(int16_t(count / 4 + 1));
      ASSERT_EQ(measures_off_the_walk(), 0) << count;
      ASSERT_EQ(tracks_off_the_walk(), 0) << count;
    }
    // The checks above ended with a request past the end, and that must not cost the lookup its
    // place.
    EXPECT_EQ(steps_of([] { MIDI_GetMeasure(39); }), 0u);
    EXPECT_EQ(steps_of([] { MIDI_GetTrack(MIDI_GetTrackCount() - 1); }), 0u);
    MIDI_FreeSongLists();
    MIDI_FreeAllTracks();
    // Brings the count back in line with the emptied list before the second round adds tracks.
    gSystem->Song->TrackCount = 0;
  }
}
