/*
 * Checks how percussion is turned into notation: the table lookup by key, the split of one drum
 * track into two voices, the stretching of short hits and the choice of note heads. Each test
 * builds a small note list on one track with add(), calls a single step directly and reads the
 * result from the notes and tracks. The last test chains two steps, since the clef choice raises
 * the staff steps that divide_track() has already written. The tablature copy is covered here too,
 * because divide_track() makes it.
 */
#include "notation/drums.h"

#include <gtest/gtest.h>

#include <vector>

#include "notation/flags.h"
#include "support/fixture.h"

namespace {

// The channel add() uses by default; tests that need a note the drum code must ignore pass channel
// 1 instead.
constexpr uint8_t DRUMS = 10;

class Drums : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    track = MIDI_AddTrack(1);
    MIDI_SetCurrentTrackNo(0);
  }

  // Notes with equal times stay in the order they were added, which the list checks rely on. A
  // link counts places in the list, so -2 names the note two before this one. Measure and Beat
  // stay zero.
  Note* add(int32_t time, int32_t length, int key, uint8_t channel = DRUMS, int16_t link = 0) {
    Note n{};
    n.Time = time;
    n.Length = length;
    n.Pitch = int8_t(key);
    n.Channel = channel;
    n.Link = link;
    return MIDI_GetNote(track, insert_note(track, 0, &n));
  }

  static std::vector<int> keys_of(const Track* t) {
    std::vector<int> keys;
    for (const Note* n = t->NoteList; n != nullptr; n = n->Next) keys.push_back(n->Pitch);
    return keys;
  }

  Track* track = nullptr;
};

