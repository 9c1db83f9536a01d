#include "score/draw.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "notation/clefs.h"
#include "score/canvas.h"
#include "song/remedies.h"

namespace {

constexpr uint8_t DRUMS = 10;

int16_t digit(int d) { return int16_t(GLYPH_DIGIT_0 + d); }

class Draw : public ScoreCanvas {
 protected:
  // One staff whose top line lies at y 60.
  void one_staff(std::initializer_list<int32_t> widths) {
    make_measures(widths);
    make_staves(1);
    gSystem->DanArray[0].Y = 60;
    gSystem->DanArray[0].Above = 40;
    gSystem->DanArray[0].Below = 160;
  }

  bool full_column(int x, int y0, int y1) const { return ink_count(x, y0, x, y1) == y1 - y0 + 1; }

  Key two_sharps_{nullptr, 0, 7, 0, 2, 0};
  Key three_sharps_{nullptr, 1920, 8, 0, 3, 0};
  Rhythm three_four_{nullptr, 0, 1440, 480, 0, 3, 4};
  Rhythm twelve_eight_{nullptr, 0, 2880, 240, 0, 12, 8};
  Rhythm ten_eight_{nullptr, 0, 2400, 240, 0, 10, 8};
  Rhythm three_sixteen_{nullptr, 0, 360, 120, 0, 3, 16};
};

}  // namespace

TEST_F(Draw, KeyChangeFromTwoSharpsToThree) {
  one_staff({200, 200});
  MIDI_GetMeasure(0)->Key = &two_sharps_;
  MIDI_GetMeasure(1)->Key = &three_sharps_;
  begin(300);
  draw_bar(0, 0, 80);
  // Two naturals (24 each), a double bar (10) and three sharps (24 each).
  EXPECT_EQ(draw_key(1, 100, 60, 0, 1), 130);
  finish();
  // Naturals on F (step 10) and C (step 7), each sign centred on its step.
  EXPECT_TRUE(glyph_at(GLYPH_NATURAL, 100, 60 + 100 - 100 - 20));
  EXPECT_TRUE(glyph_at(GLYPH_NATURAL, 124, 60 + 100 - 70 - 20));
  EXPECT_TRUE(full_column(148, 60, 140));
  EXPECT_TRUE(full_column(153, 60, 140));
  EXPECT_EQ(ink_count(149, 60, 152, 140), 0);
  EXPECT_TRUE(glyph_at(GLYPH_SHARP, 158, 40));
  EXPECT_TRUE(glyph_at(GLYPH_SHARP, 182, 70));
  EXPECT_TRUE(glyph_at(GLYPH_SHARP, 206, 30));
}

TEST_F(Draw, KeySignatureOfTheNextSystemAndUnchangedKeys) {
  one_staff({200, 200, 200});
  MIDI_GetMeasure(0)->Key = &two_sharps_;
  MIDI_GetMeasure(1)->Key = &three_sharps_;
  MIDI_GetMeasure(2)->Key = &three_sharps_;
  MIDI_DrawingStatus(0);
  EXPECT_EQ(draw_key(1, 0, 0, 0, 0), 72);
  EXPECT_EQ(draw_key(2, 0, 0, 0, 1), 0);
  EXPECT_EQ(draw_key(2, 0, 0, 0, 0), 72);
  MIDI_DrawingStatus(1);
}

TEST_F(Draw, KeysOfEightOrNineSharpsDrawSevenSigns) {
  one_staff({200});
  Key nine{nullptr, 0, 14, 0, 9, 0};
  MIDI_GetMeasure(0)->Key = &nine;
  MIDI_DrawingStatus(0);
  EXPECT_EQ(draw_key(0, 0, 0, 0, 0), 7 * 24);
  MIDI_DrawingStatus(1);
}

TEST_F(Draw, TimeSignatureOnlyAtChangesAndInCountInBars) {
  one_staff({200, 200, 200, 200});
  MIDI_GetMeasure(2)->Rhythm = &three_four_;
  MIDI_DrawingStatus(0);
  EXPECT_EQ(draw_rhythm(0, 0, 0, 0), 40);
  EXPECT_EQ(draw_rhythm(1, 0, 0, 0), 0);
  // Digits 40 wide plus 5; with a double bar 10 more.
  EXPECT_EQ(draw_rhythm(2, 0, 0, 0), 45);
  EXPECT_EQ(draw_rhythm(2, 0, 0, 1), 55);
  EXPECT_EQ(draw_rhythm(3, 0, 0, 0), 40);
  gSystem->Song->CountBars = 1;
  EXPECT_EQ(draw_rhythm(1, 0, 0, 0), 40);
  MIDI_DrawingStatus(1);
}

