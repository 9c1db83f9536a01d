#include "score/drawnote.h"

#include <gtest/gtest.h>

#include <set>

#include "score/canvas.h"
#include "song/notes.h"

namespace {

constexpr int16_t R = 250;  // reference y of step 0

class DrawNote : public ScoreCanvas {
 protected:
  void SetUp() override {
    ScoreCanvas::SetUp();
    make_measures({1000});
    make_staves(2);
    gSystem->DanArray[1].Clef = 'T';
    gSystem->DanArray[1].Lines = 6;
    track_ = add_track(0);
  }

  static Note quarter(int32_t time, int8_t step, int16_t stem = 0) {
    Note note{};
    note.Time = time;
    note.Length = 480;
    note.Head = HEAD_FILLED;
    note.Step = step;
    note.Stem = stem;
    note.TailDir = stem < 0 ? -1 : 1;
    note.Tails = 1;
    return note;
  }

  int32_t index_of(const Note* note) { return MIDI_GetNoteIndex(track_, note); }
  void draw(Note* note, int16_t x) { draw_note(x, R, track_, index_of(note)); }

  std::set<int> inked_rows(int x) const {
    std::set<int> rows;
    for (int y = 0; y < 300; ++y)
      if (ink(x, y)) rows.insert(y);
    return rows;
  }

  Track* track_ = nullptr;
};

}  // namespace

TEST_F(DrawNote, SecondShiftedHeads) {
  Note upper = quarter(0, 7);
  upper.Flags = FLAG_HEAD_RIGHT;
  Note* shifted_up = add_note(track_, upper);
  Note carrier = quarter(480, 6, 70);
  Note* stem_up = add_note(track_, carrier);
  Note lower = quarter(960, 5);
  lower.Flags = FLAG_HEAD_LEFT | FLAG_SHARP;
  lower.TailDir = -1;
  Note* shifted_down = add_note(track_, lower);
  begin(300);
  draw(shifted_up, 200);
  draw(stem_up, 400);
  draw(shifted_down, 600);
  finish();
  // Up-stem chord: the upper head moves 24 dots right; the stem stays at x + 12.
  EXPECT_TRUE(glyph_at(GLYPH_FILLED_HEAD, 200 + 24 - 12, R - 70 - 9));
  EXPECT_TRUE(ink_count(412, R - 60 - 70, 412, R - 60) == 71);
  EXPECT_EQ(ink_count(388, R - 60 - 70, 388, R - 60 - 10), 0);
  // Down-stem chord: the lower head and its sharp move 24 dots left.
  EXPECT_TRUE(glyph_at(GLYPH_FILLED_HEAD, 600 - 24 - 12, R - 50 - 9));
  EXPECT_TRUE(glyph_at(GLYPH_SHARP, 600 - 24 - 36, R - 50 - 20));
}

TEST_F(DrawNote, DotsOnLinesAndSpaces) {
  Note line = quarter(0, 6);
  line.Flags = FLAG_DOT;
  Note* on_line = add_note(track_, line);
  Note space = quarter(480, 7);
  space.Flags = FLAG_DOT;
  Note* on_space = add_note(track_, space);
  begin(300);
  draw(on_line, 200);
  draw(on_space, 400);
  finish();
  // On a line the dot goes into the space above; in a space it stays level.
  EXPECT_TRUE(glyph_at(GLYPH_DOT, 218, R - 60 - 9));
  EXPECT_TRUE(glyph_at(GLYPH_DOT, 418, R - 70));
}

TEST_F(DrawNote, LedgerLines) {
  struct Row {
    int8_t step;
    std::set<int> rows;
  };
  // Head 5 draws nothing, so only the ledger lines appear.
  const Row rows[] = {
      {0, {R}}, {-2, {R + 20, R}}, {12, {R - 120}}, {13, {R - 120}}, {-1, {R}}, {6, {}},
  };
  int16_t x = 100;
  std::vector<std::pair<Note*, int16_t>> drawn;
  for (const Row& row : rows) {
    Note note = quarter(x, row.step);
    note.Head = 5;
    drawn.push_back({add_note(track_, note), x});
    x = int16_t(x + 100);
  }
  begin(300);
  for (auto& [note, at] : drawn) draw(note, at);
  finish();
  for (size_t i = 0; i < drawn.size(); ++i) {
    int16_t at = drawn[i].second;
    EXPECT_EQ(inked_rows(at), rows[i].rows) << int(rows[i].step);
    for (int y : rows[i].rows) {
      EXPECT_TRUE(ink(at - 20, y) && ink(at + 20, y));
      EXPECT_FALSE(ink(at - 21, y) || ink(at + 21, y));
    }
  }
}

