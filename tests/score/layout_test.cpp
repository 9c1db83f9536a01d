#include "score/layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/qcommon.h"
#include "notation/clefs.h"
#include "output/bmp.h"
#include "score/canvas.h"
#include "song/notes.h"
#include "song/remedies.h"
#include "support/progress_log.h"
#include "ui/twindow.h"
#include "util/endian.h"
#include "util/sjis.h"

namespace {

std::vector<uint8_t> printed;
void record_byte(uint8_t byte) { printed.push_back(byte); }
std::vector<uint32_t> attributes_set;
void record_attributes(uint32_t attributes) { attributes_set.push_back(attributes); }
// Every line end of the title block advances 60 dots.
int16_t count_line_ends(const char* text) {
  int16_t height = 0;
  for (const char* p = text; *p != '\0'; ++p)
    if (p[0] == '\r' && p[1] == '\n') height = int16_t(height + 60);
  return height;
}

int form_feeds() {
  int n = 0;
  for (uint8_t byte : printed) n += byte == 0x0C ? 1 : 0;
  return n;
}

class Layout : public ScoreCanvas {
 protected:
  void SetUp() override {
    ScoreCanvas::SetUp();
    printed.clear();
    attributes_set.clear();
    qcommon.printer_int = record_byte;
    qcommon.printer_init = record_attributes;
    qcommon.printer_out = count_line_ends;
    PrintType = 3;
    set_page_sink(&bmp_page_sink);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_dir_ = here;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }

  void TearDown() override {
    set_page_sink(nullptr);
    EXPECT_EQ(chdir(old_dir_.c_str()), 0);
    ScoreCanvas::TearDown();
  }

  bool exists(const char* name) const { return !read_file(dir_ + "/" + name).empty(); }

  // Ink of a BMP written by the run (rows bottom-up, ink is colour 0).
  static bool bmp_ink(const std::string& bmp, int x, int y) {
    int32_t height = int32_t(endian::read32le(reinterpret_cast<const uint8_t*>(bmp.data()) + 22));
    int32_t row_bytes = int32_t(endian::read32le(reinterpret_cast<const uint8_t*>(bmp.data()) + 18)) / 8;
    uint8_t byte = uint8_t(bmp[62 + size_t(height - 1 - y) * row_bytes + x / 8]);
    return (byte & (0x80 >> (x % 8))) == 0;
  }

  std::string old_dir_;
};

constexpr int16_t FULL_WIDTH = 2880 - 15;
// Clef 64 + no key signature + the 4/4 sign 40.
constexpr int16_t SYSTEM_START = 64 + 40;

}  // namespace

TEST_F(Layout, SingleMeasureSongIsOneUnstretchedSystem) {
  make_measures({210});
  make_staves(1);
  EXPECT_EQ(set_dan(0, 0, FULL_WIDTH), 1);
  EXPECT_EQ(gSystem->DanMeasureCount, 1);
  // The measure with its 40 dots of margins and the closing bar (5 + 6).
  EXPECT_EQ(gSystem->DanWidth, SYSTEM_START + 210 + 40 + 11);
  MIDI_StretchWidth(int16_t(FULL_WIDTH - gSystem->DanWidth), 0);
  EXPECT_EQ(MIDI_GetMeasure(0)->Width, 210);
  // Room 20 above and below a five-line staff of 80 dots.
  EXPECT_EQ(gSystem->DanArray[0].Y, 40);
  EXPECT_EQ(gSystem->DanHeight, 140);
}

TEST_F(Layout, SystemClosesWhenOneMoreMeasureOfTheSameWidthWouldNotFit) {
  make_measures({900, 900, 900, 900});
  make_staves(1);
  EXPECT_EQ(set_dan(0, 0, FULL_WIDTH), 0);
  EXPECT_EQ(set_dan(0, 1, FULL_WIDTH), 1);
  EXPECT_EQ(gSystem->DanMeasureCount, 2);
  EXPECT_EQ(gSystem->DanWidth, SYSTEM_START + 2 * (900 + 40 + 5));
}

