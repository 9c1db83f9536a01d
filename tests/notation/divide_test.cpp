#include "notation/divide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "song/bars.h"
#include "song/notes.h"
#include "support/fixture.h"
#include "support/work_count.h"

namespace {

struct Part {
  int32_t time;
  int32_t length;
  int16_t link;
};

// A note as the shortening of notes struck together sees it.
struct Shortened {
  int32_t time;
  int32_t length;
  MeasureIndex measure;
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

  // Starts a new list with the notes in the order given, whatever their times.
  void make_list(const std::vector<Shortened>& notes) {
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    reset_notes_state();
    for (const Shortened& s : notes) {
      Note note;
      init_note(&note);
      note.Time = s.time;
      note.Length = s.length;
      note.Measure = s.measure;
      note.Link = s.link;
      note.Channel = 1;
      note.Pitch = 60;
      note.Stem = 70;
      insert_note(track, -1, &note);
    }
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
  // Each part's place is searched from the part before it, and the links
  // are held by pointer: a few steps per part, where searching from the
  // list's start and renumbering the links after each part would pass the
  // 105,000 notes for each of them.
  const uint64_t steps = steps_of([&] { divide_measure(track); });
  EXPECT_LE(steps, 8u * (kVoices * kBars + kBars)) << steps;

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
      // 500 ticks end 20 into beat 1; the next note at 715 limits the gap to
      // 715, of which 7/10 is 500: more than a quarter and not below 7/10,
      // so the note takes the gap without a dot.
      {"more than a quarter, exactly 7/10 of the gap", 0, 500, 0, 715, 715, false, false},
      {"more than a quarter, just below 7/10 of the gap", 0, 500, 0, 716, 500, false, false},
      // A quarter from 240 ends at 720; the gap to the next beat is a dotted
      // quarter (720, 36 96ths), 7/10 of it 504: at most a quarter and below
      // 7/10, so it is stretched with the dot.
      {"a quarter below 7/10 of the gap", 240, 480, 0, -1, 720, true, false},
      // 500 ticks, the next note at 720 (36 96ths from its start): not below
      // 7/10 (504) it is not, but more than a quarter: stretched, no dot.
      {"more than a quarter, dotted quarter gap", 0, 500, 0, 720, 720, false, false},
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

// A 20-tick note at 0 and the next note g 96ths (20 ticks each) later: the
// note is stretched to the next note, with the staccato dot, exactly when g
// is a 32nd (3), 16th triplet (4), 16th (6), 8th triplet (8), dotted 16th (9),
// 8th (12), quarter triplet (16), dotted 8th (18) or quarter (24); otherwise
// it keeps its length. (At g = 1 the next note starts at its end.)
TEST_F(DivideTest, StaccatoStretchesOnlyToTheListedGaps) {
  const std::vector<int32_t> listed = {3, 4, 6, 8, 9, 12, 16, 18, 24};
  for (int32_t g = 1; g <= 24; ++g) {
    SCOPED_TRACE(g);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
    reset_notes_state();
    Note* note = add(0, 20);
    add(g * 20, 480);
    set_staccato(track, 0, note);
    const bool stretched = std::find(listed.begin(), listed.end(), g) != listed.end();
    EXPECT_EQ(note->Length, stretched ? g * 20 : 20);
    EXPECT_EQ((note->Flags & FLAG_STACCATO) != 0, stretched);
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

// The shortening walked the plain way: for each note of the measure the list
// is scanned from its start up to the first sounding note that starts later
// (the next onset), and the note is cut to the shortest note struck with it
// before that onset and to the distance to the onset.
void shorten_by_scanning(std::vector<Shortened>* notes, int32_t measure, bool slurs) {
  std::vector<Shortened>& n = *notes;
  for (size_t i = 0; i < n.size(); ++i) {
    Shortened& p = n[i];
    if (p.length <= 0 || p.measure < measure) continue;
    if (p.measure > measure) break;
    int32_t length = p.length;
    size_t onset = n.size();
    for (size_t k = 0; k < n.size(); ++k) {
      const Shortened& r = n[k];
      if (k == i || r.length <= 0) continue;
      if (r.time == p.time) length = std::min(length, r.length);
      if (r.time > p.time) {
        onset = k;
        length = std::min(length, r.time - p.time);
        break;
      }
    }
    if (p.length > length) {
      p.length = length;
      if (slurs && onset < n.size() && n[onset].link == 0) n[onset].link = int16_t(int32_t(i) - int32_t(onset));
    }
  }
}

// Small lists of notes around the first three bars: onsets on a coarse grid
// (so that notes are often struck together) or a tick before it, lengths
// that are often zero or shorter than the gaps; half of the lists in time
// order, some with measure numbers that do not follow the times, some links
// already set.
std::vector<Shortened> random_notes(std::mt19937* random) {
  auto pick = [random](int32_t below) { return int32_t((*random)() % uint32_t(below)); };
  constexpr int32_t kLengths[] = {-1, 0, 1, 2, 20, 160, 320, 321, 640, 1000, 2000};
  std::vector<Shortened> notes(size_t(pick(13)));
  const bool chord = pick(8) == 0;
  for (Shortened& note : notes) {
    note.time = chord ? 320 : pick(18) * 320 - (pick(4) == 0 ? 1 : 0);
    note.length = kLengths[pick(std::size(kLengths))];
    note.measure = MeasureIndex(pick(6) == 0 ? pick(3) : std::max(note.time, 0) / 1920);
    note.link = int16_t(pick(5) == 0 ? pick(7) - 3 : 0);
  }
  auto earlier = [](const Shortened& a, const Shortened& b) { return a.time < b.time; };
  if (pick(2) == 0) std::stable_sort(notes.begin(), notes.end(), earlier);
  return notes;
}

TEST_F(DivideTest, ShorteningMatchesTheScanFromTheListStart) {
  make_measures(5760);
  std::mt19937 random(20261220);
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<Shortened> want = random_notes(&random);
    make_list(want);
    const bool slurs = random() % 2 == 0;
    track->TrackFlags = slurs ? TRACK_SLURS : 0;
    const int32_t measure = int32_t(random() % 3);

    divide_note2(track, measure);
    shorten_by_scanning(&want, measure, slurs);

    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const Note* note = track->NoteList;
    for (size_t i = 0; i < want.size(); ++i, note = note->Next) {
      ASSERT_NE(note, nullptr);
      ASSERT_EQ(note->Time, want[i].time) << "note " << i;
      ASSERT_EQ(note->Length, want[i].length) << "note " << i;
      ASSERT_EQ(note->Link, want[i].link) << "note " << i;
    }
    ASSERT_EQ(note, nullptr);
  }
}

struct ShortenCase {
  const char* name;
  std::vector<Shortened> notes;  // in list order; measure 0
  std::vector<Part> want;
};

TEST_F(DivideTest, ShorteningOfListsOutOfTimeOrder) {
  // The next onset is the first note in the list that starts later, even
  // where it lies before the note; notes struck together count only when
  // they lie before that onset.
  const ShortenCase cases[] = {
      {"zero-length note moved before its partner's start",
       {{0, 960, 0, 0}, {480, 480, 0, 0}, {479, 0, 0, 0}, {960, 480, 0, 0}},
       {{0, 480, 0}, {480, 480, -1}, {479, 0, 0}, {960, 480, 0}}},
      {"note moved a tick before its partner",
       {{0, 480, 0, 0}, {480, 480, 0, 0}, {479, 480, 0, 0}, {960, 480, 0, 0}},
       {{0, 480, 0}, {480, 480, 1}, {479, 1, 0}, {960, 480, 0}}},
      {"onset before the note in the list", {{960, 480, 0, 0}, {0, 1920, 0, 0}}, {{960, 480, 1}, {0, 960, 0}}},
      {"shorter note struck together after the onset does not count",
       {{0, 1920, 0, 0}, {960, 480, 0, 0}, {0, 240, 0, 0}},
       {{0, 960, 0}, {960, 480, -1}, {0, 240, 0}}},
      {"note after the onset is cut by the notes struck together before it",
       {{0, 240, 0, 0}, {960, 480, 0, 0}, {0, 1920, 0, 0}},
       {{0, 240, 0}, {960, 480, 1}, {0, 240, 0}}},
  };
  make_measures(1920);
  for (const ShortenCase& c : cases) {
    SCOPED_TRACE(c.name);
    make_list(c.notes);
    track->TrackFlags = TRACK_SLURS;
    divide_note2(track, 0);
    expect_parts(parts(), c.want);
  }
}

TEST_F(DivideTest, ShorteningAHugeChordIsQuick) {
  // 60,000 notes struck together, the shortest in the middle of the list.
  constexpr int32_t kNotes = 60000;
  make_measures(1920);
  std::vector<Shortened> notes;
  for (int32_t i = 0; i < kNotes; ++i) notes.push_back({0, i == kNotes / 2 ? 240 : 480 + i % 7, 0, 0});
  notes.push_back({960, 480, 0, 0});
  make_list(notes);
  // The onsets are found by one walk along the list: a few steps per note,
  // where comparing every note with every other would take 60,000 x 60,000.
  const uint64_t steps = steps_of([&] { divide_note2(track, 0); });
  EXPECT_LE(steps, 3u * (kNotes + 1)) << steps;
  int32_t index = 0;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++index)
    ASSERT_EQ(note->Length, note->Time == 0 ? 240 : 480) << "note " << index;
  EXPECT_EQ(index, kNotes + 1);
}

TEST_F(DivideTest, ShorteningAListOutOfTimeOrderIsQuick) {
  // 40 bars of 20-note chords every 20 ticks, all notes 40 ticks long; the
  // last note of a chord in the middle is moved a tick before the chord, as the
  // adjustment of a short note's partner does, which puts the list out of
  // time order. Every measure is shortened in turn, as a staff system is.
  constexpr int32_t kBars = 40;
  constexpr int32_t kVoices = 20;
  constexpr int32_t kGap = 20;
  constexpr int32_t kLast = kBars * 1920 - kGap;
  constexpr int32_t kMoved = kBars / 2 * 1920;
  make_measures(kBars * 1920);
  std::vector<Shortened> notes;
  for (int32_t time = 0; time <= kLast; time += kGap)
    for (int32_t voice = 0; voice < kVoices; ++voice) notes.push_back({time, 2 * kGap, MeasureIndex(time / 1920), 0});
  make_list(notes);
  Note* moved = track->NoteList;
  while (moved->Time != kMoved + kGap) moved = moved->Next;
  moved = moved->Prev;
  moved->Time = kMoved - 1;
  // Each measure walks the list up to its end and no further, twice (for its
  // notes and for their onsets): the notes of the measures up to it, where
  // comparing every note of the measure with every note before its onset
  // would take the 1,920 notes of a measure times the notes before them.
  const uint64_t steps = steps_of([&] {
    for (int32_t measure = 0; measure < kBars; ++measure) divide_note2(track, measure);
  });
  const uint64_t notes_per_bar = 1920 / kGap * kVoices;
  EXPECT_LE(steps, 2u * notes_per_bar * (kBars * (kBars + 1) / 2 + 1)) << steps;
  // The moved note ends at the start of its chord, the last chord keeps its
  // length, every other note ends at the next chord.
  int32_t index = 0;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++index) {
    const int32_t want = note == moved ? 1 : note->Time == kLast ? 2 * kGap : kGap;
    ASSERT_EQ(note->Length, want) << "note " << index;
  }
  EXPECT_EQ(index, (kLast / kGap + 1) * kVoices);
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

TEST_F(DivideTest, SecondVoiceRestsOnlyInBeatsHoldingItsNotes) {
  make_measures(3840);
  track->DanPosition = -1;
  track->TrackFlags = TRACK_SECOND_VOICE;
  add(0, 720);      // a dotted quarter ends inside beat 2
  add(1680, 240);   // an eighth starts inside beat 4
  add(1920, 120);   // a sixteenth, then a sixteenth in the same beat
  add(2160, 120);
  insert_rest(track, 0);
  insert_rest(track, 1);
  // Beat 3 and the beats after the last note hold no note of the voice: no
  // rests there. The silences inside beats 2, 4 and 5 are rests; the one
  // that ends the list stands low, as on a drum staff's lower voice.
  expect_rests(rests_of(track), {{720, 240, 6}, {1440, 240, 6}, {2040, 120, 6}, {2280, 120, 2}});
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
