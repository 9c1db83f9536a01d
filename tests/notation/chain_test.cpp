// Whole pieces through the per-track and per-measure notation steps, in
// memory: timing adjustment, drum split, flags, clefs, bar splitting,
// printable values, rests, triplets, chords, spacing and beams.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "input/midifile.h"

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
#include "support/midi_writer.h"

namespace {

// A note as played: times and lengths in ticks at division 480.
struct Played {
  int32_t time;
  int32_t length;
  uint8_t channel;
  int8_t pitch;
};

// One beat of a melody: onsets and lengths in ticks from the beat.
struct Onset {
  int32_t offset;
  int32_t length;
};
using BeatPattern = std::vector<Onset>;

// Quarter-note beats, with triplets.
const std::vector<BeatPattern> kQuarterBeats = {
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

// Dotted-quarter beats of 6/8.
const std::vector<BeatPattern> kDottedQuarterBeats = {
    {{0, 720}},
    {{0, 240}, {240, 240}, {480, 240}},
    {{0, 480}, {480, 240}},
    {{0, 240}, {240, 480}},
    {{0, 360}, {360, 120}, {480, 240}},
    {{0, 120}, {120, 120}, {240, 120}, {360, 120}, {480, 120}, {600, 120}},
    {{240, 240}, {480, 240}},
    {{0, 100}, {480, 100}},
};

struct Meter {
  int8_t numerator;
  int8_t denominator;
  int32_t beat;
  int32_t beats_per_bar;
  const std::vector<BeatPattern>* patterns;
};
const Meter kFourFour{4, 4, 480, 4, &kQuarterBeats};
const Meter kSixEight{6, 8, 720, 2, &kDottedQuarterBeats};

// A melody of random beat patterns, chords and long tied notes, played a
// little early or late and a little short.
std::vector<Played> make_melody(const Meter& meter, int32_t bars, uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return int(random() % uint32_t(n)); };
  const int8_t scale[] = {55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79};
  std::vector<Played> out;
  auto add_chord = [&](int32_t time, int32_t length) {
    int32_t played_time = time + pick(21) - 10;
    if (played_time < 0) played_time = 0;
    int32_t played_length = length - pick(length / 5 + 1);
    int members = pick(4) == 0 ? 2 + pick(3) : 1;
    int first = pick(15 - 2 * members);
    for (int i = 0; i < members; ++i) out.push_back({played_time, played_length, 1, scale[first + 2 * i]});
  };
  for (int32_t beat = 0; beat < bars * meter.beats_per_bar;) {
    int32_t start = beat * meter.beat;
    if (pick(6) == 0) {
      int32_t beats = 2 + pick(5);
      add_chord(start, beats * meter.beat);
      beat += beats;
      continue;
    }
    const std::vector<BeatPattern>& patterns = *meter.patterns;
    for (const Onset& onset : patterns[size_t(pick(int(patterns.size())))]) add_chord(start + onset.offset, onset.length);
    ++beat;
  }
  return out;
}

// Bass drum on every beat, snare on every second, closed hi-hat in eighths:
// short trigger notes on the drum channel.
std::vector<Played> make_drums(const Meter& meter, int32_t bars) {
  std::vector<Played> out;
  for (int32_t beat = 0; beat < bars * meter.beats_per_bar; ++beat) {
    int32_t t = beat * meter.beat;
    out.push_back({t, 10, 10, 36});
    if (beat % 2 == 1) out.push_back({t, 10, 10, 38});
    for (int32_t hat = 0; hat < meter.beat; hat += 240) out.push_back({t + hat, 10, 10, 42});
  }
  return out;
}

class ChainTest : public SongTest, public testing::WithParamInterface<uint32_t> {
 protected:
  void set_meter(const Meter& meter) {
    int32_t beat = meter.beat;
    Rhythm rhythm{nullptr, 0, int16_t(beat * meter.beats_per_bar), int16_t(beat), 0, meter.numerator,
                  meter.denominator};
    MIDI_AddRhythm(&rhythm);
    Key c_major{nullptr, 0, 5, 0, 0, 0};
    MIDI_AddKey(&c_major);
  }

  Track* add_track(int8_t dan, const std::vector<Played>& notes) {
    Track* track = MIDI_AddTrack(1);
    track->DanNo = dan;
    for (const Played& p : notes) {
      Note note;
      init_note(&note);
      note.Time = p.time;
      note.Length = p.length;
      note.Channel = p.channel;
      note.Pitch = p.pitch;
      note.Velocity = 100;
      note.Stem = 70;
      insert_note(track, 0, &note);
    }
    return track;
  }