// A whole rest hangs from the line above its step and gets a ledger line
// there below step 0 or from step 10; a half rest stands on its line and gets
// one at step 0 or below, or above 10. The ledger reaches 25 dots either side,
// past the 15 of the rest.
TEST_F(DrawNote, RestsOutsideTheStaffGetALedgerLine) {
  struct Row {
    uint8_t head;
    int8_t step;
    bool ledger;
  };
  const Row rows[] = {
      {HEAD_WHOLE_REST, 10, true}, {HEAD_WHOLE_REST, 9, false}, {HEAD_WHOLE_REST, 0, false}, {HEAD_WHOLE_REST, -1, true},
      {HEAD_HALF_REST, 0, true},   {HEAD_HALF_REST, 1, false},  {HEAD_HALF_REST, 10, false}, {HEAD_HALF_REST, 11, true},
  };
  int16_t x = 60;
  std::vector<std::pair<Note*, int16_t>> drawn;
  for (const Row& row : rows) {
    Note rest = quarter(x, row.step);
    rest.Head = row.head;
    rest.Flags = FLAG_REST;
    drawn.push_back({add_note(track_, rest), x});
    x = int16_t(x + 80);
  }
  begin(300);
  for (auto& [note, at] : drawn) draw(note, at);
  finish();
  for (size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "head " << int(rows[i].head) << " step " << int(rows[i].step));
    const int16_t at = drawn[i].second;
    const int y = R - rows[i].step * 10;
    const int ledger_y = rows[i].head == HEAD_WHOLE_REST ? y - 20 : y;
    EXPECT_EQ(ink(at - 25, ledger_y) && ink(at + 25, ledger_y), rows[i].ledger);
    EXPECT_FALSE(ink(at - 26, ledger_y) || ink(at + 26, ledger_y));
    // The rest itself in either case.
    EXPECT_TRUE(ink(at, rows[i].head == HEAD_WHOLE_REST ? y - 15 : y - 5));
  }
}

// The cymbal and open drum heads have their stem start 12 dots from the
// head's centre, the cross at the centre itself.
TEST_F(DrawNote, CrossHeadStemStartsAtItsCentre) {
  struct Row {
    uint8_t head;
    bool from_centre;
  };
  const Row rows[] = {
      {HEAD_DRUM_CROSS, true}, {HEAD_DRUM_OPEN, false}, {HEAD_DRUM_CYMBAL, false}, {HEAD_DRUM_CYMBAL_LONG, false}};
  int16_t x = 100;
  std::vector<std::pair<Note*, int16_t>> drawn;
  for (const Row& row : rows) {
    Note drum = quarter(x, 6, 70);
    drum.Head = row.head;
    drawn.push_back({add_note(track_, drum), x});
    x = int16_t(x + 100);
  }
  begin(300);
  for (auto& [note, at] : drawn) draw(note, at);
  finish();
  const int y = R - 60;
  for (size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(int(rows[i].head));
    const int16_t at = drawn[i].second;
    // Above the head's box (which starts 9 dots above the centre), the stem
    // runs from 10 dots above the centre to its end at 70 only when it starts
    // at the centre; otherwise from 12 above.
    EXPECT_EQ(ink(at, y - 10) && ink(at, y - 11), rows[i].from_centre);
    EXPECT_TRUE(ink(at, y - 12) && ink(at, y - 70));
    EXPECT_FALSE(ink(at, y - 71));
  }
}

TEST_F(DrawNote, TieFromThePreviousSystemEntersFromTheLeft) {
  Note tied = quarter(0, 6, 70);
  tied.Link = -1;
  Note* note = add_note(track_, tied);
  begin(300);
  draw(note, 300);
  finish();
  // Stem up: the arc hangs below the heads, from x - 88 to x - 12.
  int y = R - 60 + 12;
  EXPECT_GT(ink_count(300 - 88, y, 300 - 88, y + 30), 0);
  EXPECT_GT(ink_count(300 - 13, y, 300 - 13, y + 30), 0);
  EXPECT_EQ(ink_count(300 - 89, y - 30, 300 - 89, y + 30), 0);
  EXPECT_EQ(ink_count(300 - 12, y, 300 - 12, y + 30), 0);
  EXPECT_EQ(ink_count(200, y - 30, 300 - 89, y + 30), 0);
}