TEST_F(Draw, TimeSignatureDigits) {
  one_staff({200, 200, 200, 200, 200});
  MIDI_GetMeasure(1)->Rhythm = &three_four_;
  MIDI_GetMeasure(2)->Rhythm = &twelve_eight_;
  MIDI_GetMeasure(3)->Rhythm = &ten_eight_;
  MIDI_GetMeasure(4)->Rhythm = &three_sixteen_;
  begin(300);
  EXPECT_EQ(draw_rhythm(0, 100, 60, 0), 40);
  EXPECT_EQ(draw_rhythm(1, 200, 60, 0), 45);
  EXPECT_EQ(draw_rhythm(2, 300, 60, 0), 85);
  EXPECT_EQ(draw_rhythm(3, 400, 60, 0), 85);
  EXPECT_EQ(draw_rhythm(4, 500, 60, 0), 85);
  finish();
  EXPECT_TRUE(glyph_at(GLYPH_COMMON_TIME, 100, 80));
  // 3 above 4.
  EXPECT_TRUE(glyph_at(digit(3), 200, 60));
  EXPECT_TRUE(glyph_at(digit(4), 200, 100));
  // 1 and 2 side by side, the 8 centred under them.
  EXPECT_TRUE(glyph_at(digit(1), 300, 60));
  EXPECT_TRUE(glyph_at(digit(2), 340, 60));
  EXPECT_TRUE(glyph_at(digit(8), 320, 100));
  EXPECT_TRUE(glyph_at(digit(1), 400, 60));
  EXPECT_TRUE(glyph_at(digit(0), 440, 60));
  EXPECT_TRUE(glyph_at(digit(8), 420, 100));
  // A two-digit denominator: 1 and 6, the 3 centred over them.
  EXPECT_TRUE(glyph_at(digit(3), 520, 60));
  EXPECT_TRUE(glyph_at(digit(1), 500, 100));
  EXPECT_TRUE(glyph_at(digit(6), 540, 100));
}

TEST_F(Draw, SystemEndsInAPlainBarAndTheSongInAThinAndAThickBar) {
  one_staff({200, 200, 200});
  add_track(0);
  gSystem->DanMeasureCount = 2;
  begin(300);
  draw_score(0, 0, 0);
  finish();
  // Left line at 10, clef 64, 4/4 40: measures start at 114 + 20.
  EXPECT_TRUE(full_column(10, 60, 140));
  // Between the measures a bar at 134 + 200 + 20 = 354.
  EXPECT_TRUE(full_column(354, 60, 140));
  // The system's last measure ends at 359 + 20 + 200 + 20 = 599, no advance.
  EXPECT_TRUE(full_column(599, 60, 140));
  EXPECT_TRUE(ink(599, 60));
  EXPECT_FALSE(ink(600, 60));
  EXPECT_FALSE(ink(600, 140));

  gSystem->DanMeasureCount = 1;
  begin(300);
  draw_score(0, 0, 2);
  finish();
  // No time signature again: the measure starts at 74 + 20, ends at 314.
  EXPECT_EQ(ink_count(75, 61, 313, 79), 0);
  EXPECT_TRUE(full_column(314, 60, 140));
  EXPECT_EQ(ink_count(315, 70, 318, 70), 0);
  for (int x = 319; x <= 324; ++x) EXPECT_TRUE(full_column(x, 60, 140)) << x;
  EXPECT_FALSE(ink(325, 70));
}

TEST_F(Draw, StaffWithoutTrackGetsLinesToTheEndOfItsTimeSignature) {
  one_staff({200});
  gSystem->DanMeasureCount = 1;
  begin(300);
  draw_score(0, 0, 0);
  finish();
  for (int line = 0; line < 5; ++line) {
    EXPECT_TRUE(ink(114, 60 + 20 * line)) << line;
    EXPECT_FALSE(ink(115, 60 + 20 * line)) << line;
  }
}

TEST_F(Draw, TwoTracksOnOneStaffStartTheirMeasuresTogether) {
  one_staff({200});
  Note note{};
  note.Head = HEAD_FILLED;
  note.Step = 6;
  note.XOffset = 18;
  Note* first = add_note(add_track(0), note);
  Note* second = add_note(add_track(0), note);
  gSystem->DanMeasureCount = 1;
  begin(300);
  draw_score(0, 0, 0);
  finish();
  EXPECT_EQ(first->DrawX, 134 + 18);
  EXPECT_EQ(second->DrawX, 134 + 18);
  EXPECT_EQ(first->DrawY, 60 + 100 - 60);
}