// Measures of 1000 and 1671 dots take 104 + 1045 + 1716 = 2865 dots, the
// whole width: the second still goes into the system, which is then full.
// One dot more and it opens the next system.
TEST_F(Layout, MeasureThatExactlyFillsTheSystemStillGoesIntoIt) {
  struct Row {
    int32_t second_width;
    int16_t count;
    int16_t width;
  };
  const Row rows[] = {{1671, 2, FULL_WIDTH}, {1672, 1, SYSTEM_START + 1000 + 45}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.second_width);
    MIDI_FreeSongLists();
    make_measures({1000, row.second_width, 100});
    make_staves(1);
    EXPECT_EQ(set_dan(0, 0, FULL_WIDTH), 0);
    EXPECT_EQ(set_dan(0, 1, FULL_WIDTH), 1);
    EXPECT_EQ(gSystem->DanMeasureCount, row.count);
    EXPECT_EQ(gSystem->DanWidth, row.width);
  }
}

TEST_F(Layout, TwelveMeasuresAtMostPerSystem) {
  make_measures({50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50});
  make_staves(1);
  for (int m = 0; m < 12; ++m) EXPECT_EQ(set_dan(0, m, FULL_WIDTH), 0) << m;
  EXPECT_EQ(set_dan(0, 12, FULL_WIDTH), 1);
  EXPECT_EQ(gSystem->DanMeasureCount, 12);
}

TEST_F(Layout, StretchSpreadsTheSpareWidthOverMeasuresAndNotes) {
  make_measures({300, 100, 100});
  make_staves(1);
  Track* track = add_track(0);
  Note note{};
  note.Head = HEAD_FILLED;
  note.XOffset = 100;
  Note* first = add_note(track, note);
  set_dan(0, 0, FULL_WIDTH);
  set_dan(0, 1, FULL_WIDTH);
  gSystem->DanMeasureCount = 2;
  MIDI_StretchWidth(400, 0);
  // Widths 300 and 100 share 400 extra dots in proportion: +300, +100.
  EXPECT_EQ(MIDI_GetMeasure(0)->Width, 600);
  EXPECT_EQ(MIDI_GetMeasure(1)->Width, 200);
  EXPECT_EQ(first->XOffset, 200);
}

// The last system of the song keeps its natural widths when its spare room is
// more than its mean measure width, also when it holds several measures.
// Three measures of 300: 104 + 345 + 345 + 351 = 1145 dots, mean 381.
TEST_F(Layout, LastSystemOfSeveralMeasuresIsNotStretchedPastItsMeanWidth) {
  struct Row {
    int16_t extra;
    int32_t width;  // of each measure afterwards
  };
  const Row rows[] = {
      {FULL_WIDTH - 1145, 300},  // the whole spare room of the page
      {382, 300},                // just more than the mean
      {381, 300 + 300 * 381 / 900},  // the mean itself: spread, 127 each
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.extra);
    MIDI_FreeSongLists();
    make_measures({300, 300, 300});
    make_staves(1);
    EXPECT_EQ(set_dan(0, 0, FULL_WIDTH), 0);
    EXPECT_EQ(set_dan(0, 1, FULL_WIDTH), 0);
    EXPECT_EQ(set_dan(0, 2, FULL_WIDTH), 1);
    ASSERT_EQ(gSystem->DanMeasureCount, 3);
    ASSERT_EQ(gSystem->DanWidth, 1145);
    MIDI_StretchWidth(row.extra, 0);
    for (int m = 0; m < 3; ++m) EXPECT_EQ(MIDI_GetMeasure(m)->Width, row.width) << m;
  }
}

TEST_F(Layout, StretchHeightEqualisesTheGapsSmallestFirst) {
  struct Row {
    int16_t y0, y1, room, expect0, expect1, height;
  };
  // Gaps 40 / 50 with 3384 / 11 - 290 = 17 spare dots: the first staff (and
  // all below it) moves down 10 dots, then the gaps are equal.
  // Gaps 60 / 40 with 620 / 2 - 290 = 20 spare dots: only the second moves.
  const Row rows[] = {{40, 170, 3384, 50, 180, 300}, {60, 180, 620, 60, 200, 310}};
  for (const Row& row : rows) {
    make_staves(2);
    gSystem->DanArray[0].Y = row.y0;
    gSystem->DanArray[1].Y = row.y1;
    gSystem->DanHeight = 290;
    MIDI_StretchHeight(row.room);
    EXPECT_EQ(gSystem->DanArray[0].Y, row.expect0);
    EXPECT_EQ(gSystem->DanArray[1].Y, row.expect1);
    EXPECT_EQ(gSystem->DanArray[0].Y, gSystem->DanArray[1].Y - gSystem->DanArray[0].Y - 80);
    EXPECT_EQ(gSystem->DanHeight, row.height);
  }
}