TEST_F(DrawNote, ShortTieIsWidenedTo48Dots) {
  Note* from = add_note(track_, quarter(0, 6, 70));
  Note to_note = quarter(480, 6, 70);
  Note* to = add_note(track_, to_note);
  to->Link = -1;
  begin(300);
  draw(from, 100);
  draw(to, 130);
  finish();
  // 112 .. 118 is 6 dots: each end moves out by 21.
  int y = R - 60 + 12;
  EXPECT_GT(ink_count(91, y, 91, y + 30), 0);
  EXPECT_GT(ink_count(138, y, 138, y + 30), 0);
  EXPECT_EQ(ink_count(90, y, 90, y + 30), 0);
  EXPECT_EQ(ink_count(139, y + 10, 139, y + 30), 0);
}

TEST_F(DrawNote, HammerOnAndPullOffOnAGuitarTrack) {
  track_->TrackFlags = TRACK_GUITAR_OR_BASS;
  struct Row {
    int8_t from_pitch, from_step, to_pitch, to_step;
    const char* letter;
    const char* other;
  };
  const Row rows[] = {{67, 4, 69, 5, "H", "P"}, {69, 5, 67, 4, "P", "H"}};
  for (const Row& row : rows) {
    MIDI_FreeAllNotes(track_);
    Note a = quarter(0, row.from_step, 70);
    a.Pitch = row.from_pitch;
    Note b = quarter(480, row.to_step, 70);
    b.Pitch = row.to_pitch;
    Note* from = add_note(track_, a);
    Note* to = add_note(track_, b);
    to->Link = -1;
    begin(300);
    draw(from, 100);
    draw(to, 160);
    finish();
    // Stems up: the arc runs 12 dots below the heads (112 .. 148, widened to
    // 106 .. 154), the letter 12 dots below it.
    int y0 = R - row.from_step * 10 + 12;
    int y1 = R - row.to_step * 10 + 12;
    int mx = (112 + 148) / 2;
    int my = (y0 + y1) / 2 + 12;
    auto expect = [&](const char* letter) {
      return [=](ImageHandle* ih, int ox, int oy) {
        draw_slur_ih(ih, 106 + ox, y0 + oy, 154 + ox, y1 + oy, -1, 21);
        printf_ih(ih, 8, 0x4400, mx + ox, my + oy, letter);
      };
    };
    EXPECT_TRUE(looks_like(mx - 8, my, 16, 32, expect(row.letter))) << row.letter;
    EXPECT_FALSE(looks_like(mx - 8, my, 16, 32, expect(row.other))) << row.letter;
  }
}

TEST_F(DrawNote, FretNumbersAtDoubleAndNormalWidth) {
  Track* tab = add_track(1);
  tab->TabStrings = 6;
  tab->TabChannel = 4;
  Note note{};
  note.Channel = 5;  // second string, open B (71) under a G-clef staff
  note.Bend = 74;
  Note* three = add_note(tab, note);
  note.Bend = 83;
  note.Time = 480;
  Note* twelve = add_note(tab, note);
  begin(300);
  draw_note_tab(tab, three, 100, 100);
  draw_note_tab(tab, twelve, 300, 100);
  finish();
  EXPECT_TRUE(looks_like(100, 100, 30, 30,
                         [](ImageHandle* ih, int ox, int oy) { printf_ih(ih, 4, 0x2410, 100 + ox, 100 + oy, "3"); }));
  EXPECT_TRUE(looks_like(300, 100, 30, 30,
                         [](ImageHandle* ih, int ox, int oy) { printf_ih(ih, 4, 0x2400, 300 + ox, 100 + oy, "12"); }));
  // One digit at double width covers 24 columns, as do two at normal width.
  EXPECT_GT(ink_count(112, 100, 123, 123), 0);
  EXPECT_EQ(ink_count(124, 95, 140, 130), 0);
  EXPECT_EQ(ink_count(324, 95, 340, 130), 0);
}

