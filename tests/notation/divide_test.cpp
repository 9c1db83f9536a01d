#include "notation/divide.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "notation/flags.h"
#include "song/bars.h"
#include "song/notes.h"
#include "support/fixture.h"

namespace {

struct Part {
  int32_t time;
  int32_t length;
  int16_t link;
};

// 4/4 at division 480: a quarter is 480 ticks, a measure 1920.
class DivideTest : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    add_common_time_in_c();
    track = MIDI_AddTrack(1);
  }

  void make_measures(int32_t end) { set_measure(end); }

  Note* add(int32_t time, int32_t length, uint8_t channel = 1, uint16_t flags = 0) {
    Note note;
    init_note(&note);
    note.Time = time;
    note.Length = length;
    note.Channel = channel;
    note.Pitch = 60;
    note.Flags = flags;
    note.Stem = 70;
    time2measure(time, &note.Measure, &note.Beat, &note.Tick96);
    return MIDI_GetNote(track, insert_note(track, 0, &note));
  }

  std::vector<Part> parts() const {
    std::vector<Part> out;
    for (Note* n = track->NoteList; n != nullptr; n = n->Next) out.push_back({n->Time, n->Length, n->Link});
    return out;
  }

  Track* track = nullptr;
};

void expect_parts(const std::vector<Part>& got, const std::vector<Part>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].time, want[i].time) << "part " << i;
    EXPECT_EQ(got[i].length, want[i].length) << "part " << i;
    EXPECT_EQ(got[i].link, want[i].link) << "part " << i;
  }
}

TEST_F(DivideTest, WholeNoteOnThirdBeatBecomesTwoTiedHalves) {
  make_measures(3840);
  add(960, 1920);
  divide_measure(track);
  expect_parts(parts(), {{960, 960, 0}, {1920, 960, -1}});
  EXPECT_EQ(MIDI_GetNote(track, 1)->Measure, 1);
  EXPECT_EQ(MIDI_GetNote(track, 1)->Beat, 0);
}

TEST_F(DivideTest, NoteEndingAtAnOffBeatTimeSignatureKeepsOnePart) {
  // A 3/4 that arrives half a bar late (as abc2midi writes one after a
  // trailing rest) starts measure 1 at 2880, while the bar arithmetic of the
  // 4/4 before it still counts ticks from 1920 as measure 1.
  Rhythm three_four{nullptr, 2880, 1440, 480, 1, 3, 4};
  MIDI_AddRhythm(&three_four);
  make_measures(4320);
  add(960, 2400);
  add(960, 1920);
  divide_measure(track);
  // The note ending on the bar line stays whole; the one crossing it (first in
  // the list) is split there, its second part after both.
  expect_parts(parts(), {{960, 1920, 0}, {960, 1920, 0}, {2880, 480, -2}});
  EXPECT_EQ(MIDI_GetNote(track, 2)->Measure, 1);
}

TEST_F(DivideTest, NoteOverThreeMeasuresIsSplitAtBothBarLines) {
  make_measures(5760);
  add(960, 3840);
  divide_measure(track);
  expect_parts(parts(), {{960, 960, 0}, {1920, 1920, -1}, {3840, 960, -1}});
  EXPECT_EQ(MIDI_GetNote(track, 2)->Measure, 2);
}

TEST_F(DivideTest, NoteInsideOneMeasureIsNotSplit) {
  make_measures(1920);
  add(0, 1920);
  divide_measure(track);
  expect_parts(parts(), {{0, 1920, 0}});
}

TEST_F(DivideTest, LinksStillReachTheirNotesAndFollowTheNewPart) {
  make_measures(3840);
  add(0, 480);                 // D
  add(480, 2880);              // A, crosses the bar line at 1920
  add(960, 480)->Link = -2;    // E continues D
  add(2400, 480)->Link = -2;   // B continues A
  add(2880, 480)->Link = -2;   // F continues E
  divide_measure(track);
  // A's part goes in front of B: E still reaches D, B now continues the part,
  // and F reaches past the part to E.
  expect_parts(parts(), {{0, 480, 0}, {480, 1440, 0}, {960, 480, -2}, {1920, 1440, -2}, {2400, 480, -1}, {2880, 480, -3}});
}

