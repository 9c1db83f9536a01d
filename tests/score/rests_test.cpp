#include "score/rests.h"

#include <gtest/gtest.h>

#include "score/canvas.h"
#include "song/notes.h"
#include "song/remedies.h"

namespace {

class Rests : public ScoreCanvas {
 protected:
  void SetUp() override {
    ScoreCanvas::SetUp();
    make_measures({400});
    make_staves(1);
    upper_ = add_track(0);
    upper_->DanPosition = 1;
    lower_ = add_track(0);
    lower_->DanPosition = -1;
    choose_remedy(&remedies_from_command_line, REMEDY_CLEAR_RESTS, true);
  }
  void TearDown() override {
    reset_remedies();
    ScoreCanvas::TearDown();
  }

  static Note rest(int16_t x, uint8_t head, int8_t step = 6) {
    Note note{};
    note.Length = 240;
    note.Head = head;
    note.Step = step;
    note.Flags = FLAG_REST;
    note.XOffset = x;
    return note;
  }

  static Note note_at(int16_t x, int8_t step, int16_t stem, int8_t tails = 1) {
    Note note{};
    note.Length = 240;
    note.Head = HEAD_FILLED;
    note.Step = step;
    note.Stem = stem;
    note.Tails = tails;
    note.XOffset = x;
    return note;
  }

  Track* upper_ = nullptr;
  Track* lower_ = nullptr;
};

}  // namespace

// Heights below are dots upward from step 0 (10 a step). An eighth rest's
// box is 40 high, a quarter rest's 60, centred on its step; a head is 20 high;
// a rest must keep 2 dots from all of them.
TEST_F(Rests, UpperRestRisesByStaffSpacesUntilClearOfTheLowerVoice) {
  struct Row {
    const char* what;
    Note other;
    uint8_t head;
    int8_t expected;
  };
  const Row rows[] = {
      // A head on the middle line: from step 6 (40 .. 80) up to 10 (80 .. 120),
      // clear of the head's top at 70.
      {"head on the middle line", note_at(100, 6, -70), HEAD_EIGHTH_REST, 10},
      // A head at step 4 with its stem up to 110: the rest must pass the stem
      // end, up to step 14 (120 .. 160).
      {"stem up through the staff", note_at(100, 4, 70), HEAD_EIGHTH_REST, 14},
      // The same note a column on: its head from x 138 is clear of the rest's
      // box, which ends at x 124.
      {"note one column on", note_at(150, 4, 70), HEAD_EIGHTH_REST, 6},
      // A quarter rest (60 high) over a head at step 2: from 6 (30 .. 90) it
      // clears the head's top at 30 only at step 8 (50 .. 110).
      {"quarter rest over a low head", note_at(100, 2, -70), HEAD_QUARTER_REST, 8},
      // A head on the top line with a flag from its stem end at 30 up to 90:
      // the rest passes both, up to step 14 (120 .. 160) above the head's top at 110.
      {"flagged head on the top line", note_at(100, 10, -70, 2), HEAD_EIGHTH_REST, 14},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MIDI_FreeAllNotes(upper_);
    MIDI_FreeAllNotes(lower_);
    Note* r = add_note(upper_, rest(100, row.head));
    add_note(lower_, row.other);
    clear_rests_of_voices(0);
    EXPECT_EQ(r->Step, row.expected);
  }
}

TEST_F(Rests, LowerRestSinksUnderTheUpperVoice) {
  // An upper note on the middle line with its stem up: the lower voice's
  // eighth rest goes from 6 (40 .. 80) down to 2 (0 .. 40), clear of the head's
  // foot at 50.
  add_note(upper_, note_at(100, 6, 70));
  Note* r = add_note(lower_, rest(100, HEAD_EIGHTH_REST));
  clear_rests_of_voices(0);
  EXPECT_EQ(r->Step, 2);
}

TEST_F(Rests, RestsOfBothVoicesAtOnceAreParted) {
  // The upper rest moves first, clear of the lower one (40 .. 80): to 12
  // (100 .. 140), the first place 2 dots or more above it.
  Note* high = add_note(upper_, rest(100, HEAD_EIGHTH_REST));
  Note* low = add_note(lower_, rest(100, HEAD_EIGHTH_REST));
  clear_rests_of_voices(0);
  EXPECT_EQ(high->Step, 12);
  EXPECT_EQ(low->Step, 6);
}

TEST_F(Rests, BeamOfTheOtherVoiceIsCleared) {
  // Two lower-voice eighths at steps 8 (x 100) and 6 (x 150), stems down to a
  // beam at height 10, whose band reaches up to 35. An upper rest at x 125
  // (box x 101 .. 149) from step 0 (-20 .. 20) meets the beam, then the
  // second stem (10 .. 60), the heads (50 .. 70 and 70 .. 90): step 12
  // (100 .. 140) is the first clear place.
  Note a = note_at(100, 8, -70);
  Note b = note_at(150, 6, -50);
  Note* first = add_note(lower_, a);
  Note* second = add_note(lower_, b);
  first->BeamNext = 1;
  second->BeamPrev = -1;
  first->Beam = second->Beam = BEAM_PRIMARY;
  first->Tails = second->Tails = 1;
  Note* r = add_note(upper_, rest(125, HEAD_EIGHTH_REST, 0));
  clear_rests_of_voices(0);
  EXPECT_EQ(r->Step, 12);
}

TEST_F(Rests, ALoneVoiceAndTheClassicRulesKeepTheirRests) {
  Note* r = add_note(upper_, rest(100, HEAD_EIGHTH_REST));
  Note* other = add_note(lower_, note_at(100, 6, -70));
  reset_remedies();
  clear_rests_of_voices(0);
  EXPECT_EQ(r->Step, 6);
  choose_remedy(&remedies_from_command_line, REMEDY_CLEAR_RESTS, true);
  lower_->DanNo = -1;
  clear_rests_of_voices(0);
  EXPECT_EQ(r->Step, 6);
  EXPECT_EQ(other->Step, 6);
}
