// A whole piece through the per-track and per-measure notation steps, in
// memory: timing adjustment, drum split, flags, clefs, bar splitting,
// printable values, rests, triplets, chords, spacing and beams.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "notation/adjust.h"
#include "notation/beams.h"
#include "notation/chord.h"
#include "notation/divide.h"
#include "notation/drums.h"
#include "notation/flags.h"
#include "notation/values.h"
#include "score/spacing.h"
#include "song/bars.h"
#include "song/notes.h"
#include "support/fixture.h"

namespace {

constexpr int32_t kBeat = 480;
constexpr int32_t kBar = 4 * kBeat;

// One beat of a melody: onsets and lengths in ticks from the beat.
struct Onset {
  int32_t offset;
  int32_t length;
};
const std::vector<std::vector<Onset>> kBeatPatterns = {
    {{0, 480}},
    {{0, 240}, {240, 240}},
    {{0, 120}, {120, 120}, {240, 120}, {360, 120}},
    {{0, 360}, {360, 120}},
    {{0, 240}, {240, 120}, {360, 120}},
    {{0, 160}, {160, 160}, {320, 160}},
    {{0, 320}, {320, 160}},
    {{240, 240}},
    {{0, 80}, {80, 80}, {160, 80}, {240, 80}, {320, 80}, {400, 80}},
    {{0, 100}, {240, 100}},
    {{160, 160}, {320, 160}},
};

class ChainTest : public SongTest, public testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    Rhythm four_four{nullptr, 0, kBar, kBeat, 0, 4, 4};
    MIDI_AddRhythm(&four_four);
    Key c_major{nullptr, 0, 5, 0, 0, 0};
    MIDI_AddKey(&c_major);
  }

  Track* add_track(int8_t dan) {
    Track* track = MIDI_AddTrack(1);
    track->DanNo = dan;
    return track;
  }

  void add(Track* track, int32_t time, int32_t length, uint8_t channel, int8_t pitch) {
    Note note;
    init_note(&note);
    note.Time = time < 0 ? 0 : time;
    note.Length = length;
    note.Channel = channel;
    note.Pitch = pitch;
    note.Velocity = 100;
    note.Stem = 70;
    insert_note(track, 0, &note);
    if (time + length > end_) end_ = time + length;
  }

  // A melody of random beat patterns, chords and long tied notes, played a
  // little early or late and a little short.
  void make_melody(Track* track, int32_t bars, uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return int(random() % uint32_t(n)); };
    const int8_t scale[] = {55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79};
    for (int32_t beat = 0; beat < bars * 4;) {
      int32_t start = beat * kBeat;
      if (pick(6) == 0) {
        int32_t beats = 2 + pick(5);
        add_chord(track, start, beats * kBeat, pick, scale);
        beat += beats;
        continue;
      }
      for (const Onset& onset : kBeatPatterns[size_t(pick(int(kBeatPatterns.size())))])
        add_chord(track, start + onset.offset, onset.length, pick, scale);
      ++beat;
    }
  }

  template <typename Pick>
  void add_chord(Track* track, int32_t time, int32_t length, Pick& pick, const int8_t (&scale)[15]) {
    int32_t played_time = time + pick(21) - 10;
    int32_t played_length = length - pick(length / 5 + 1);
    int members = 1 + (pick(4) == 0 ? 1 + pick(3) : 0);
    int first = pick(15 - 2 * members);
    for (int i = 0; i < members; ++i) add(track, played_time, played_length, 1, scale[first + 2 * i]);
  }

  // Bass drum on every beat, snare on 2 and 4, closed hi-hat in eighths:
  // short trigger notes.
  void make_drums(Track* track, int32_t bars) {
    for (int32_t beat = 0; beat < bars * 4; ++beat) {
      int32_t t = beat * kBeat;
      add(track, t, 10, 10, 36);
      if (beat % 2 == 1) add(track, t, 10, 10, 38);
      add(track, t, 10, 10, 42);
      add(track, t + 240, 10, 10, 42);
    }
  }

  // The third conversion step, per track.
  void step3() {
    int16_t starting_count = MIDI_GetTrackCount();
    for (int16_t i = 0; i < MIDI_GetTrackCount(); ++i) {
      Track* track = MIDI_SetCurrentTrackNo(i);
      if (track->DanNo == -1) continue;
      if (i < starting_count) divide_track(track);
      int32_t k = 0;
      for (Note* n = track->NoteList; n != nullptr; n = n->Next, ++k) {
        convert_drums_note_length(n);
        adjust_time_and_length(k, n);
        if (track->TabStrings == 0) set_flag(n);
      }
      check_G_or_F(track);
      divide_measure(track);
    }
  }

  // The fourth step for one staff system holding the whole piece.
  void step4() {
    int16_t measures = MIDI_GetMeasureCount();
    for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next)
      if (track->DanNo != -1)
        for (int32_t m = 0; m <= measures; ++m) divide_note(m, track);
    for (int32_t m = 0; m < measures; ++m) {
      convert_flag_to_dot(m);
      merge_chord(m);
      set_xoff(m);
      for (int16_t i = 0; i < MIDI_GetTrackCount(); ++i)
        if (MIDI_GetTrack(i)->DanNo != -1) MIDI_SetCurrentTrackNo(i);
      merge_tail(m);
    }
  }

  void run(int16_t staves) {
    MIDI_InitDan(staves);
    set_measure(end_);
    step3();
    step4();
  }

  int32_t end_ = 0;
};