  // The third conversion step, per track.
  void step3() {
    int16_t starting_count = MIDI_GetTrackCount();
    for (int16_t i = 0; i < MIDI_GetTrackCount(); ++i) {
      Track* track = MIDI_SetCurrentTrackNo(i);
      if (track->DanNo == -1) continue;
      if (i < starting_count) divide_track(track);
      int32_t k = 0;
      SpellingWalk walk;
      for (Note* n = track->NoteList; n != nullptr; n = n->Next, ++k) {
        convert_drums_note_length(n);
        adjust_time_and_length(k, n);
        if (track->TabStrings == 0) set_flag(n, &walk);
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
    int32_t end = 0;
    for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next)
      for (Note* n = track->NoteList; n != nullptr; n = n->Next)
        if (n->Time + n->Length > end) end = n->Time + n->Length;
    MIDI_InitDan(staves);
    set_measure(end);
    step3();
    step4();
  }

  void run_piece(const Meter& meter, int32_t bars) {
    set_meter(meter);
    add_track(0, make_melody(meter, bars, GetParam()));
    Track* drums = add_track(1, make_drums(meter, bars));
    run(2);
    ASSERT_EQ(MIDI_GetTrackCount(), 3);  // the drum track was split in two voices
    EXPECT_EQ(drums->DanPosition, -1);
    EXPECT_EQ(MIDI_GetTrack(2)->DanPosition, 1);
  }
};

bool is_printable_32nds(int32_t n) {
  for (int32_t v : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48})
    if (v == n) return true;
  return false;
}

// Every sounding note and rest of every measure has a written value of the
// duration tables and lies inside its measure, and the notes and rests of the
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
      if ((n->Flags & FLAG_REST) != 0) {
        EXPECT_GE(n->Head, HEAD_WHOLE_REST);
        EXPECT_LE(n->Head, HEAD_THIRTY_SECOND_REST);
      } else {
        EXPECT_GE(n->Head, HEAD_WHOLE);
        EXPECT_LE(n->Head, HEAD_DRUM_CROSS);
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

void expect_printable_piece() {
  int index = 0;
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++index)
    if (track->DanNo != -1) expect_printable_measures(track, index);
}

TEST_P(ChainTest, FourFourPieceGetsPrintableValuesInEveryMeasure) {
  run_piece(kFourFour, 16);
  expect_printable_piece();
}

TEST_P(ChainTest, SixEightPieceGetsPrintableValuesInEveryMeasure) {
  run_piece(kSixEight, 16);
  expect_printable_piece();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChainTest, testing::Range(1u, 21u));

// The track chunk of the notes as played, on their own channels.
MidiTrackWriter track_chunk(const std::string& name, const std::vector<Played>& notes) {
  struct Event {
    int32_t time;
    bool on;
    const Played* note;
  };
  std::vector<Event> events;
  for (const Played& p : notes) {
    events.push_back({p.time, true, &p});
    events.push_back({p.time + p.length, false, &p});
  }
  // Note-offs before note-ons at one tick, so a key struck again sounds again.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.time != b.time ? a.time < b.time : !a.on && b.on; });
  MidiTrackWriter track;
  track.name(0, name);
  int32_t last = 0;
  for (const Event& e : events) {
    uint32_t delta = uint32_t(e.time - last);
    last = e.time;
    if (e.on)
      track.note_on(delta, e.note->channel, e.note->pitch, 100);
    else
      track.note_off(delta, e.note->channel, e.note->pitch);
  }
  track.end_of_track(0);
  return track;
}

// A bass line of half notes, each played a little short.
std::vector<Played> make_bass(int32_t bars) {
  std::vector<Played> out;
  const int8_t roots[] = {36, 41, 43, 36};
  for (int32_t bar = 0; bar < bars; ++bar)
    for (int32_t half = 0; half < 2; ++half)
      out.push_back({bar * 1920 + half * 960, 900, 2, int8_t(roots[bar % 4] + 7 * half)});
  return out;
}

class ChainFileTest : public ChainTest {};

// A piece of four tracks: tempo and signatures, piano, bass and drums.
std::string make_piece_file(const std::string& dir, int32_t bars, uint32_t seed) {
  MidiTrackWriter conductor;
  conductor.tempo(0, 500000).time_signature(0, 4, 2).key_signature(0, 0, 0).end_of_track(0);
  std::vector<MidiTrackWriter> tracks = {conductor, track_chunk("Piano", make_melody(kFourFour, bars, seed)),
                                         track_chunk("Bass", make_bass(bars)),
                                         track_chunk("Drums", make_drums(kFourFour, bars))};
  std::string path = dir + "/piece.mid";
  write_file(path, midi_file(1, 480, tracks));
  return path;
}

TEST_P(ChainFileTest, MidiFileGoesThroughTheNotationSteps) {
  std::string dir = make_temp_dir();
  std::string path = make_piece_file(dir, 12, GetParam());
  const size_t track_count = 4;
  std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s", path.c_str());

  for (int16_t i = 0; i < int16_t(track_count); ++i) read_midifile(i);
  for (int16_t i = 0; i < MIDI_GetTrackCount(); ++i) {
    if (MIDI_SetCurrentTrackNo(i)->DanNo == -1) continue;
    merge_slur();
  }
  // The conductor track holds no note and is not printed; the others take
  // staves 0 to 2.
  ASSERT_EQ(MIDI_GetTrack(0)->DanNo, -1);
  ASSERT_EQ(MIDI_GetTrack(3)->DanNo, 2);
  run(3);

  ASSERT_EQ(MIDI_GetTrackCount(), 5);  // the drum track was split in two voices
  EXPECT_EQ(MIDI_GetTrack(1)->Clef, 'G');
  EXPECT_EQ(MIDI_GetTrack(2)->Clef, 'F');
  expect_printable_piece();
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChainFileTest, testing::Range(1u, 6u));

TEST(ChainProgram, RunOnAPieceWithTripletsChordsDrumsAndTiesEndsNormally) {
  std::string dir = make_temp_dir();
  std::string path = make_piece_file(dir, 24, 7);
  std::string command = "cd '" + dir + "' && TEMP='" + dir + "' '" KORVANE_BINARY "' --output=bmp piece.mid </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(out.find("Normally End."), std::string::npos) << out;
  EXPECT_FALSE(read_file(dir + "/p01.bmp").empty());
  for (int page = 1; page < 100; ++page) {
    char name[16];
    std::snprintf(name, sizeof name, "/p%02d.bmp", page);
    if (std::remove((dir + name).c_str()) != 0) break;
  }
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

}  // namespace