TEST_F(Layout, StaffRoomFollowsStemsTiesAndText) {
  make_measures({200});
  make_staves(1);
  Track* track = add_track(0);
  Note high{};
  high.Head = HEAD_FILLED;
  high.Step = 12;  // A above the staff, stem up 70 dots
  high.Stem = 70;
  high.TailDir = 1;
  add_note(track, high);
  Note low{};
  low.Time = 480;
  low.Head = HEAD_FILLED;
  low.Step = -2;  // A below middle C, stem down, tied from before
  low.Stem = -70;
  low.TailDir = -1;
  low.Link = -1;
  add_note(track, low);
  ChordNameEntry chord{0, const_cast<char*>("C7"), nullptr};
  MIDI_GetMeasure(0)->ChordNames = &chord;
  set_dan(0, 0, FULL_WIDTH);
  MIDI_GetMeasure(0)->ChordNames = nullptr;
  // Above: 120 - 100 + 70 = 90, plus 48 for the chord name.
  EXPECT_EQ(gSystem->DanArray[0].Above, 90 + 48);
  // Below: 20 + 20 + 70 = 110, and the whole row is 110 + 138 + 80 high.
  EXPECT_EQ(gSystem->DanArray[0].Below, 110 + 138 + 80);
  EXPECT_EQ(gSystem->DanArray[0].Y, 138 + 20);
}