TEST_F(Draw, NamesAndBraceOfAGroup) {
  one_staff({200});
  std::strcpy(gSystem->DanArray[0].Name1, "Pf");
  add_track(0);
  gSystem->DanMeasureCount = 1;
  begin(300);
  draw_score(84, 0, 0);
  finish();
  // Name cells of 28 x 56 centred on the staff's middle (y 100).
  EXPECT_TRUE(glyph_at(text_glyph('P'), 0, 72));
  EXPECT_TRUE(glyph_at(text_glyph('f'), 28, 72));
  // The brace's upper end 20 dots above the top line, 10 left of the line
  // (its right part meets the line and the staff lines).
  EXPECT_TRUE(looks_like(84, 40, 10, 20, [](ImageHandle* ih, int ox, int oy) {
    put_font_ih(ih, 0, 0x2400, 84 + ox, 40 + oy, GLYPH_BRACE_END);
  }));
  EXPECT_TRUE(full_column(94, 60, 140));
}

TEST_F(Draw, TablatureStaffShowsLettersButNoSigns) {
  make_measures({200});
  MIDI_GetMeasure(0)->Key = &two_sharps_;
  make_staves(1, 6);
  gSystem->DanArray[0].Y = 60;
  gSystem->DanArray[0].Clef = 'T';
  Track* tab = add_track(0);
  tab->TabStrings = 6;
  gSystem->DanMeasureCount = 1;
  MIDI_SetCurrentTrackNo(0);
  MIDI_DrawingStatus(0);
  // The room of the signs stays.
  EXPECT_EQ(draw_key(0, 0, 0, 0, 0), 48);
  MIDI_DrawingStatus(1);
  begin(300);
  draw_score(0, 0, 0);
  finish();
  // t = 100 / 3 = 33: letters at 32 dots high, double width, from x 20.
  EXPECT_TRUE(looks_like(20, 60, 40, 120, [](ImageHandle* ih, int ox, int oy) {
    put_font_ih(ih, 8, 0x2850, 20 + ox, 60 + 16 + oy, text_glyph('T'));
    put_font_ih(ih, 8, 0x2850, 20 + ox, 60 + 16 + 33 + oy, text_glyph('A'));
    put_font_ih(ih, 8, 0x2850, 20 + ox, 60 + 16 + 66 + oy, text_glyph('B'));
    for (int line = 0; line < 6; ++line)
      draw_zoom_ih(ih, 20 + ox, 60 + 20 * line + oy, 59 + ox, 60 + 20 * line + oy, 1, 0, 0, GLYPH_SOLID);
  }));
  // No sharps in the key's room (x 74 .. 121) between the lines.
  EXPECT_EQ(ink_count(74, 61, 121, 79), 0);
}

namespace {

// A drum track alone on a bass staff in D major (two sharps), one measure.
void drum_staff(Key* key) {
  MIDI_GetMeasure(0)->Key = key;
  MIDI_InitDan(1);
  Dan* dan = MIDI_GetDan(0);
  dan->Lines = 5;
  dan->Clef = 'F';
  dan->DanFlags = DAN_GROUP_FIRST | DAN_GROUP_LAST;
  dan->Y = 60;
  Track* drums = MIDI_AddTrack(1);
  drums->DanNo = 0;
  drums->Clef = 'F';
  Note snare{};
  snare.Length = 480;
  snare.Channel = DRUMS;
  snare.Pitch = 38;
  snare.Step = 7;
  insert_note(drums, 0, &snare);
  gather_staff_clefs(drums);
  plan_staff_clefs();
  gSystem->DanMeasureCount = 1;
}

}  // namespace

TEST_F(Draw, PercussionStaffShowsItsClefAndNoKey) {
  for (bool percussion : {false, true}) {
    SCOPED_TRACE(percussion);
    TearDown();
    SetUp();
    make_measures({200});
    if (percussion) choose_remedy(&remedies_from_command_line, REMEDY_PERCUSSION, true);
    drum_staff(&two_sharps_);
    begin(300);
    draw_score(0, 0, 0);
    finish();
    // The clef from x0 = 10 (right of the brace, x 0 .. 14); the staff's
    // reference y is 160, its middle line 100.
    // The glyph with the staff lines (from x 10) across the rectangle from x.
    auto on_staff = [](int16_t glyph, int gx, int gy, int x) {
      return [=](ImageHandle* ih, int ox, int oy) {
        put_font_ih(ih, 0, 0, gx + ox, gy + oy, glyph);
        for (int line = 0; line < 5; ++line)
          draw_zoom_ih(ih, std::max(x - 8, 10) + ox, 60 + 20 * line + oy, x + 70 + ox, 60 + 20 * line + oy, 1, 0, 0,
                       GLYPH_SOLID);
      };
    };
    if (percussion)
      EXPECT_TRUE(looks_like(15, 60, 59, 81, on_staff(GLYPH_PERCUSSION_CLEF, 20, 100 - 20, 15)));
    else
      EXPECT_TRUE(looks_like(15, 60, 59, 81, on_staff(GLYPH_F_CLEF, 10, 100 - 40, 15)));
    // The key's room of two signs (x 74 .. 121) keeps signs only without the
    // percussion clef: F sharp on the bass staff's top line.
    int ink_between_lines = 0;
    for (int line = 0; line < 4; ++line) ink_between_lines += ink_count(74, 61 + 20 * line, 121, 79 + 20 * line);
    if (percussion)
      EXPECT_EQ(ink_between_lines, 0);
    else
      EXPECT_TRUE(looks_like(74, 60, 24, 40, on_staff(GLYPH_SHARP, 74, 60 + 20 + 100 - 100 - 20, 74)));
  }
  reset_remedies();
}