// Fret numbers under a staff that is not in the G clef: the open strings of a
// 4-string (55 50 45 40), 5-string (55 50 45 40 35) or 6-string (64 59 55 50
// 45 40) instrument.
TEST_F(DrawNote, FretNumbersFromTheOpenStringsOfTheInstrument) {
  gSystem->DanArray[0].Clef = 'F';
  struct Row {
    uint8_t strings;
    uint8_t channel;  // string = channel - 1
    int8_t bend;
    const char* fret;
  };
  const Row rows[] = {
      {4, 3, 50, "5"},  // third string, open 45
      {5, 5, 38, "3"},  // fifth string, open 35
      {6, 1, 66, "2"},  // first string, open 64
      {6, 6, 47, "7"},  // sixth string, open 40
  };
  Track* tab = add_track(1);
  tab->TabChannel = 1;
  int16_t x = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fret);
    tab->TabStrings = row.strings;
    Note note{};
    note.Channel = row.channel;
    note.Bend = row.bend;
    Note* drawn = add_note(tab, note);
    begin(300);
    draw_note_tab(tab, drawn, x, 100);
    finish();
    const char* fret = row.fret;
    EXPECT_TRUE(looks_like(x, 100, 30, 30,
                           [&](ImageHandle* ih, int ox, int oy) { printf_ih(ih, 4, 0x2410, x + ox, 100 + oy, fret); }));
  }
}

TEST_F(DrawNote, OneBracketPerTripletGroup) {
  Note* notes[3];
  for (int i = 0; i < 3; ++i) {
    Note eighth = quarter(i * 160, 6, 70);
    eighth.Length = 240;
    eighth.Flags = FLAG_TRIPLET;
    eighth.XOffset = int16_t(18 + 30 * i);
    notes[i] = add_note(track_, eighth);
  }
  begin(300);
  for (Note* note : notes) draw(note, int16_t(100 + note->XOffset));
  finish();
  // The notes stay triplets; only the first one starts a bracket.
  for (Note* note : notes) EXPECT_EQ(note->Flags, FLAG_TRIPLET);
  // Stem ends at R - 60 - 70; the bracket 24 above them from the first head
  // to 24 beyond the last, open around the 3 (x 148 .. 171).
  const int y = R - 130 - 24;
  EXPECT_FALSE(ink(117, y));
  EXPECT_EQ(ink_count(118, y, 145, y), 145 - 118 + 1);
  EXPECT_EQ(ink_count(146, y, 147, y), 0);
  EXPECT_EQ(ink_count(172, y, 173, y), 0);
  EXPECT_EQ(ink_count(174, y, 202, y), 202 - 174 + 1);
  EXPECT_FALSE(ink(203, y));
  EXPECT_EQ(ink_count(118, y, 118, y + 12), 13);
  EXPECT_EQ(ink_count(202, y, 202, y + 12), 13);
  // The 3 sits in a 24 x 24 box centred on the bracket; nothing else above.
  EXPECT_TRUE(looks_like(148, y - 12, 24, 10, [=](ImageHandle* ih, int ox, int oy) {
    draw_zoom_ih(ih, 148 + ox, y - 12 + oy, 171 + ox, y + 11 + oy, 1, 0, 0, text_glyph('3'));
  }));
  EXPECT_EQ(ink_count(100, 0, 300, y - 13), 0);
}

TEST_F(DrawNote, BracketEndsIgnoreStemsPointingTheOtherWay) {
  // Stems up, down, down: the bracket goes below (the last stem's way). The
  // first end must not take that note's up stem end (R - 130), or the bracket
  // would run through the heads; it takes the lowest stem end, R - 10.
  const int8_t steps[] = {6, 8, 10};
  const int16_t stems[] = {70, -70, -70};
  Note* notes[3];
  for (int i = 0; i < 3; ++i) {
    Note note = quarter(i * 320, steps[i], stems[i]);
    note.Length = 480;
    note.Flags = FLAG_TRIPLET;
    note.XOffset = int16_t(18 + 40 * i);
    notes[i] = add_note(track_, note);
  }
  begin(300);
  for (Note* note : notes) draw(note, int16_t(100 + note->XOffset));
  finish();
  const int left_x = 100 + 18 - 24;
  EXPECT_TRUE(ink(left_x, R - 10 + 24));
  EXPECT_FALSE(ink(left_x, R - 130 + 24));
}