TEST_F(Drums, TableRowsGivePositionHeadAndVoice) {
  struct Row {
    int key;
    int position;
    int head_type;
    int voice;
  };
  // Pairs such as 26 and 27, 34 and 35 or 87 and 88 sit on either side of a change in the table,
  // so a row slipped by one key shows up.
  const Row rows[] = {
      {0, 0, 4, 0},   {26, 0, 4, 0},   {27, -6, 16, 0}, {34, -6, 16, 0}, {35, -9, 4, 0},
      {36, -9, 4, 0}, {38, -5, 4, 0},  {39, 1, 16, 1},  {42, -1, 16, 1}, {46, -1, 15, 1},
      {49, 1, 14, 1}, {53, 1, 14, 1},  {58, -2, 16, 1}, {62, -6, 14, 0}, {69, 0, 16, 1},
      {75, -10, 4, 0}, {79, -1, 16, 1}, {81, 0, 16, 1}, {87, -7, 16, 1}, {88, 0, 4, 0},
      {119, 0, 4, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(DrumsInfo[r.key].position, r.position);
    EXPECT_EQ(DrumsInfo[r.key].head_type, r.head_type);
    EXPECT_EQ(DrumsInfo[r.key].voice, r.voice);
  }
}

// The table stores the lower voice as 0, but the function reports it as -1. Keys 120 to 127 must
// also get -1.
TEST_F(Drums, VoiceOfAKey) {
  EXPECT_EQ(MIDI_CheckDrumsType(42), 1);
  EXPECT_EQ(MIDI_CheckDrumsType(49), 1);
  EXPECT_EQ(MIDI_CheckDrumsType(36), -1);
  EXPECT_EQ(MIDI_CheckDrumsType(38), -1);
  EXPECT_EQ(MIDI_CheckDrumsType(0), -1);
  for (int16_t key = 120; key < 128; ++key) EXPECT_EQ(MIDI_CheckDrumsType(key), -1);
}

// With a single voice present nothing is moved, so the result is 0 and no track is added; the
// voice is recorded in DanPosition and each step comes from the table, -9 for key 36.
TEST_F(Drums, LowerVoiceOnlyGoesBelow) {
  Note* bass = add(0, 120, 36);
  Note* snare = add(480, 120, 38);
  EXPECT_EQ(divide_track(track), 0);
  EXPECT_EQ(track->DanPosition, -1);
  EXPECT_EQ(MIDI_GetTrackCount(), 1);
  EXPECT_EQ(bass->Step, -9);
  EXPECT_EQ(snare->Step, -5);
}

TEST_F(Drums, UpperVoiceOnlyGoesAbove) {
  Note* hat = add(0, 120, 42);
  Note* crash = add(480, 120, 49);
  EXPECT_EQ(divide_track(track), 0);
  EXPECT_EQ(track->DanPosition, 1);
  EXPECT_EQ(MIDI_GetTrackCount(), 1);
  EXPECT_EQ(hat->Step, -1);
  EXPECT_EQ(crash->Step, 1);
}

// Key 42 has a row in the table, but on channel 1 it is a pitch. The preset step of 5 shows that
// it is not overwritten.
TEST_F(Drums, TrackWithoutDrumNotesIsLeftAlone) {
  Note* n = add(0, 120, 42, 1);
  n->Step = 5;
  EXPECT_EQ(divide_track(track), 0);
  EXPECT_EQ(track->DanPosition, 0);
  EXPECT_EQ(n->Step, 5);
  EXPECT_EQ(MIDI_GetTrackCount(), 1);
}

TEST_F(Drums, BothVoicesSplitIntoTwoTracksOnOneStaff) {
  track->DanNo = 2;
  track->NoteOffset = 440;
  add(0, 120, 36);
  add(0, 120, 42);
  add(480, 120, 38);
  add(480, 120, 42);
  add(960, 120, 36);
  // The result matches the number of notes moved to the new upper track, here the two hits of key
  // 42; the three lower notes stay in the original track.
  EXPECT_EQ(divide_track(track), 2);
  ASSERT_EQ(MIDI_GetTrackCount(), 2);
  Track* upper = MIDI_GetTrack(1);
  EXPECT_EQ(track->Next, upper);
  EXPECT_EQ(upper->Next, nullptr);
  EXPECT_EQ(upper->DanNo, 2);
  EXPECT_EQ(upper->DanPosition, 1);
  EXPECT_EQ(track->DanPosition, -1);
  EXPECT_EQ(upper->NoteCount, 2);
  EXPECT_EQ(track->NoteCount, 3);
  // The upper voice follows the lower one in the work file.
  EXPECT_EQ(upper->NoteOffset, 440 + 3 * NOTE_RECORD_SIZE);
  EXPECT_EQ(keys_of(track), (std::vector<int>{36, 38, 36}));
  EXPECT_EQ(keys_of(upper), (std::vector<int>{42, 42}));
  EXPECT_EQ(upper->NoteList->Prev, nullptr);
  EXPECT_EQ(upper->NoteList->Next->Prev, upper->NoteList);
  EXPECT_EQ(upper->NoteList->Next->Time, 480);
  EXPECT_EQ(track->NoteList->Next->Prev, track->NoteList);
  EXPECT_EQ(MIDI_GetNote(track, 2)->Prev, MIDI_GetNote(track, 1));
  for (const Note* n = upper->NoteList; n != nullptr; n = n->Next) EXPECT_EQ(n->Step, -1);
}

// Links are recounted within each new list. The second hat pointed two back over the bass drum and
// now points one back; the last bass drum pointed three back and, with both hats gone, points two
// back. The snare pointed at a hat that went to the other track, so its link becomes 0.
TEST_F(Drums, SplitKeepsLinksWithinAVoiceAndDropsLinksAcrossVoices) {
  add(0, 120, 42);
  add(240, 120, 36);
  Note* tied_hat = add(480, 120, 42, DRUMS, -2);
  Note* cross = add(600, 120, 38, DRUMS, -1);
  Note* tied_bass = add(720, 120, 36, DRUMS, -3);
  EXPECT_EQ(divide_track(track), 2);
  EXPECT_EQ(tied_hat->Link, -1);
  EXPECT_EQ(cross->Link, 0);
  EXPECT_EQ(tied_bass->Link, -2);
}

// The copy holds no notes in memory, but has the same count and file offset as the original, so
// both refer to the same records. The string count moves to the copy and is cleared on the
// original.
TEST_F(Drums, TablatureTrackGetsACopyOnTheStaffBelow) {
  track->DanNo = 0;
  track->TabStrings = 6;
  track->TabChannel = 1;
  track->NoteOffset = 88;
  add(0, 480, 40, 1);
  add(480, 480, 45, 2);
  EXPECT_EQ(divide_track(track), 0);
  ASSERT_EQ(MIDI_GetTrackCount(), 2);
  Track* tab = MIDI_GetTrack(1);
  EXPECT_EQ(tab->Clef, 'T');
  EXPECT_EQ(tab->DanNo, 1);
  EXPECT_EQ(tab->Next, nullptr);
  EXPECT_EQ(tab->NoteList, nullptr);
  EXPECT_EQ(tab->NoteCount, 2);
  EXPECT_EQ(tab->NoteOffset, 88);
  EXPECT_EQ(tab->TabStrings, 6);
  EXPECT_EQ(tab->TabChannel, 1);
  EXPECT_EQ(track->TabStrings, 0);
  EXPECT_EQ(track->NoteCount, 2);
  EXPECT_EQ(keys_of(track), (std::vector<int>{40, 45}));
}

TEST_F(Drums, DrumNotesReachTheNextOnset) {
  struct Case {
    int32_t length;
    int32_t expected;
  };
  // Next hit 240 ticks later; a 32nd is 60 ticks.
  const Case cases[] = {{10, 240}, {59, 240}, {60, 60}, {120, 120}, {240, 240}, {480, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Note* hit = add(0, c.length, 38);
    add(240, 120, 36);
    EXPECT_EQ(convert_drums_note_length(hit), 0);
    EXPECT_EQ(hit->Length, c.expected);
    // Notes left from one case would change the next onset seen by the following case.
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
  }
}

TEST_F(Drums, DrumLengthLooksPastNotesOfTheSameStart) {
  Note* hit = add(0, 10, 36);
  add(0, 10, 42);
  add(300, 10, 38);
  convert_drums_note_length(hit);
  EXPECT_EQ(hit->Length, 300);
}

TEST_F(Drums, DrumLengthLeavesLastNotesAndOtherChannels) {
  Note* melody = add(0, 10, 60, 1);
  Note* last = add(240, 10, 36);
  convert_drums_note_length(melody);
  convert_drums_note_length(last);
  EXPECT_EQ(melody->Length, 10);
  EXPECT_EQ(last->Length, 10);
}

TEST_F(Drums, HeadsOfCymbalsAndHiHats) {
  struct Case {
    int key;
    int32_t length;
    uint8_t head;
  };
  const Case cases[] = {
      {49, 1920, HEAD_DRUM_CYMBAL_LONG},  // crash, whole note
      {49, 960, HEAD_DRUM_CYMBAL_LONG},   // a half note is not shorter than a half
      {49, 959, HEAD_DRUM_CYMBAL},
      {49, 240, HEAD_DRUM_CYMBAL},        // crash, eighth
      {46, 240, HEAD_DRUM_OPEN},          // open hi-hat
      {42, 240, HEAD_DRUM_CROSS},         // closed hi-hat
      {42, 1920, HEAD_DRUM_CROSS},
      {36, 240, HEAD_FILLED},             // ordinary head stays
      {124, 240, HEAD_FILLED},            // beyond the table: ordinary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " length " << c.length);
    Note* n = add(0, c.length, c.key);
    // A preset ordinary head lets the last two cases show that it is left as it was.
    n->Head = HEAD_FILLED;
    EXPECT_EQ(check_drums_note_type(track, 0), 0);
    EXPECT_EQ(n->Head, c.head);
    MIDI_FreeAllNotes(track);
    track->NoteCount = 0;
  }
}

TEST_F(Drums, BassClefPutsTheDrumsOnTheirStaffPlaces) {
  MIDI_InitDan(1);
  add(0, 120, 36);
  add(0, 120, 42);
  add(480, 120, 38);
  // The split has to come first, as it writes the table positions that the bass clef then raises
  // by 12: -9 becomes 3, -5 becomes 7 and -1 becomes 11.
  ASSERT_EQ(divide_track(track), 1);
  check_G_or_F(track);
  check_G_or_F(MIDI_GetTrack(1));
  EXPECT_EQ(track->Clef, 'F');
  EXPECT_EQ(MIDI_GetTrack(1)->Clef, 'F');
  EXPECT_EQ(MIDI_GetNote(track, 0)->Step, 3);   // bottom space
  EXPECT_EQ(MIDI_GetNote(track, 1)->Step, 7);   // third space
  EXPECT_EQ(MIDI_GetTrack(1)->NoteList->Step, 11);  // space above the staff
}

}  // namespace