TEST_F(Draw, KeyChangeIsLeftOutOnAPercussionStaffButItsRoomAndDoubleBarStay) {
  make_measures({200, 200});
  choose_remedy(&remedies_from_command_line, REMEDY_PERCUSSION, true);
  drum_staff(&two_sharps_);
  MIDI_GetMeasure(1)->Key = &three_sharps_;
  MIDI_SetCurrentTrackNo(0);
  begin(300);
  draw_bar(0, 0, 80);
  EXPECT_EQ(draw_key(1, 100, 60, 20, 1), 130);
  finish();
  // Naturals and sharps are not drawn; the double bar at 148 and 153 is.
  EXPECT_EQ(ink_count(100, 0, 147, 299), 0);
  EXPECT_TRUE(full_column(148, 60, 140));
  EXPECT_TRUE(full_column(153, 60, 140));
  EXPECT_EQ(ink_count(154, 0, 229, 299), 0);
  reset_remedies();
}

TEST_F(Draw, ClefChangeIsDrawnSmallBeforeTheBarLine) {
  for (bool changes : {false, true}) {
    SCOPED_TRACE(changes);
    TearDown();
    SetUp();
    one_staff({200, 200});
    gSystem->DanArray[0].Clef = 'F';
    if (changes) choose_remedy(&remedies_from_command_line, REMEDY_CLEF_CHANGES, true);
    Track* bass = add_track(0);
    bass->Clef = 'F';
    // Measure 0 around C3 (bass step 5), measure 1 on A4, B4, C5 (steps 17 to
    // 19, above the third ledger line).
    const int8_t steps[] = {5, 5, 5, 17, 18, 19};
    for (int k = 0; k < 6; ++k) {
      Note note{};
      note.Time = k * 480 + (k >= 3 ? 480 : 0);
      note.Length = 480;
      note.Measure = MeasureIndex(k >= 3 ? 1 : 0);
      note.Channel = 1;
      note.Step = steps[k];
      insert_note(bass, k, &note);
    }
    gather_staff_clefs(bass);
    plan_staff_clefs();
    for (int32_t m = 0; m < 2; ++m) write_staff_clefs(bass, m);
    for (Note* note = bass->NoteList; note != nullptr; note = note->Next) note->Head = HEAD_NONE;
    EXPECT_EQ(clef_change_width(1), changes ? 48 : 0);
    EXPECT_EQ(clef_change_width(0), 0);
    gSystem->DanMeasureCount = 2;
    begin(300);
    draw_score(0, 0, 0);
    finish();
    // Clef 64 and the 4/4 sign 40 from x0 = 10, 20 dots, the measure's 200 and
    // 20 more: measure 0 ends at x 354.
    if (changes) {
      // The G clef at three quarters, its G line (row 61) on step 4 (y 120).
      EXPECT_TRUE(looks_like(354, 59, 48, 93, [](ImageHandle* ih, int ox, int oy) {
        draw_zoom_ih(ih, 354 + ox, 59 + oy, 401 + ox, 151 + oy, 1, 0, 0, GLYPH_G_CLEF);
        for (int line = 0; line < 5; ++line)
          draw_zoom_ih(ih, 354 + ox, 60 + 20 * line + oy, 401 + ox, 60 + 20 * line + oy, 1, 0, 0, GLYPH_SOLID);
      }));
      EXPECT_TRUE(full_column(402, 60, 140));
      EXPECT_EQ(bass->NoteList->Next->Next->Next->Step, 5);  // A4 under the G clef
    } else {
      EXPECT_TRUE(full_column(354, 60, 140));
      EXPECT_FALSE(full_column(402, 60, 140));
      EXPECT_EQ(bass->NoteList->Next->Next->Next->Step, 17);
    }
  }
  reset_remedies();
}
