// Malformed option files beside a sound MIDI file: each must be read without
// running past its text, and the score must still come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_checks.h"

namespace {

struct OptionCase {
  const char* name;
  std::string text;
  bool pages = true;  // false: the run ends normally with no bar to print
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

// A file of two music tracks, so that Track lines have a track to act on.
std::string two_track_piece() {
  MidiTrackWriter bass;
  for (int i = 0; i < 4; ++i) bass.note_on(0, 2, 36 + i, 90).note_off(960, 2, 36 + i);
  bass.end_of_track();
  return midi_file(1, 480, {conductor_track(), melody_track(), bass});
}

std::vector<OptionCase> option_cases() {
  const std::string long_text(100 * 1024, 'A');
  const std::string long_digits(100 * 1024, '9');
  const std::string long_blanks(100 * 1024, ' ');
  std::string many_chords = "ChordName 1段目";
  while (many_chords.size() < 100 * 1024) many_chords += " 1[C7]";
  return {
      {"TitleWithoutClosingBracket", "Title[Evening\nCredit1[Music\n"},
      {"OpeningBracketAtTheEnd", "Title["},
      {"CreditBracketAtTheEndOfTheFile", "Credit3 [no end"},
      {"ClosingBracketWithoutOpening", "Title Evening]\nCredit2 ]]]\n"},
      {"TrackNameWithoutClosingBracket", "Track 1 1stName[Piano 2段目\nTrack 2 2ndName["},
      {"ChordWithoutClosingBracket", "ChordName 1段目 1[C 2[Am]\nWords 1段目 1[la"},
      {"ChordNumberWithoutBracket", "ChordName 1段目 1 2 3\nWords 1段目 4"},
      {"NestedBrackets", "Title[[[x]]]\nChordName 1段目 1[[C]] 2[]"},
      {"ContinuationAtTheEnd", "Words 1段目 1[la] \\"},
      {"HundredKilobyteTitle", "Title[" + long_text + "]\n"},
      {"HundredKilobyteTitleUnclosed", "Title[" + long_text},
      {"HundredKilobyteOfChordEntries", many_chords + "\n"},
      {"HundredKilobyteNumber", "Track " + long_digits + " 2段目\nWheel " + long_digits + "\n"},
      {"HundredKilobyteOfBlanks", long_blanks + "Title[x]" + long_blanks + "\n"},
      {"HundredKilobyteWithoutLineEnd", "Rhythm 1小節目 3/4拍子" + long_blanks},
      {"TabChannel99", "Track 1 TAB 6/99\n"},
      {"TabChannelNegative", "Track 2 GUITAR TAB 6/-1\n"},
      {"TabOf99Strings", "Track 1 GUITAR TAB 99/11\n"},
      {"TabOfNegativeStrings", "Track 1 TAB -6/11\n"},
      {"CapoOfNinetyNine", "Track 1 GUITAR TAB 6/1 CAPO 99\n"},
      {"StaffRowZeroAndHuge", "Track 1 0段目\nTrack 2 32767段目の下\n"},
      {"OctaveOfFifteenOnBass", "Track 2 BASS -15va\nTrack 1 15va GUITAR\n"},
      {"RhythmOfZero", "Rhythm 1小節目 0/0拍子\nRhythm 2小節目 4/0拍子\nRhythm 3小節目 0/4拍子\n"},
      {"RhythmAtBarZeroAndHuge", "Rhythm 0小節目 3/4拍子\nRhythm 32767小節目 2/4拍子\n"},
      {"KeyNamesOutOfTable", "Key 1小節目 H\nKey 2小節目 Fbm\nKey 3小節目 \nKey 4小節目 Dbm\n"},
      {"StartBarPastTheEnd", "印刷開始小節番号 30000\n", false},
      {"CountOfManyBars", "COUNT 300小節\n", false},
      {"WheelAndDrumsOutOfRange", "Wheel 0\nBendRange 30000\nDrums 99\n"},
      {"NegativeBarOfWords", "Words 2段目 -5[x] 1[y]\n"},
      {"ZeroByteInside", std::string("Title[a\0b]\nTrack 1 2段目\n", 24)},
      {"OnlyAnEndMark", "\x1A"},
      {"InvalidShiftJis", "Title[\x81]\nTrack 1 1stName[\xFC\xFC\xFC]\n\x82"},
  };
}

class MalformedOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(MalformedOptions, AreReadSafelyAndTheScoreComesOut) {
  const OptionCase& c = GetParam();
  Conversion run = checked_run(two_track_piece(), &c.text);
  if (c.pages) {
    expect_score(run);
  } else {
    EXPECT_EQ(run.result.out.rfind("Normally End.\n", 0), 0u) << run.result.out;
    EXPECT_EQ(list_files(run.directory), (std::vector<std::string>{"song.mid", "song.txt"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedOptions, testing::ValuesIn(option_cases()),
                         [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

// A chord name far beyond the music makes the song that long: every bar up to
// it is printed.
TEST(OptionFileLimits, ChordNameAtBar2000ExtendsTheScore) {
  MidiTrackWriter music = melody_track();
  const std::string options = "ChordName 1段目 2000[C]\n";
  Conversion run = checked_run(piece_with(music), &options);
  expect_score(run);
  // Bars 0 and 1 hold the melody (312 and 288 dots), bars 2 to 1999 a whole
  // rest (210): with their margins 357, 333 and 255 (the last 261). From
  // 104 + 196 (the name "Melody") bars 0 to 8 fill the first system, then
  // ten bars from 64 each system up to bar 1998, and bar 1999 stands alone:
  // 1 + 199 + 1 systems.
  EXPECT_EQ(bmp_file_count(run), 201);
}

// A chord name of 100 KB: its glyphs run far past the right edge of the page.
TEST(OptionFileLimits, HundredKilobyteChordName) {
  const std::string options = "ChordName 1段目 1[" + std::string(100 * 1024, 'A') + "]\n";
  Conversion run = checked_run(two_track_piece(), &options);
  expect_score(run);
}

}  // namespace
