/*
 * Checks that merge_rolled_chords gives the notes of a rolled chord one common start while their
 * ends stay put. The fixture sets up a song in 4/4 with one track; play fills that track, the
 * merge changes it in place, and list reads the result back as plain rows. Since all the cases of
 * a table share the track, it is emptied after each one.
 */
#include "notation/rolled.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fixture.h"

namespace {

class Rolled : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    add_common_time_in_c();
    track = MIDI_AddTrack(1);
  }

  // Channel and link come last with defaults, so an ordinary note needs three numbers; the drum
  // case adds channel 10 and the linked case a link of -1.
  struct Played {
    int32_t time, length;
    int pitch;
    uint8_t channel = 1;
    int16_t link = 0;
  };

  // Appends the notes in the order given (they are in time order).
  void play(const std::vector<Played>& notes) {
    for (const Played& p : notes) {
      Note n{};
      n.Time = p.time;
      n.Length = p.length;
      n.Pitch = int8_t(p.pitch);
      n.Channel = p.channel;
      n.Link = p.link;
      insert_note(track, track->NoteCount, &n);
    }
  }

  // time, length and pitch of every note in list order.
  std::vector<std::vector<int32_t>> list() const {
    std::vector<std::vector<int32_t>> rows;
    const Note* previous = nullptr;
    for (const Note* n = track->NoteList; n != nullptr; previous = n, n = n->Next) {
      // A merge can reorder notes, so the backward links are compared on the way: each Prev must
      // be the note just visited, and null for the first.
      EXPECT_EQ(n->Prev, previous);
      rows.push_back({n->Time, n->Length, n->Pitch});
    }
    return rows;
  }

  Track* track = nullptr;
};

using Rows = std::vector<std::vector<int32_t>>;

TEST_F(Rolled, ChordsStruckAFewTicksApartStartTogether) {
  // Division 480: a 32nd is 60 ticks.
  struct Case {
    const char* what;
    std::vector<Played> played;
    Rows expected;
  };
  // A moved note grows by the ticks it moves. In the first case 30 + 455 = 485, so the third note
  // returns as 485 ticks from 0. In the held bass case the note at 20 moves to 0 and so passes the
  // bass at 10 in the list.
  const Case cases[] = {
      {"a roll of 30 ticks, released together: one chord at 0, the ends kept",
       {{0, 480, 48}, {15, 465, 52}, {30, 455, 55}},
       {{0, 480, 48}, {0, 480, 52}, {0, 485, 55}}},
      {"a spread of 70 ticks is more than a 32nd",
       {{0, 480, 48}, {70, 410, 55}},
       {{0, 480, 48}, {70, 410, 55}}},
      {"of three notes 35 ticks apart the first two are within a 32nd",
       {{0, 480, 48}, {35, 445, 52}, {70, 410, 55}},
       {{0, 480, 48}, {0, 480, 52}, {70, 410, 55}}},
      {"ends 80 ticks apart are not released together",
       {{0, 480, 48}, {20, 540, 52}},
       {{0, 480, 48}, {20, 540, 52}}},
      {"an eighth elsewhere in the beat allows less than 24 ticks: 30 is too much",
       {{0, 240, 60}, {30, 210, 64}, {240, 240, 67}},
       {{0, 240, 60}, {30, 210, 64}, {240, 240, 67}}},
      {"and 20 is merged",
       {{0, 240, 60}, {20, 220, 64}, {240, 240, 67}},
       {{0, 240, 60}, {0, 240, 64}, {240, 240, 67}}},
      {"32nd triplets (40 ticks) are a run, not a roll",
       {{0, 40, 60}, {40, 40, 62}, {80, 40, 64}},
       {{0, 40, 60}, {40, 40, 62}, {80, 40, 64}}},
      {"a held bass struck inside the roll stays; the list stays in time order",
       {{0, 480, 60}, {10, 1910, 36}, {20, 465, 64}},
       {{0, 480, 60}, {0, 485, 64}, {10, 1910, 36}}},
      {"drum notes are not rolled",
       {{0, 480, 36, 10}, {20, 460, 38, 10}},
       {{0, 480, 36}, {20, 460, 38}}},
      {"a roll holding a linked note is left alone",
       {{0, 480, 60}, {10, 470, 62}, {20, 460, 64, 1, -1}},
       {{0, 480, 60}, {10, 470, 62}, {20, 460, 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c.played);
    merge_rolled_chords(track);
    EXPECT_EQ(list(), c.expected);
    MIDI_FreeAllNotes(track);
    // play uses the count as the insertion position, so it must be back at 0 before the next case.
    track->NoteCount = 0;
  }
}

TEST_F(Rolled, EachRollOfAPieceIsMergedOnce) {
  play({{0, 480, 48}, {20, 460, 52}, {40, 440, 55}, {480, 480, 50}, {500, 460, 53}, {960, 480, 60}});
  // The result counts rolls, not moved notes: three notes move, but they belong to two chords, and
  // the single note at 960 adds nothing.
  EXPECT_EQ(merge_rolled_chords(track), 2);
  EXPECT_EQ(list(), (Rows{{0, 480, 48}, {0, 480, 52}, {0, 480, 55}, {480, 480, 50}, {480, 480, 53}, {960, 480, 60}}));
}

}  // namespace