TEST_F(DrawNote, RestsAloneAreBracketedAboveTheStaff) {
  Note* rests[2];
  for (int i = 0; i < 2; ++i) {
    Note rest{};
    rest.Time = i * 320;
    rest.Length = 480;
    rest.Head = HEAD_QUARTER_REST;
    rest.Step = 6;
    rest.Flags = FLAG_TRIPLET | FLAG_REST;
    rest.XOffset = int16_t(18 + 40 * i);
    rests[i] = add_note(track_, rest);
  }
  begin(300);
  draw(rests[0], 118);
  finish();
  // 24 dots above the top line (R - 100).
  const int y = R - 100 - 24;
  EXPECT_TRUE(ink(118, y));
  EXPECT_TRUE(ink(130, y));
  EXPECT_TRUE(ink(182, y));
  EXPECT_FALSE(ink(183, y));
}

TEST_F(DrawNote, BeamedSixteenthHasAPrimaryBeamAndAHook) {
  Note sixteenth = quarter(0, 6, 70);
  sixteenth.Length = 120;
  sixteenth.Tails = 0;
  sixteenth.BeamNext = 1;
  sixteenth.Beam = BEAM_PRIMARY | BEAM_HOOK2_FORWARD;
  sixteenth.XOffset = 18;
  Note* first = add_note(track_, sixteenth);
  Note eighth = quarter(120, 6, 70);
  eighth.XOffset = 78;
  add_note(track_, eighth);
  begin(300);
  draw(first, 118);
  finish();
  // Stem x 130, stem end y R - 130; the beam 5 rows down from there to the
  // next stem 60 dots on, the hook 15 dots long 10 dots lower.
  const int top = R - 130;
  EXPECT_EQ(ink_count(130, top, 189, top + 4), 60 * 5);
  EXPECT_EQ(ink_count(190, top, 190, top + 4), 0);
  EXPECT_EQ(ink_count(131, top + 10, 144, top + 14), 14 * 5);
  EXPECT_EQ(ink_count(145, top + 10, 189, top + 14), 0);
  EXPECT_EQ(ink_count(131, top + 5, 189, top + 9), 0);
}

TEST_F(DrawNote, FlagsOfUnbeamedNotes) {
  Note up = quarter(0, 6, 70);
  up.Tails = 2;
  Note* eighth_up = add_note(track_, up);
  Note down = quarter(480, 6, -70);
  down.Tails = 3;
  Note* sixteenth_down = add_note(track_, down);
  begin(300);
  draw(eighth_up, 100);
  draw(sixteenth_down, 300);
  finish();
  EXPECT_TRUE(looks_like(113, R - 130, 31, 60, [](ImageHandle* ih, int ox, int oy) {
    put_font_ih(ih, 0, 0x2400, 112 + ox, R - 130 + oy, GLYPH_ONE_FLAG);
  }));
  EXPECT_TRUE(looks_like(289, R + 10 - 60, 31, 60, [](ImageHandle* ih, int ox, int oy) {
    put_font_ih(ih, 0, 0x3020, 288 + ox, R + 10 + oy, GLYPH_ONE_FLAG + 1);
  }));
}

TEST_F(DrawNote, StaccatoDotsAtTheHeadAwayFromTheStem) {
  Note up = quarter(0, 6, 70);
  up.Flags = FLAG_STACCATO;
  Note* on_line = add_note(track_, up);
  Note down = quarter(480, 7, -70);
  down.Flags = FLAG_STACCATO;
  Note* in_space = add_note(track_, down);
  Note drum = quarter(960, 6, 70);
  drum.Flags = FLAG_STACCATO;
  drum.Channel = gSystem->DrumsCh;
  Note* on_drums = add_note(track_, drum);
  begin(300);
  draw(on_line, 100);
  draw(in_space, 300);
  draw(on_drums, 500);
  finish();
  // A head on a line: the dot in the space below it, clear of the head; in a
  // space: one space on.
  EXPECT_TRUE(glyph_at(GLYPH_DOT, 100 - 2, R - 60 + 13 - 2));
  EXPECT_TRUE(glyph_at(GLYPH_DOT, 300 - 2, R - 70 - 20 - 2));
  // Nothing beyond the stem ends.
  EXPECT_EQ(ink_count(90, R - 60 - 90, 130, R - 60 - 71), 0);
  EXPECT_EQ(ink_count(270, R - 70 + 71, 310, R - 70 + 90), 0);
  EXPECT_EQ(ink_count(490, R - 60 + 11, 510, R - 60 + 15), 0);
}

