/*
 * Exercises split_second_voice, which takes held notes out of a track and puts them in a new track
 * on the same staff, and can_have_second_voice, which tells whether a track may be split at all.
 * The fixture provides one track; add appends notes to it, the split runs, and notes_of turns each
 * resulting track into rows for comparison. Links are part of those rows because they count notes
 * within the list, so taking notes out could upset them.
 */
#include "notation/voices.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fixture.h"

namespace {

class Voices : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    add_common_time_in_c();
    MIDI_InitDan(2);
    track = MIDI_AddTrack(1);
    // A start other than 0 lets the first test see that the new track's offset is counted on from
    // this one.
    track->NoteOffset = 440;
  }

  // The link stands before the channel here, so a drum note must spell out both: {3840, 240, 42,
  // 0, 10} has link 0 and channel 10.
  struct Snapped {
    int32_t time, length;
    int pitch;
    int16_t link = 0;
    uint8_t channel = 1;
  };

  void add(const std::vector<Snapped>& notes, Track* to = nullptr) {
    Track* t = to != nullptr ? to : track;
    for (const Snapped& s : notes) {
      Note n{};
      n.Time = s.time;
      n.Length = s.length;
      n.Pitch = int8_t(s.pitch);
      n.Link = s.link;
      n.Channel = s.channel;
      insert_note(t, t->NoteCount, &n);
    }
  }

  static std::vector<std::vector<int32_t>> notes_of(const Track* t) {
    std::vector<std::vector<int32_t>> rows;
    for (const Note* n = t->NoteList; n != nullptr; n = n->Next) rows.push_back({n->Time, n->Length, n->Pitch, n->Link});
    return rows;
  }

  // Releases every track and starts again with one empty track.
  void renew_track() {
    // The notes are freed while the track list can still be walked. The old track pointer is no
    // longer valid after MIDI_FreeAllTracks, so it is set again below, together with its offset.
    for (Track* t = gSystem->TrackList; t != nullptr; t = t->Next) MIDI_FreeAllNotes(t);
    MIDI_FreeAllTracks();
    gSystem->Song->TrackCount = 0;
    track = MIDI_AddTrack(1);
    track->NoteOffset = 440;
  }

  Track* track = nullptr;
};

using Rows = std::vector<std::vector<int32_t>>;

TEST_F(Voices, AHeldBassMovesToTheLowerVoice) {
  // A whole-note bass struck with the first of four eighths above it.
  add({{0, 1920, 36}, {0, 240, 55}, {240, 240, 60}, {480, 240, 64}, {720, 240, 60}, {1920, 480, 36}});
  // The result is the number of notes moved. The second bass, at 1920, has nothing sounding
  // against it and stays in the upper voice.
  EXPECT_EQ(split_second_voice(track), 1);
  ASSERT_EQ(MIDI_GetTrackCount(), 2);
  Track* lower = MIDI_GetTrack(1);
  EXPECT_EQ(notes_of(lower), (Rows{{0, 1920, 36, 0}}));
  EXPECT_EQ(notes_of(track), (Rows{{0, 240, 55, 0}, {240, 240, 60, 0}, {480, 240, 64, 0}, {720, 240, 60, 0},
                                   {1920, 480, 36, 0}}));
  EXPECT_EQ(track->NoteCount, 5);
  EXPECT_EQ(lower->NoteCount, 1);
  // The same staff, the held voice below with stems down and its own flag,
  // its notes stored after the track's own.
  EXPECT_EQ(lower->DanNo, track->DanNo);
  EXPECT_EQ(lower->DanPosition, -1);
  EXPECT_EQ(track->DanPosition, 1);
  EXPECT_NE(lower->TrackFlags & TRACK_SECOND_VOICE, 0);
  EXPECT_EQ(track->TrackFlags & TRACK_SECOND_VOICE, 0);
  // Five is the count left in the track after the split, not the six notes it started with.
  EXPECT_EQ(lower->NoteOffset, 440 + 5 * NOTE_RECORD_SIZE);
  EXPECT_EQ(lower->Next, nullptr);
}