TEST_F(DivideTest, NoteAfterALaterStartingNoteIsTheOneSplit) {
  make_measures(3840);
  Note* later = add(0, 100);
  add(0, 2400);
  // Moving the first note past the bar line leaves the list out of time order.
  later->Time = 2000;
  time2measure(later->Time, &later->Measure, &later->Beat, &later->Tick96);
  divide_measure(track);
  // The part goes in front of the first note that starts after it, and is tied
  // to the note it was split from.
  expect_parts(parts(), {{1920, 480, 2}, {2000, 100, 0}, {0, 1920, 0}});
}

TEST_F(DivideTest, ChordHeldOverThousandsOfBarsIsSplitQuickly) {
  constexpr int kVoices = 20;
  constexpr int32_t kBars = 5000;
  constexpr int32_t kBar = 1920;
  make_measures(kBars * kBar + kBar);
  for (int voice = 0; voice < kVoices; ++voice) add(0, kBars * kBar)->Pitch = int8_t(40 + voice);
  for (int32_t i = 0; i < kBars; ++i) add(kBars * kBar + i % 4 * 480, 480);
  const auto start = std::chrono::steady_clock::now();
  divide_measure(track);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 2.0);

  // Every part past the first bar is tied to the part of the same voice one
  // bar earlier.
  ASSERT_EQ(track->NoteCount, kVoices * kBars + kBars);
  int32_t index = 0;
  int32_t tied = 0;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++index) {
    if (note->Time >= kBars * kBar || note->Time == 0) {
      EXPECT_EQ(note->Link, 0) << "note " << index;
      continue;
    }
    ASSERT_LT(note->Link, 0) << "note " << index;
    const Note* before = MIDI_GetNextNote(note, note->Link);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->Pitch, note->Pitch) << "note " << index;
    EXPECT_EQ(before->Time, note->Time - kBar) << "note " << index;
    EXPECT_EQ(note->Length, kBar) << "note " << index;
    ++tied;
  }
  EXPECT_EQ(tied, kVoices * (kBars - 1));
}

struct StaccatoCase {
  const char* name;
  int32_t time;
  int32_t length;
  uint16_t flags;
  int32_t next_time;  // -1: nothing follows
  int32_t want_length;
  bool want_staccato;
  bool want_triplet;
};

TEST_F(DivideTest, StaccatoRule) {
  const StaccatoCase cases[] = {
      {"eighth ending on a beat", 240, 240, 0, -1, 240, false, false},
      {"sixteenth then silence", 0, 120, 0, -1, 480, true, false},
      {"dotted eighth then silence", 0, 360, 0, -1, 480, false, false},
      {"next note 5 96ths on", 0, 40, 0, 100, 40, false, false},
      {"next note right at the end", 0, 120, 0, 120, 120, false, false},
      {"next note an eighth on", 0, 120, 0, 240, 240, true, false},
      {"staccato clears the triplet flag", 0, 120, FLAG_TRIPLET, -1, 480, true, false},
      {"long note near the next beat", 0, 700, 0, -1, 960, false, false},
      {"long note far from the next beat", 0, 600, 0, -1, 600, false, false},
  };
  for (const StaccatoCase& c : cases) {
    SCOPED_TRACE(c.name);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    reset_notes_state();
    Note* note = add(c.time, c.length, 1, c.flags);
    if (c.next_time >= 0) add(c.next_time, 480);
    set_staccato(track, 0, note);
    EXPECT_EQ(note->Length, c.want_length);
    EXPECT_EQ((note->Flags & FLAG_STACCATO) != 0, c.want_staccato);
    EXPECT_EQ((note->Flags & FLAG_TRIPLET) != 0, c.want_triplet);
  }
}

TEST_F(DivideTest, StaccatoLeavesANotePastTheCountableBarsAlone) {
  // 1,118,000 bars in, the 16-bit measure index has wrapped: the next beat
  // computed from it lies far before the note, and the gap must not overflow
  // (the sanitizer build stops on that).
  Note* note = add(1920 * 1118000, 240);
  set_staccato(track, 0, note);
  EXPECT_EQ(note->Length, 240);
  EXPECT_EQ(note->Flags & FLAG_STACCATO, 0);
}