TEST_F(DrawNote, OctaveMarksOverAndUnderRunsOfNotes) {
  // Two notes written an octave low under an "8va", then one two octaves high
  // under a "15mb", all in measure 0 of a five-line staff (top line y 150,
  // bottom line y 230).
  Note a = quarter(0, 14, -80);
  a.Flags = FLAG_OTTAVA_ABOVE;
  Note b = quarter(480, 15, -90);
  b.Flags = FLAG_OTTAVA_ABOVE;
  Note c = quarter(960, -4, 100);
  c.Flags = FLAG_OTTAVA_BELOW | FLAG_OTTAVA_TWO;
  Note* first = add_note(track_, a);
  Note* second = add_note(track_, b);
  Note* low = add_note(track_, c);
  begin(400);
  draw(first, 200);
  draw(second, 300);
  draw(low, 400);
  draw_octave_marks(track_, 0, R);
  finish();
  // Above: the highest head top is y 100 - 10; the text's foot 8 dots higher,
  // from the first head's left edge; dashes from after the text (188 + 3 x 16
  // + 6) to the last head's right edge, where a hook hangs down 12 dots.
  EXPECT_TRUE(looks_like(188, 50, 48, 32,
                         [](ImageHandle* ih, int ox, int oy) { printf_ih(ih, 8, 0x3000, 188 + ox, 82 + oy, "8va"); }));
  EXPECT_EQ(ink_count(242, 66, 249, 66), 8);
  EXPECT_EQ(ink_count(250, 66, 255, 66), 0);
  EXPECT_EQ(ink_count(256, 66, 263, 66), 8);
  EXPECT_EQ(ink_count(312, 66, 312, 78), 13);
  // Below: a lone note's mark is its text alone, under the bottom line (its
  // head's foot, y 300, lies lower: 290 + 10), top at 308.
  EXPECT_TRUE(looks_like(388, 308, 64, 32,
                         [](ImageHandle* ih, int ox, int oy) { printf_ih(ih, 8, 0x2400, 388 + ox, 308 + oy, "15mb"); }));
}

TEST_F(DrawNote, AnOctaveMarkRunsOnPastNotesOfTheOtherHand) {
  // Two notes under an "8vb" with a note above the middle line between them:
  // one mark from the first to the last; a low unmarked note ends the run.
  Note low = quarter(0, -4, 100);
  low.Flags = FLAG_OTTAVA_BELOW;
  Note high = quarter(480, 10, -70);
  Note low_again = quarter(960, -5, 100);
  low_again.Flags = FLAG_OTTAVA_BELOW;
  Note unmarked = quarter(1440, 2, 70);
  Note last = quarter(1920, -4, 100);
  last.Flags = FLAG_OTTAVA_BELOW;
  Note* notes[] = {add_note(track_, low), add_note(track_, high), add_note(track_, low_again),
                   add_note(track_, unmarked), add_note(track_, last)};
  begin(400);
  for (int k = 0; k < 5; ++k) draw(notes[k], int16_t(200 + 100 * k));
  draw_octave_marks(track_, 0, R);
  finish();
  // The lowest head of the first run ends at y 250 + 50 + 10: the text's
  // top at 318; its dashes (at 318 + 16) reach x 412, where the hook rises.
  EXPECT_TRUE(looks_like(188, 318, 48, 32,
                         [](ImageHandle* ih, int ox, int oy) { printf_ih(ih, 8, 0x2400, 188 + ox, 318 + oy, "8vb"); }));
  EXPECT_EQ(ink_count(242, 334, 249, 334), 8);
  EXPECT_EQ(ink_count(412, 322, 412, 334), 13);
  EXPECT_EQ(ink_count(413, 334, 580, 334), 0);
  // The last note has a mark of its own, below its head (y 290 + 10 + 8).
  EXPECT_TRUE(looks_like(588, 308, 48, 32,
                         [](ImageHandle* ih, int ox, int oy) { printf_ih(ih, 8, 0x2400, 588 + ox, 308 + oy, "8vb"); }));
}