// Above an up stem a triplet member needs 36 dots for its bracket, a staccato
// note 10 for its dot; below a down stem the same. One note on step 6 with a
// stem of 70 each: 60 - 100 + 70 = 30 above (20 - 60 + 70 = 30 below).
TEST_F(Layout, StaffRoomForTripletBracketsAndStaccatoDots) {
  struct Row {
    const char* what;
    int16_t stem;
    uint16_t flags;
    int16_t above, below;  // before the row height is added in
  };
  const Row rows[] = {
      {"up, triplet", 70, FLAG_TRIPLET, 30 + 36, 20},
      {"up, staccato", 70, FLAG_STACCATO, 30 + 10, 20},
      {"up, triplet and staccato", 70, FLAG_TRIPLET | FLAG_STACCATO, 30 + 36, 20},
      {"down, triplet", -70, FLAG_TRIPLET, 20, 30 + 36},
      {"down, staccato", -70, FLAG_STACCATO, 20, 30 + 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MIDI_FreeSongLists();
    MIDI_FreeAllTracks();
    make_measures({200});
    make_staves(1);
    Track* track = add_track(0);
    Note note{};
    note.Head = HEAD_FILLED;
    note.Step = 6;
    note.Stem = row.stem;
    note.TailDir = row.stem > 0 ? 1 : -1;
    note.Flags = row.flags;
    add_note(track, note);
    set_dan(0, 0, FULL_WIDTH);
    EXPECT_EQ(gSystem->DanArray[0].Above, row.above);
    EXPECT_EQ(gSystem->DanArray[0].Below, row.below + row.above + 80);
    MIDI_FreeAllNotes(track);
  }
}

TEST_F(Layout, ClefChangeTakesRoomBeforeTheBarLineOfEveryStaff) {
  for (bool changes : {false, true}) {
    SCOPED_TRACE(changes);
    TearDown();
    SetUp();
    make_measures({200, 200});
    make_staves(2);
    gSystem->DanArray[0].Clef = 'F';
    if (changes) choose_remedy(&remedies_from_command_line, REMEDY_CLEF_CHANGES, true);
    Track* bass = add_track(0);
    bass->Clef = 'F';
    // Measure 1 holds a C6 on the bass staff (step 26): the staff changes to
    // the G clef at the bar line between the measures.
    Note high{};
    high.Time = 1920;
    high.Length = 1920;
    high.Measure = 1;
    high.Head = HEAD_WHOLE;
    high.Step = 26;
    add_note(bass, high);
    gather_staff_clefs(bass);
    plan_staff_clefs();
    EXPECT_EQ(set_dan(0, 0, FULL_WIDTH), 0);
    // The measure, its margins, the small clef (48) and the bar line (5).
    EXPECT_EQ(gSystem->DanWidth, SYSTEM_START + 200 + 40 + (changes ? 48 : 0) + 5);
  }
  reset_remedies();
}

TEST_F(Layout, OctaveMarkTakesRoomBeyondItsNote) {
  make_measures({200});
  make_staves(1);
  Track* track = add_track(0);
  Note high{};
  high.Head = HEAD_FILLED;
  high.Step = 14;  // written an octave low, stem down to the middle line
  high.Stem = -80;
  high.TailDir = -1;
  high.Flags = FLAG_OTTAVA_ABOVE;
  add_note(track, high);
  set_dan(0, 0, FULL_WIDTH);
  // 140 - 100 + 10 above the head, and 44 for the mark.
  EXPECT_EQ(gSystem->DanArray[0].Above, 50 + 44);
}

TEST_F(Layout, MeasureThatDoesNotFitOpensTheNextSystem) {
  make_measures({900, 300, 1600, 100});
  make_staves(1);
  EXPECT_EQ(score_main(0), 0);
  EXPECT_EQ(score_main(1), 0);
  EXPECT_EQ(score_main(2), 2);
  EXPECT_TRUE(exists("p01.bmp"));
  EXPECT_FALSE(exists("p02.bmp"));
  // The new system already starts with measure 2 at its natural width, after
  // the clef alone (the time signature is not repeated).
  EXPECT_EQ(gSystem->DanWidth, 64 + 1600 + 40 + 5);
  // The driver prepares measure 2 again; it then fills a system alone.
  EXPECT_EQ(score_main(2), 1);
  EXPECT_EQ(score_main(3), 1);
  EXPECT_TRUE(exists("p03.bmp"));
  EXPECT_FALSE(exists("p04.bmp"));
  EXPECT_EQ(form_feeds(), 1);
  EXPECT_EQ(printed.back(), 0x0C);
}

TEST_F(Layout, LastMeasureThatDoesNotFitIsOutputAloneAtOnce) {
  make_measures({900, 300, 1600});
  make_staves(1);
  EXPECT_EQ(score_main(0), 0);
  EXPECT_EQ(score_main(1), 0);
  // Both systems are output; the count covers both so that the driver stops.
  EXPECT_EQ(score_main(2), 3);
  EXPECT_TRUE(exists("p01.bmp"));
  EXPECT_TRUE(exists("p02.bmp"));
  EXPECT_FALSE(exists("p03.bmp"));
  EXPECT_EQ(form_feeds(), 1);
}

TEST_F(Layout, MeasureWiderThanASystemStandsAlone) {
  make_measures({200, 3000, 200});
  make_staves(1);
  add_track(0);
  EXPECT_EQ(score_main(0), 0);
  EXPECT_EQ(score_main(1), 1);
  EXPECT_EQ(score_main(1), 1);
  EXPECT_EQ(gSystem->DanMeasureCount, 1);
  EXPECT_EQ(MIDI_GetMeasure(1)->Width, 3000);
  EXPECT_EQ(score_main(2), 1);
  EXPECT_TRUE(exists("p03.bmp"));
  // Its staff lines run to the page's right edge.
  std::string wide = read_file(dir_ + "/p02.bmp");
  ASSERT_FALSE(wide.empty());
  EXPECT_TRUE(bmp_ink(wide, 2879, 40));
  EXPECT_TRUE(bmp_ink(wide, 2879, 120));
  EXPECT_FALSE(bmp_ink(wide, 2879, 50));
}

TEST_F(Layout, NameColumnOnlyOnTheFirstSystem) {
  make_measures({2000, 2000});
  make_staves(1);
  std::strcpy(gSystem->DanArray[0].Name1, "Pf");
  EXPECT_EQ(score_main(0), 1);
  EXPECT_EQ(score_main(1), 1);
  std::string first = read_file(dir_ + "/p01.bmp");
  std::string second = read_file(dir_ + "/p02.bmp");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const int top = gSystem->DanArray[0].Y;
  // The system's left line stands at the name column (3 x 28) + 10, then at 10.
  auto full_column = [&](const std::string& bmp, int x) {
    for (int y = top; y <= top + 80; ++y)
      if (!bmp_ink(bmp, x, y)) return false;
    return true;
  };
  EXPECT_TRUE(full_column(first, 94));
  EXPECT_FALSE(full_column(first, 10));
  EXPECT_TRUE(full_column(second, 10));
  EXPECT_FALSE(full_column(second, 94));
}

// The drawing of a system is reported track by track and measure by
// measure, between the making of its image area and the BMP file written.
TEST_F(Layout, DrawingIsReportedStaffByStaffAndMeasureByMeasure) {
  make_measures({100, 100});
  make_staves(2);
  std::strcpy(gSystem->DanArray[0].Name1, "Pf");
  std::strcpy(gSystem->DanArray[1].Name1, "Vn");
  add_track(0);
  add_track(1);
  ProgressLog log;
  EXPECT_EQ(score_main(0), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(score_main(1), 2);
  // Two staves of 140 dots from y 216, stretched by 2 towards the page's
  // 3384 dots left (12 systems of 282): 360 bytes a row.
  const std::vector<std::string> expected = {
      "system 0 2 2",
      "area 216 282 3600 2880 101520",
      "area end 216 282 3600 2880 101520",
      "staff 0 Pf 2",
      "measure 0 0",
      "measure 0 1",
      "staff 1 Vn 2",
      "measure 1 0",
      "measure 1 1",
      "file p01.bmp",
      "file end p01.bmp",
      "system end",
  };
  EXPECT_EQ(log.lines(), expected);
}

// A screen too full for the drawing window does not stop the drawing.
TEST_F(Layout, SystemIsDrawnWithoutRoomForItsWindow) {
  make_measures({100});
  make_staves(1);
  add_track(0);
  std::vector<TextWindow*> open;
  while (TextWindow* window = OpenTW(0, 0, 4, 3)) open.push_back(window);
  EXPECT_EQ(score_main(0), 1);
  for (auto it = open.rbegin(); it != open.rend(); ++it) CloseTW(*it);
  EXPECT_TRUE(exists("p01.bmp"));
}

TEST_F(Layout, SystemsFromY216WithAFormFeedBeforeOneThatWouldPassThePage) {
  make_measures({100, 100, 100, 100, 100, 100, 100, 100});
  for (int m = 0; m < 8; ++m) MIDI_SetMeasurePerDan(m, 1);
  make_staves(4);
  // 4 rows of 140 dots: 560, stretched by 4 to 564; from 216 six systems end
  // exactly at 3600 and the seventh goes onto a new page.
  std::vector<int> feeds;
  for (int m = 0; m < 8; ++m) {
    EXPECT_EQ(score_main(m), 1) << m;
    feeds.push_back(form_feeds());
  }
  EXPECT_EQ(gSystem->DanHeight, 564);
  EXPECT_EQ(feeds, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 2}));
}