bool is_printable_32nds(int32_t n) {
  for (int32_t v : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48})
    if (v == n) return true;
  return false;
}

// Every sounding note and rest of every measure has a written value of the
// duration tables, lies inside its measure, and the notes and rests of each
// track fill each measure without gap or overlap.
void expect_printable_measures(Track* track, int index) {
  int16_t measures = MIDI_GetMeasureCount();
  int32_t d32 = MIDI_GetDiv(32);
  Note* n = track->NoteList;
  for (MeasureIndex m = 0; m < measures; ++m) {
    int32_t cursor = measure_start(m);
    int32_t bar_end = measure_start(MeasureIndex(m + 1));
    int32_t chord_time = -1;
    int32_t chord_end = -1;
    for (; n != nullptr && n->Measure <= m; n = n->Next) {
      if (n->Length <= 0 || n->Measure < m) continue;
      SCOPED_TRACE(testing::Message() << "track " << index << " measure " << m << " time " << n->Time);
      EXPECT_EQ(n->Length % d32, 0);
      EXPECT_TRUE(is_printable_32nds(n->Length / d32)) << "length " << n->Length;
      bool rest = (n->Flags & FLAG_REST) != 0;
      if (rest) {
        EXPECT_GE(n->Head, 7);
        EXPECT_LE(n->Head, 12);
      } else {
        EXPECT_GE(n->Head, 2);
        EXPECT_LE(n->Head, 16);
      }
      int32_t end = n->Time + MIDI_GetNoteLength(n, 0);
      if (n->Time == chord_time) {
        EXPECT_EQ(end, chord_end);
        continue;
      }
      EXPECT_EQ(n->Time, cursor);
      EXPECT_LE(end, bar_end);
      chord_time = n->Time;
      chord_end = end;
      cursor = end;
    }
    EXPECT_EQ(cursor, bar_end) << "track " << index << " measure " << m;
  }
}

TEST_P(ChainTest, WholePieceGetsPrintableValuesInEveryMeasure) {
  Track* melody = add_track(0);
  Track* drums = add_track(1);
  make_melody(melody, 16, GetParam());
  make_drums(drums, 16);
  run(2);

  ASSERT_EQ(MIDI_GetTrackCount(), 3);  // the drum track was split in two voices
  EXPECT_EQ(drums->DanPosition, -1);
  EXPECT_EQ(MIDI_GetTrack(2)->DanPosition, 1);
  int index = 0;
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++index)
    expect_printable_measures(track, index);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChainTest, testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