TEST_F(DivideTest, NotesStruckTogetherAreCutToTheShortest) {
  make_measures(1920);
  add(0, 480);
  add(0, 240);
  add(480, 480);
  divide_note2(track, 0);
  expect_parts(parts(), {{0, 240, 0}, {0, 240, 0}, {480, 480, 0}});
}

TEST_F(DivideTest, CutNoteIsSlurredToTheNextOnsetWithTheSlursBit) {
  make_measures(1920);
  track->TrackFlags = TRACK_SLURS;
  add(0, 480);
  add(0, 240);
  add(480, 480);
  divide_note2(track, 0);
  expect_parts(parts(), {{0, 240, 0}, {0, 240, 0}, {480, 480, -2}});
}

TEST_F(DivideTest, OverlapEndsAtTheNextOnset) {
  make_measures(1920);
  track->TrackFlags = TRACK_SLURS;
  add(0, 720);
  add(480, 480);
  add(1440, 480);
  divide_note2(track, 0);
  expect_parts(parts(), {{0, 480, 0}, {480, 480, -1}, {1440, 480, 0}});
}

TEST_F(DivideTest, OverlapOnlyInItsOwnMeasure) {
  make_measures(3840);
  add(0, 720);
  add(480, 480);
  divide_note2(track, 1);
  EXPECT_EQ(MIDI_GetNote(track, 0)->Length, 720);
}

struct RestWant {
  int32_t time;
  int32_t length;
  int8_t step;
};

std::vector<RestWant> rests_of(Track* track) {
  std::vector<RestWant> out;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next)
    if ((n->Flags & FLAG_REST) != 0) out.push_back({n->Time, n->Length, n->Step});
  return out;
}

void expect_rests(const std::vector<RestWant>& got, const std::vector<RestWant>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].time, want[i].time) << "rest " << i;
    EXPECT_EQ(got[i].length, want[i].length) << "rest " << i;
    EXPECT_EQ(got[i].step, want[i].step) << "rest " << i;
  }
}

TEST_F(DivideTest, RestFromTheBarLineToTheFirstNote) {
  make_measures(3840);
  add(960, 960);
  add(1920, 1920);
  insert_rest(track, 0);
  expect_rests(rests_of(track), {{0, 960, 6}});
  Note* rest = MIDI_GetNote(track, 0);
  EXPECT_EQ(rest->Flags, FLAG_REST);
  EXPECT_EQ(rest->Pitch, 0);
  EXPECT_EQ(rest->Measure, 0);
  EXPECT_EQ(track->NoteCount, 3);
}

TEST_F(DivideTest, RestsBetweenNotesAndToTheEndOfThePiece) {
  make_measures(1920);
  add(0, 480);
  add(960, 480);
  insert_rest(track, 0);
  // The piece ends one measure past the last one: the part beyond is split
  // off later and never drawn.
  expect_rests(rests_of(track), {{480, 480, 6}, {1440, 2400, 6}});
  EXPECT_TRUE((MIDI_GetNote(track, 1)->Flags & FLAG_REST) != 0);
  EXPECT_TRUE((MIDI_GetNote(track, 3)->Flags & FLAG_REST) != 0);
}

TEST_F(DivideTest, RestsOfTheLowerDrumVoice) {
  make_measures(3840);
  track->DanPosition = -1;
  add(960, 480, 10);
  add(1920 + 960, 480, 1);
  insert_rest(track, 0);
  // Ending at a drum-channel note: low; at a note on another channel: on the
  // middle line.
  expect_rests(rests_of(track), {{0, 960, 2}, {1440, 1440, 6}});
  insert_rest(track, 1);
  // Ending at the end of the list: low.
  expect_rests(rests_of(track), {{0, 960, 2}, {1440, 1440, 6}, {3360, 2400, 2}});
}

TEST_F(DivideTest, RestsOfTheUpperDrumVoiceStandHigh) {
  make_measures(1920);
  track->DanPosition = 1;
  add(960, 480, 10);
  insert_rest(track, 0);
  expect_rests(rests_of(track), {{0, 960, 10}, {1440, 2400, 10}});
}

TEST_F(DivideTest, ZeroLengthNoteGetsNoRest) {
  make_measures(1920);
  add(479, 0);
  add(480, 1440);
  insert_rest(track, 0);
  // The rest after the last note would start in measure 1: none is made.
  expect_rests(rests_of(track), {{0, 480, 6}});
}

}  // namespace