TEST_F(Layout, TitleBlockMovesTheFirstSystemDown) {
  make_measures({100, 100, 100, 100, 100, 100, 100, 100});
  for (int m = 0; m < 8; ++m) MIDI_SetMeasurePerDan(m, 1);
  make_staves(4);
  std::strcpy(gSystem->Song->Title, "Song");
  std::vector<int> feeds;
  for (int m = 0; m < 8; ++m) {
    score_main(m);
    feeds.push_back(form_feeds());
  }
  // The title's two line ends take 120 dots: the sixth system needs a new page.
  EXPECT_EQ(feeds, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 2}));
}

// One staff row of 140 dots from y 216: on a page of 356 dots it ends exactly
// at the bottom and is output without a form feed before it; on a page one
// dot lower it cannot be placed at all.
TEST_F(Layout, SystemThatExactlyFillsThePageIsOutput) {
  make_measures({100});
  make_staves(1);
  gSystem->PageHeight = 356;
  EXPECT_EQ(score_main(0), 1);
  EXPECT_TRUE(exists("p01.bmp"));
  EXPECT_EQ(gSystem->DanHeight, 140);
  // Only the form feed after the last system.
  EXPECT_EQ(printed, std::vector<uint8_t>{0x0C});
}

// The second of two such systems does not fit below the first: it goes onto
// a new page, where it fits exactly.
TEST_F(Layout, SystemThatExactlyFillsANewPageGoesOntoIt) {
  make_measures({100, 100});
  for (int m = 0; m < 2; ++m) MIDI_SetMeasurePerDan(m, 1);
  make_staves(1);
  gSystem->PageHeight = 356;
  EXPECT_EQ(score_main(0), 1);
  EXPECT_EQ(score_main(1), 1);
  EXPECT_TRUE(exists("p02.bmp"));
  // The form feed between the pages and the one after the last.
  EXPECT_EQ(printed, (std::vector<uint8_t>{0x0C, 0x0C}));
}