TEST_F(Voices, WhatCountsAsHeld) {
  struct Case {
    const char* what;
    std::vector<Snapped> notes;
    Rows lower;  // empty: no second voice is made
  };
  // Overlap is measured against the next onset or a note struck at the same time. In the first
  // case 360 - 240 = 120 ticks is too little; in the second 480 - 240 = 240 is enough. In the
  // fifth case the bass fills the lower voice up to 1920, so the note held from 480 has no room
  // there.
  const Case cases[] = {
      {"a legato overlap of a sixteenth is cut as before", {{0, 360, 60}, {240, 240, 62}}, {}},
      {"sounding an eighth past the next onset is held", {{0, 480, 60}, {240, 240, 64}}, {{0, 480, 60, 0}}},
      {"outlasting the note struck with it by an eighth", {{0, 480, 48}, {0, 240, 60}, {480, 480, 62}},
       {{0, 480, 48, 0}}},
      {"a chord of equal notes is not held", {{0, 480, 48}, {0, 480, 52}, {480, 480, 53}}, {}},
      {"the lower voice does not overlap itself: the second held note stays",
       {{0, 1920, 36}, {0, 240, 60}, {480, 1440, 43}, {480, 240, 62}, {960, 240, 64}},
       {{0, 1920, 36, 0}}},
      {"a held chord moves whole", {{0, 960, 48}, {0, 960, 52}, {0, 240, 60}, {240, 240, 62}},
       {{0, 960, 48, 0}, {0, 960, 52, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    add(c.notes);
    const int32_t moved = split_second_voice(track);
    EXPECT_EQ(moved, int32_t(c.lower.size()));
    if (c.lower.empty()) {
      EXPECT_EQ(MIDI_GetTrackCount(), 1);
      // Without a split the track keeps its neutral position on the staff; it takes position 1
      // only when a lower voice is made.
      EXPECT_EQ(track->DanPosition, 0);
    } else {
      ASSERT_EQ(MIDI_GetTrackCount(), 2);
      EXPECT_EQ(notes_of(MIDI_GetTrack(1)), c.lower);
    }
    // A split leaves a second track on the staff, which would keep the next case from being split,
    // so each case starts with a fresh track.
    renew_track();
  }
}

TEST_F(Voices, LinkedNotesStayAndKeepTheirTargets) {
  // The held bass at 0 moves; the tied pair (960 tied back to 480) stays, and
  // its link now spans one note fewer. A held note that is tied stays too.
  add({{0, 1920, 36}, {0, 240, 60}, {480, 480, 62}, {720, 240, 64}, {960, 240, 62, -2}, {1920, 1920, 38},
       {1920, 240, 60}, {2160, 240, 62, 0}, {3840, 480, 38, -3}});
  EXPECT_EQ(split_second_voice(track), 1);
  // A link counts notes back in the list: -2 leads from 960 to 480, and -3 from 3840 to the bass
  // at 1920. The one note taken out lies before both pairs, so both numbers stay as they were. The
  // bass at 1920 outlasts its neighbour but is the target of a link, so it is not moved.
  EXPECT_EQ(notes_of(track), (Rows{{0, 240, 60, 0}, {480, 480, 62, 0}, {720, 240, 64, 0}, {960, 240, 62, -2},
                                   {1920, 1920, 38, 0}, {1920, 240, 60, 0}, {2160, 240, 62, 0},
                                   {3840, 480, 38, -3}}));
}

TEST_F(Voices, OnlyAPitchedTrackAloneOnItsStaff) {
  const std::vector<Snapped> held = {{0, 1920, 36}, {0, 240, 60}, {240, 240, 62}};
  add(held);
  Track* other = MIDI_AddTrack(1);
  other->DanNo = 1;
  EXPECT_TRUE(can_have_second_voice(track));
  other->DanNo = track->DanNo;  // shares the staff (above or below)
  other->DanPosition = 1;
  EXPECT_FALSE(can_have_second_voice(track));
  other->DanNo = 1;
  other->DanPosition = 0;
  other->TabStrings = 6;  // the tablature copy shows the track's stored notes
  other->NoteOffset = track->NoteOffset;
  EXPECT_FALSE(can_have_second_voice(track));
  // Each condition is undone before the next is tried, so every refusal has a single cause; the
  // positive check further down confirms that nothing was left behind.
  other->TabStrings = 0;
  track->DanPosition = -1;
  EXPECT_FALSE(can_have_second_voice(track));
  track->DanPosition = 0;
  track->TrackFlags = TRACK_SECOND_VOICE;
  EXPECT_FALSE(can_have_second_voice(track));
  track->TrackFlags = 0;
  EXPECT_TRUE(can_have_second_voice(track));
  add({{3840, 240, 42, 0, 10}});  // a drum note
  EXPECT_FALSE(can_have_second_voice(track));
  // The split applies the same test itself: it moves nothing and adds no track, so the two tracks
  // are the ones made here.
  EXPECT_EQ(split_second_voice(track), 0);
  EXPECT_EQ(MIDI_GetTrackCount(), 2);
}

}  // namespace