TEST_F(Layout, SystemOneDotHigherThanThePageEndsTheRun) {
  make_measures({100});
  make_staves(1);
  gSystem->PageHeight = 355;
  EXPECT_EQ(expect_qexit([] { score_main(0); }), sj("段数が多過ぎて用紙をはみ出ます。\n"));
  EXPECT_FALSE(exists("p01.bmp"));
}

// The title takes the large print (centred, double height and width,
// underlined) up to 40 characters, the same without double width beyond;
// credits are right-aligned. Then text mode ends before the graphics.
TEST_F(Layout, TitleOfFortyCharactersIsPrintedAtDoubleWidth) {
  struct Row {
    size_t length;
    uint32_t attributes;
  };
  const Row rows[] = {{40, 0xB041}, {41, 0x9041}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    reset_layout_state();
    attributes_set.clear();
    std::strcpy(gSystem->Song->Title, std::string(row.length, 'T').c_str());
    std::strcpy(gSystem->Song->Credit2, "Arr.");
    MIDI_FreeSongLists();
    make_measures({100});
    make_staves(1);
    score_main(0);
    EXPECT_EQ(attributes_set, (std::vector<uint32_t>{row.attributes, 0x0081, 0x00010000}));
  }
}

// Printing from a count-in bar: the first system has the title and the name
// column when it starts at a bar not past the count-in bars, and neither when
// it starts later.
TEST_F(Layout, TitleOnlyWhenPrintingStartsWithinTheCountInBars) {
  struct Row {
    int16_t count_bars;
    bool title;
  };
  const Row rows[] = {{2, true}, {1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count_bars);
    reset_layout_state();
    attributes_set.clear();
    std::strcpy(gSystem->Song->Title, "Song");
    gSystem->Song->CountBars = row.count_bars;
    MIDI_FreeSongLists();
    make_measures({100, 100, 100});
    make_staves(1);
    score_main(2);
    const std::vector<uint32_t> with_title = {0xB041, 0x00010000};
    EXPECT_EQ(attributes_set, row.title ? with_title : std::vector<uint32_t>());
  }
}

TEST_F(Layout, TooHighASystemEndsTheRun) {
  make_measures({100});
  make_staves(30);
  std::string message = expect_qexit([] { score_main(0); });
  EXPECT_EQ(message, sj("段数が多過ぎて用紙をはみ出ます。\n"));
}

TEST_F(Layout, BmpRowsOf360BytesAtWidth2880) {
  make_measures({210});
  make_staves(1);
  add_track(0);
  EXPECT_EQ(score_main(0), 1);
  std::string bmp = read_file(dir_ + "/p01.bmp");
  const auto* bytes = reinterpret_cast<const uint8_t*>(bmp.data());
  ASSERT_EQ(bmp.size(), 62u + 360u * 140u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(endian::read32le(bytes + 2), 62u + 360u * 140u);
  EXPECT_EQ(endian::read32le(bytes + 18), 2880u);
  EXPECT_EQ(endian::read32le(bytes + 22), 140u);
  // The file's first row is the system's bottom row: white but for the end
  // of the brace (x 28 on) and the foot of the clef box (x 38 .. 101).
  EXPECT_NE(bytes[62 + 3], 0xFF);
  for (int i = 13; i < 360; ++i) ASSERT_EQ(bytes[62 + i], 0xFF) << i;
  // The top staff line (y 40) runs from the left line (x 38) onwards.
  EXPECT_TRUE(bmp_ink(bmp, 38, 40));
  EXPECT_TRUE(bmp_ink(bmp, 200, 40));
  EXPECT_FALSE(bmp_ink(bmp, 200, 50));
  EXPECT_FALSE(bmp_ink(bmp, 37, 40));
}
