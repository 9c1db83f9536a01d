/*
 * Checks how option-file text becomes settings in the song model, from single lexer calls up to
 * whole files on disk. The lexer tests move a bare character cursor; the OptionText tests pass
 * Shift-JIS text straight to apply_miditext and then look at the tracks, rhythms, keys and
 * measures reached through gSystem. The OptionFile tests go through read_miditext instead, which
 * also finds the text file beside the MIDI file, accepts UTF-8, prints the warnings and settles
 * the first bar. The model and the remedy settings are global, so loops over independent rows
 * reset them between rows.
 */
#include "input/miditext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "run/options.h"
#include "song/bars.h"
#include "song/remedies.h"
#include "song/store.h"
#include "support/fixture.h"
#include "util/sjis.h"

namespace {

// The model a MIDI file with a tempo track and five music tracks leaves before
// the option file is read: track 0 has no notes and is not printed.
class OptionText : public SongTest {
 protected:
  // Staff numbers count from 0 and -1 means off the score, so tracks 1 to 5 start on staves 0 to
  // 4. Tests that expect an unchanged staff rely on these values: track 3 stays on 2 when its line
  // is refused.
  void SetUp() override {
    SongTest::SetUp();
    MIDI_AddTrack(6);
    for (int16_t i = 0; i < 6; ++i) MIDI_GetTrack(i)->DanNo = int8_t(i - 1);
  }
  // Applies UTF-8 option text converted to Shift-JIS.
  void apply(const std::string& utf8) {
    // The warnings that apply_miditext returns are dropped here; tests that check them call it
    // directly.
    std::string text = utf8_to_sjis(utf8);
    apply_miditext(text.data());
  }
  // Gives bar numbers a length to be turned into ticks: with 1920 ticks to the bar, bar 3 starts
  // at 2 * 1920 = 3840. The braces zero the remaining fields, so the signature holds from time 0.
  void add_four_four() {
    Rhythm r{};
    r.MeasureTicks = 1920;
    r.BeatTicks = 480;
    r.Numerator = 4;
    r.Denominator = 4;
    MIDI_AddRhythm(&r);
  }
  // Looked up on each call, so a test that runs TearDown and SetUp halfway through does not keep a
  // pointer into the former model.
  Song* song() { return gSystem->Song; }
  Track* track(int i) { return MIDI_GetTrack(i); }
};

// Follows the Next chain and returns the texts in list order as UTF-8; a null entry gives an empty
// vector. When dans is passed, the staff numbers are appended to it in the same order, without
// clearing it first.
std::vector<std::string> texts_of(const ChordNameEntry* entry, std::vector<int16_t>* dans = nullptr) {
  std::vector<std::string> texts;
  for (; entry != nullptr; entry = entry->Next) {
    texts.push_back(sjis_to_utf8(entry->Text));
    if (dans != nullptr) dans->push_back(entry->DanNo);
  }
  return texts;
}

// The table holds its keywords in UTF-8 but their lengths in Shift-JIS bytes, the encoding the
// lexer compares in. The eight characters of row 17 take 24 bytes in UTF-8 and 16 in Shift-JIS. A
// row with a null text ends the table.
TEST(MidiTextKeywords, ByteLengthsAreThoseOfTheShiftJisText) {
  int rows = 0;
  for (const MidiTextKeywordRow* row = MidiTextKeyword; row->text != nullptr; ++row, ++rows)
    EXPECT_EQ(std::strlen(sj(row->text)), size_t(row->length)) << row->text;
  // The total and the two row numbers below pin the table's size and order, so inserting a keyword
  // means updating them.
  EXPECT_EQ(rows, 58);
  EXPECT_EQ(MidiTextKeyword[17].length, 16);  // 印刷開始小節番号
  EXPECT_EQ(MidiTextKeyword[25].length, 12);  // コードネーム
}

// The order carries meaning: a major key's KeyNo is its index here, and the number of accidentals
// is the distance from C at index 5. A null pointer closes the list.
TEST(MidiTextKeywords, KeyNamesInCircleOfFifthsOrder) {
  const char* expected[] = {"Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#"};
  for (int i = 0; i < 15; ++i) EXPECT_STREQ(KeySequence[i], expected[i]);
  EXPECT_EQ(KeySequence[15], nullptr);
}

// Blanks may stand before the sign and between sign and digits. A sign without digits is still
// consumed, as " - x" shows, while "abc" leaves the cursor where it was; both return 0, so the
// value alone does not tell a missing number from a zero. 40000 wraps to -25536 in 16 bits.
TEST(MidiTextLexer, NumbersWithSignsAndBlanks) {
  struct Row {
    const char* text;
    int16_t value;
    const char* rest;
  };
  const Row rows[] = {
      {"  12x", 12, "x"},     {"- 7va", -7, "va"}, {"+5", 5, ""},
      {"abc", 0, "abc"},      {" - x", 0, "x"},    {"40000", int16_t(40000 - 65536), ""},
      {"\t3\n4", 3, "\n4"},
  };
  for (const Row& row : rows) {
    const char* cursor = row.text;
    EXPECT_EQ(get_int(cursor), row.value) << row.text;
    EXPECT_STREQ(cursor, row.rest) << row.text;
  }
}

// No blank is needed after a keyword: "track1" leaves "1" for the number that follows. A failed
// comparison returns -1 but has already moved the cursor past the leading blanks.
TEST(MidiTextLexer, KeywordsMatchLettersInEitherCase) {
  const char* cursor = "  track1";
  EXPECT_EQ(MIDI_CheckKeyword(cursor), KW_TRACK);
  EXPECT_STREQ(cursor, "1");
  const char* other = "  Tempo";
  EXPECT_EQ(string_compare(other, "Track", 5), -1);
  EXPECT_STREQ(other, "Tempo");  // left after the blanks
}

// A backslash swallows the rest of its line together with the line break, so the next token comes
// from the following line. Statements are continued over several lines this way.
TEST(MidiTextLexer, FullWidthSpaceAndBackslashAreBlanks) {
  std::string text = utf8_to_sjis("\u3000 \\ rest of the line\n  Key");
  const char* cursor = text.c_str();
  EXPECT_EQ(MIDI_CheckKeyword(cursor), KW_KEY);
  EXPECT_EQ(*cursor, '\0');
}

// The shorter keyword is a prefix of the longer one. Were it tried first, it would match here too
// and leave the last character unread.
TEST(MidiTextLexer, BarSuffixIsTriedBeforeBars) {
  std::string text = utf8_to_sjis("小節目");
  const char* cursor = text.c_str();
  EXPECT_EQ(MIDI_CheckKeyword(cursor), KW_BAR_SUFFIX);
  std::string bars = utf8_to_sjis("小節");
  cursor = bars.c_str();
  EXPECT_EQ(MIDI_CheckKeyword(cursor), KW_BARS);
}

// Without a line break the cursor must stop on the terminating zero and not step past it; with one
// it lands on the first character of the next line.
TEST(MidiTextLexer, NextLineStopsAtTheEnd) {
  const char* cursor = "abc";
  MIDI_GoToNextLine(cursor);
  EXPECT_EQ(*cursor, '\0');
  const char* two = "a\nb";
  MIDI_GoToNextLine(two);
  EXPECT_STREQ(two, "b");
}

// Bar numbers in the text count from 1 and StartMeasure from 0. An eighth is 240 ticks, so a 6/8
// bar is 6 * 240 = 1440 and its beat 3 * 240 = 720.
TEST_F(OptionText, RhythmLinesInTicks) {
  apply("Rhythm 1小節目 3/4拍子\nRhythm 9小節目 6/8拍子\nRhythm 12小節目 2/8拍子\n");
  ASSERT_EQ(song()->RhythmCount, 3);
  Rhythm* r = MIDI_GetRhythm(0);
  EXPECT_EQ(r->Time, 0);
  EXPECT_EQ(r->MeasureTicks, 1440);
  EXPECT_EQ(r->BeatTicks, 480);
  r = MIDI_GetRhythm(1);
  EXPECT_EQ(r->StartMeasure, 8);
  EXPECT_EQ(r->Time, 8 * 1440);
  EXPECT_EQ(r->MeasureTicks, 1440);  // 6 eighths
  EXPECT_EQ(r->BeatTicks, 720);      // dotted quarter
  EXPECT_EQ(r->Numerator, 6);
  EXPECT_EQ(r->Denominator, 8);
  r = MIDI_GetRhythm(2);
  // Times add up from the signature before: bar 12 lies three 6/8 bars after bar 9, so it starts
  // at 11520 + 4320 = 15840.
  EXPECT_EQ(r->Time, 8 * 1440 + 3 * 1440);
  EXPECT_EQ(r->MeasureTicks, 480);
  EXPECT_EQ(r->BeatTicks, 480);  // 2/8: the eighth times the numerator
}

// Each line fails on its own, so a count of 0 shows that none of them adds an entry. In 100/4 both
// numbers lie within 1 to 127, yet the bar of 100 * 480 = 48000 ticks is refused.
TEST_F(OptionText, RhythmWithoutItsKeywordsOrWithUnusableValuesIsIgnored) {
  apply("Rhythm 1小節目 3/4\nRhythm 2 3/4拍子\nRhythm 3小節目 3 4拍子\n"
        "Rhythm 4小節目 2/0拍子\nRhythm 5小節目 0/4拍子\nRhythm 0小節目 3/4拍子\n"
        "Rhythm 6小節目 100/4拍子\n");
  EXPECT_EQ(song()->RhythmCount, 0);
}

// The beat stays at 480 ticks when the denominator is below 4, while the bar keeps its full
// length: 2 * 960 = 1920 for 2/2 and 3 * 1920 = 5760 for 3/1. The second signature starts after a
// single 2/2 bar.
TEST_F(OptionText, HalfAndWholeNoteBarsAreCountedInQuarters) {
  apply("Rhythm 1小節目 2/2拍子\nRhythm 2小節目 3/1拍子\n");
  ASSERT_EQ(song()->RhythmCount, 2);
  EXPECT_EQ(MIDI_GetRhythm(0)->BeatTicks, 480);
  EXPECT_EQ(MIDI_GetRhythm(0)->MeasureTicks, 1920);
  EXPECT_EQ(MIDI_GetRhythm(1)->BeatTicks, 480);
  EXPECT_EQ(MIDI_GetRhythm(1)->MeasureTicks, 5760);
  EXPECT_EQ(MIDI_GetRhythm(1)->Time, 1920);
}

// Rhythm lines are applied in a pass of their own before the other statements. The key at bar 5
// therefore falls on 4 * 1440 = 5760, although its line comes first.
TEST_F(OptionText, RhythmActsBeforeKeyLinesAboveIt) {
  apply("Key 5小節目 G\nRhythm 1小節目 3/4拍子\n");
  ASSERT_EQ(song()->KeyCount, 1);
  EXPECT_EQ(MIDI_GetKey(0)->Time, 4 * 1440);
}

// A major key's number is its index in KeySequence; a minor key's is that index less 3, and Minor
// holds the same 3. F#m is 11 - 3 = 8, which is 8 - 5 = 3 sharps; Abm is 1 - 3 = -2, which is 5 +
// 2 = 7 flats. Names match in either case.
TEST_F(OptionText, KeyNames) {
  struct Row {
    const char* name;
    int8_t key_no;
    int8_t minor;
    uint8_t sharps;
    uint8_t flats;
  };
  const Row rows[] = {
      {"Eb", 2, 0, 0, 3}, {"F#m", 8, 3, 3, 0}, {"Bbm", 0, 3, 0, 5}, {"B", 10, 0, 5, 0},
      {"Bm", 7, 3, 2, 0}, {"c", 5, 0, 0, 0},   {"am", 5, 3, 0, 0},  {"Abm", -2, 3, 0, 7},
      {"C#", 12, 0, 7, 0}, {"D#m", 11, 3, 6, 0},
  };
  for (const Row& row : rows) {
    // The framework runs the fixture once per test, not per row. Without a new model here the keys
    // would pile up and KeyCount would not stay at 1.
    TearDown();
    SetUp();
    add_four_four();
    apply(std::string("Key 3小節目 ") + row.name + "\n");
    ASSERT_EQ(song()->KeyCount, 1) << row.name;
    const Key* key = MIDI_GetKey(0);
    EXPECT_EQ(key->Time, 2 * 1920) << row.name;
    EXPECT_EQ(key->KeyNo, row.key_no) << row.name;
    EXPECT_EQ(key->Minor, row.minor) << row.name;
    EXPECT_EQ(key->Sharps, row.sharps) << row.name;
    EXPECT_EQ(key->Flats, row.flats) << row.name;
  }
}

// Seven accidentals allow key numbers from -2 to 12. Dbm comes to 0 - 3 = -3, or eight flats, and
// G# and D# to 13 and 14, or eight and nine sharps. H is not in the table, and the last two lines
// lack the bar suffix or the name.
TEST_F(OptionText, KeysNotInTheTableOrBeyondSevenAccidentalsAreIgnored) {
  add_four_four();
  apply("Key 1小節目 H\nKey 2小節目 Dbm\nKey 3小節目 G#\nKey 4小節目 D#\nKey 5 C\nKey 6小節目\n");
  EXPECT_EQ(song()->KeyCount, 0);
}

// The blank before the bracket is optional. The closing bracket is looked for in the whole line,
// so a text longer than its field is shortened and not refused.
TEST_F(OptionText, TitleAndCreditsAreCutAt80Bytes) {
  std::string long_title(100, 'x');
  apply("Title [" + long_title + "]\nCredit1[Words: A]\nCREDIT2 [Music: B]\ncredit3[C]\n");
  EXPECT_EQ(std::string(song()->Title), std::string(80, 'x'));
  EXPECT_STREQ(song()->Credit1, "Words: A");
  EXPECT_STREQ(song()->Credit2, "Music: B");
  EXPECT_STREQ(song()->Credit3, "C");
}

// The two-byte character would end at byte 81 of an 80-byte title and at byte 17 of a 16-byte
// name. It is dropped whole, since a lone first byte would be no valid Shift-JIS.
TEST_F(OptionText, CutNeverSplitsADoubleByteCharacter) {
  apply("Title[" + std::string(79, 'x') + "曲]\nTrack 1 1stName[" + std::string(15, 'y') + "名]\n");
  EXPECT_EQ(std::string(song()->Title), std::string(79, 'x'));
  EXPECT_EQ(std::string(track(1)->Name1), std::string(15, 'y'));
}

// The other side of the limit: 78 + 2 = 80 bytes and 14 + 2 = 16 bytes just fit.
TEST_F(OptionText, DoubleByteCharacterThatExactlyFillsAFieldIsKept) {
  apply("Title[" + std::string(78, 'x') + "曲]\nTrack 1 1stName[" + std::string(14, 'y') + "名]\n");
  EXPECT_EQ(sjis_to_utf8(song()->Title), std::string(78, 'x') + "曲");
  EXPECT_EQ(sjis_to_utf8(track(1)->Name1), std::string(14, 'y') + "名");
}

// The search for the closing bracket ends with the line, so the one on the next line does not
// count. The title is filled beforehand to tell a statement left alone from one that clears the
// field.
TEST_F(OptionText, BracketsMissingOnTheLineIgnoreTheStatement) {
  std::strcpy(song()->Title, "song");
  apply("Title [no end\n]\nCredit1 no start]\n");
  EXPECT_STREQ(song()->Title, "song");
  EXPECT_STREQ(song()->Credit1, "");
}

// Items may follow one another in a single line. Staff rows count from 1 in the text and from 0 in
// DanNo, DanPosition is -1 for below and 1 for above, and TAB takes the number of strings, then
// the channel.
TEST_F(OptionText, TrackLines) {
  apply("Track 2 1stName[Piano] 2段目\n"
        "Track 3 2段目の下 SlurOn\n"
        "Track 4 GUITAR TAB 6/11 CAPO 2\n"
        "Track 5 -8va 休符なし\n");
  EXPECT_STREQ(track(2)->Name1, "Piano");
  EXPECT_EQ(track(2)->DanNo, 1);
  EXPECT_EQ(track(3)->DanNo, 1);
  EXPECT_EQ(track(3)->DanPosition, -1);
  EXPECT_EQ(track(3)->TrackFlags, TRACK_SLURS);
  EXPECT_EQ(track(4)->TrackFlags, TRACK_GUITAR_OR_BASS);
  EXPECT_EQ(track(4)->Clef, 'G');
  EXPECT_EQ(track(4)->TabStrings, 6);
  EXPECT_EQ(track(4)->TabChannel, 11);
  EXPECT_EQ(track(4)->Capo, 2);
  EXPECT_EQ(track(5)->Octave, -8);
  EXPECT_EQ(track(5)->TrackFlags, TRACK_NO_RESTS);
  // Staves for the largest staff index in use (track 5 is on staff 4).
  EXPECT_EQ(gSystem->DanCount, 5);
}

// Rows 1 to 127 name staves 0 to 126; row 0 takes the track off the score;
// other numbers leave the staff as it was.
TEST_F(OptionText, StaffRowsFromZeroTo127) {
  // Tracks 3 and 4 keep staves 2 and 3 from SetUp, which shows that a refused number is skipped
  // and not clamped. The highest staff index is then 126, hence 127 staves.
  apply("Track 1 0段目\nTrack 2 127段目\nTrack 3 128段目\nTrack 4 -1段目\nTrack 5 1段目\n");
  EXPECT_EQ(track(1)->DanNo, -1);
  EXPECT_EQ(track(2)->DanNo, 126);
  EXPECT_EQ(track(3)->DanNo, 2);
  EXPECT_EQ(track(4)->DanNo, 3);
  EXPECT_EQ(track(5)->DanNo, 0);
  EXPECT_EQ(gSystem->DanCount, 127);
}

// The number in the text is not a fixed list index. While track 0 has no notes, number 1 is index
// 1.
TEST_F(OptionText, TrackNumberOneIsTheFirstTrackWithMusic) {
  apply("track 1 BASS 1段目の上\n");
  EXPECT_EQ(track(1)->Clef, 'F');
  EXPECT_EQ(track(1)->DanPosition, 1);
  EXPECT_EQ(track(0)->Clef, 0);

  TearDown();
  SetUp();
  // With notes in track 0, number 1 means index 0 and number 0 matches nothing. Had the second
  // line applied to track 0, its clef would have become 'G'.
  track(0)->NoteCount = 12;  // track 0 holds music
  apply("Track 1 ベース\nTrack 0 ギター\n");
  EXPECT_EQ(track(0)->Clef, 'F');
  EXPECT_EQ(track(1)->Clef, 0);
}

// Items before the bad one stay applied and those after it are lost, so the octave is set but the
// staff is not. Number 9 is beyond the last track and changes nothing.
TEST_F(OptionText, TrackItemsEndAtTheFirstThatDoesNotParse) {
  apply("Track 1 15va Key 2段目\nTrack 9 2段目\n");
  EXPECT_EQ(track(1)->Octave, 15);
  EXPECT_EQ(track(1)->DanNo, 0);  // unchanged: the list ended at Key
}

TEST_F(OptionText, NamesKeepSixteenBytes) {
  apply("Track 1 1stName[ABCDEFGHIJKLMNOPQRST] 2ndName[Two] 3段目\n");
  EXPECT_STREQ(track(1)->Name1, "ABCDEFGHIJKLMNOP");
  EXPECT_STREQ(track(1)->Name2, "Two");
  EXPECT_EQ(track(1)->DanNo, 2);  // the items after a long name still apply
}

// Both numbers must be present and the channel must lie within 1 to 16; otherwise neither is
// stored and TabStrings stays 0. The lines cover both ends, 1 and 16, and the values just outside,
// 0 and 17.
TEST_F(OptionText, TablatureNeedsAChannel) {
  apply("Track 1 TAB 6\nTrack 2 TAB 4/17\nTrack 3 TAB 4/1 カポ 3\nTrack 4 TAB 6/16\nTrack 5 TAB 6/0\n");
  EXPECT_EQ(track(1)->TabStrings, 0);
  EXPECT_EQ(track(2)->TabStrings, 0);
  EXPECT_EQ(track(3)->TabStrings, 4);
  EXPECT_EQ(track(3)->TabChannel, 1);
  EXPECT_EQ(track(3)->Capo, 3);
  EXPECT_EQ(track(4)->TabStrings, 6);
  EXPECT_EQ(track(4)->TabChannel, 16);
  EXPECT_EQ(track(5)->TabStrings, 0);
}

// The shortest note value is one of eight; any other number leaves it.
TEST_F(OptionText, ShortestNoteValuesOfTheList) {
  // The value is reset to 0 before each accepted number and to 48 before each refused one, so a
  // result left over from the previous round cannot pass for a new one.
  for (int16_t value : {4, 8, 12, 16, 24, 32, 48, 96}) {
    song()->Minimum = 0;
    apply("最小音符 " + std::to_string(value) + "\n");
    EXPECT_EQ(song()->Minimum, value);
  }
  for (int16_t value : {0, 3, 5, 13, 47, 64, 97}) {
    song()->Minimum = 48;
    apply("最小音符 " + std::to_string(value) + "\n");
    EXPECT_EQ(song()->Minimum, 48) << value;
  }
}

// The calls share one model, so each refused value is checked against the one accepted before it:
// 0 and 200 leave the range at 12, and 128 leaves it at 127.
TEST_F(OptionText, WheelRangeDrumsAndShortestNote) {
  apply("Wheel 12\nDrums 11\n最小音符 16\n");
  EXPECT_EQ(song()->WheelRange, 12);
  EXPECT_EQ(gSystem->DrumsCh, 11);
  EXPECT_EQ(song()->Minimum, 16);
  apply("BendRange 0\nWheel 200\n最小音符 20\n");
  EXPECT_EQ(song()->WheelRange, 12);
  EXPECT_EQ(song()->Minimum, 16);
  apply("BendRange 2\n");
  EXPECT_EQ(song()->WheelRange, 2);
  // The range is 1 to 127 semitones.
  apply("Wheel 127\n");
  EXPECT_EQ(song()->WheelRange, 127);
  apply("Wheel 128\n");
  EXPECT_EQ(song()->WheelRange, 127);
  apply("Wheel 1\n");
  EXPECT_EQ(song()->WheelRange, 1);
}

// In a row, notation is 1 for best, 0 for classic and -1 for not set; on and off hold the remedy
// bits named by the text. A remedy without a following word counts as on. Of two lines for the
// same remedy the later wins and also clears the bit from the opposite mask, as the spellbykey row
// shows.
TEST_F(OptionText, NotationSwitchAndRemediesInEnglishAndJapanese) {
  struct Row {
    const char* text;
    int8_t notation;
    uint32_t on, off;
  };
  const Row rows[] = {
      {"Notation best\n", 1, 0, 0},
      {"記譜 従来\n", 0, 0, 0},
      {"Notation fancy\n", -1, 0, 0},  // an unknown word leaves the switch unset
      {"SecondVoices\nRolledChords on\nNoteGrid off\n", -1, REMEDY_SECOND_VOICES | REMEDY_ROLLED_CHORDS,
       REMEDY_NOTE_GRID},
      {"第二声部 なし\nアルペジオ和音\n自動最小音符 あり\n調による臨時記号\n", -1,
       REMEDY_ROLLED_CHORDS | REMEDY_NOTE_GRID | REMEDY_SPELL_BY_KEY, REMEDY_SECOND_VOICES},
      {"notation BEST\nspellbykey off\nSpellByKey on\n", 1, REMEDY_SPELL_BY_KEY, 0},  // case and order
      {"ClefChanges\nPercussionClef off\nClearRests on\nFittedBeams\nTwoLineNames off\n", -1,
       REMEDY_CLEF_CHANGES | REMEDY_CLEAR_RESTS | REMEDY_FITTED_BEAMS, REMEDY_PERCUSSION | REMEDY_TWO_LINE_NAMES},
      {"音部記号の変更 なし\n打楽器譜表\n休符の回避 あり\n連桁の調整 なし\n名前の二行表示\n", -1,
       REMEDY_PERCUSSION | REMEDY_CLEAR_RESTS | REMEDY_TWO_LINE_NAMES, REMEDY_CLEF_CHANGES | REMEDY_FITTED_BEAMS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The settings are not cleared by apply, so each row has to start from an unset state, and the
    // reset after the loop keeps the last row from reaching later tests.
    reset_remedies();
    apply(row.text);
    EXPECT_EQ(remedies_from_option_file.notation, row.notation);
    EXPECT_EQ(remedies_from_option_file.on, row.on);
    EXPECT_EQ(remedies_from_option_file.off, row.off);
    // What the file says is kept apart from the command line, whose record must stay unset.
    EXPECT_EQ(remedies_from_command_line.notation, -1);
  }
  reset_remedies();
}

// Runs over the RemedyNames table, so a remedy added there is covered without a change here. The
// off line is applied on top of the on line, without a reset between them.
TEST_F(OptionText, EveryRemedyIsReadByItsEnglishAndJapaneseName) {
  for (const RemedyName& remedy : RemedyNames) {
    for (const char* word : {remedy.keyword, remedy.keyword_ja}) {
      reset_remedies();
      apply(std::string(word) + "\n");
      EXPECT_EQ(remedies_from_option_file.on, remedy.bit) << word;
      apply(std::string(word) + " off\n");
      EXPECT_EQ(remedies_from_option_file.off, remedy.bit) << word;
    }
  }
  reset_remedies();
}

// The mark follows an accepted value, not the mere presence of the statement: 20 is refused and
// leaves it at 0.
TEST_F(OptionText, ShortestNoteNamedByTheFileIsMarked) {
  EXPECT_EQ(song()->MinimumGiven, 0);
  apply("最小音符 20\n");
  EXPECT_EQ(song()->MinimumGiven, 0);
  apply("最小音符 32\n");
  EXPECT_EQ(song()->MinimumGiven, 1);
  EXPECT_EQ(song()->Minimum, 32);
}

// The list of bars runs on after the backslash, so bars 3 and 4 belong to the first statement.
// Bars and staves count from 1 in the text and from 0 in the model. The last two lines are refused
// and must not add measures for bars 5 and 6, so the count stays at 4.
TEST_F(OptionText, ChordNamesAndWordsByBarAndStaff) {
  add_four_four();
  apply("ChordName 1段目 1[C] 2[Am7] \\\n 3[F] 4[G7]\n"
        "コードネーム 2段目 1[Dm]\n"
        "歌詞 1段目 2[さくら]\n"
        "ChordName 0段目 5[X]\nChordName 1 6[X]\n");
  EXPECT_EQ(song()->MeasureCount, 4);
  std::vector<int16_t> dans;
  EXPECT_EQ(texts_of(MIDI_GetMeasure(0)->ChordNames, &dans), (std::vector<std::string>{"C", "Dm"}));
  EXPECT_EQ(dans, (std::vector<int16_t>{0, 1}));
  EXPECT_EQ(texts_of(MIDI_GetMeasure(1)->ChordNames), std::vector<std::string>{"Am7"});
  EXPECT_EQ(texts_of(MIDI_GetMeasure(2)->ChordNames), std::vector<std::string>{"F"});
  EXPECT_EQ(texts_of(MIDI_GetMeasure(3)->ChordNames), std::vector<std::string>{"G7"});
  EXPECT_EQ(texts_of(MIDI_GetMeasure(1)->Words), std::vector<std::string>{"さくら"});
  // The staff comes first and the bar second: staff 1 of bar 0 is the text given for row 2, bar 1.
  EXPECT_STREQ(MIDI_GetChordName(1, 0), sj("Dm"));
}

// The list after the backslash ends at Title, which is no bar number. Reading then goes on with
// the next line, not after the joined one, so the title still takes effect.
TEST_F(OptionText, ContinuationLineIsAlsoReadAsALineOfItsOwn) {
  add_four_four();
  apply("Words 1段目 1[la] \\\nTitle[Again]\n");
  EXPECT_EQ(texts_of(MIDI_GetMeasure(0)->Words), std::vector<std::string>{"la"});
  EXPECT_STREQ(song()->Title, "Again");
}

TEST_F(OptionText, TextEndsAtAnEndOfFileMark) {
  // The escape stops at T because T is no hexadecimal digit; a text starting with A to F directly
  // after it would be taken into the escape.
  apply("Title[A]\r\n\x1ATitle[B]\n");
  EXPECT_STREQ(song()->Title, "A");
}

// The later of two counts wins, and the last line is ignored for lack of its unit. StartBar still
// holds the number as written; read_miditext turns it into an index.
TEST_F(OptionText, StartBarAndCountBars) {
  apply("印刷開始小節番号 5\nCOUNT 2小節\nカウント 3小節\nCOUNT 7\n");
  EXPECT_EQ(song()->StartBar, 5);
  EXPECT_EQ(song()->CountBars, 3);
}

// Every line the reader ignores, in whole or in part, is named with its
// reason; a line it applies in full is not.
TEST_F(OptionText, IgnoredLinesAreReportedWithTheirReason) {
  struct Row {
    const char* line;
    const char* reason;  // null: no warning
  } rows[] = {
      {"Titel[Hello]", "unknown keyword"},
      {"SlurOn", "unknown keyword"},  // a Track item is not a statement
      {"Key 5 Eb", "missing 小節目 after the bar number"},
      {"Key 0小節目 Eb", "bar number below 1"},
      {"Key 5小節目 H", "unknown key name"},
      {"Key 5小節目 G#", "key of more than seven sharps or flats"},
      {"Rhythm 3 3/4拍子", "missing 小節目 after the bar number"},
      {"Rhythm 3小節目 3 4拍子", "missing / in the time signature"},
      {"Rhythm 3小節目 3/4", "missing 拍子 after the time signature"},
      {"Rhythm 0小節目 3/4拍子", "bar number below 1"},
      {"Rhythm 3小節目 0/4拍子", "time signature out of range (1 to 127 over 1 to 127)"},
      {"Track 9 1段目", "no such track"},
      {"Track -1 1段目", "no such track"},
      {"Track 2 GUITARR", "unknown Track item"},
      {"Track 2 2段 SlurOn", "unknown Track item"},
      {"Wheel 0", "bend range out of range (1 to 127)"},
      {"COUNT 2", "missing 小節 after the number of bars"},
      {"COUNT -2小節", "negative number of bars"},
      {"最小音符 20", "not one of 4, 8, 12, 16, 24, 32, 48, 96"},
      {"Title Hello", "missing [text]"},
      {"Credit2 [Hello", "missing [text]"},
      {"ChordName 1 1[C]", "missing 段目 after the staff number"},
      {"ChordName 0段目 1[C]", "staff number below 1"},
      {"ChordName 1段目 1[C] 2 G", "bar number without [text]"},
      {"ChordName 1段目 1[C] x[G]", "bar number and [text] expected"},
      {"Words 1段目 -1[x] 2[y]", "bar number below 1"},
      {"Notation fancy", "neither best nor classic (最良, 従来)"},
      {"SecondVoices maybe", "neither on nor off (あり, なし): taken as on"},
      // Applied in full.
      {"Title[Hello]\r", nullptr},
      {"Key 5小節目 Ebm", nullptr},
      {"Rhythm 3小節目 6/8拍子", nullptr},
      {"Track 2 1stName[P] 2段目の上 SlurOn -8va\r", nullptr},
      {"ChordName 1段目 1[C] 2[G]   \r", nullptr},
      {"Drums 10", nullptr},
      {"記譜 最良", nullptr},
      {"第二声部 なし\r", nullptr},
      {"NoteGrid", nullptr},
      {"", nullptr},
      {"  \t　\r", nullptr},
  };
  for (const Row& row : rows) {
    TearDown();
    SetUp();
    add_four_four();
    std::string text = utf8_to_sjis(std::string("Title[first]\n") + row.line + "\n");
    std::vector<OptionWarning> warnings = apply_miditext(text.data());
    if (row.reason == nullptr) {
      // The message is built only when the check fails, so warnings[0] is not touched while the
      // list is empty.
      EXPECT_TRUE(warnings.empty()) << row.line << ": " << sjis_to_utf8(warnings[0].reason);
      continue;
    }
    // An assertion and not an expectation, because the lines below index the first warning.
    ASSERT_EQ(warnings.size(), 1u) << row.line;
    EXPECT_EQ(warnings[0].line, 2) << row.line;
    EXPECT_EQ(sjis_to_utf8(warnings[0].reason), row.reason) << row.line;
    std::string shown = row.line;
    while (!shown.empty() && shown.back() == '\r') shown.pop_back();
    EXPECT_EQ(sjis_to_utf8(warnings[0].text), shown);
  }
}

// A line that a backslash joins to the statement before it is part of that
// statement; one that begins with a statement of its own is read as such.
TEST_F(OptionText, ContinuationLinesAreNotReportedAndLinesAreCounted) {
  add_four_four();
  std::string text = utf8_to_sjis(
      "ChordName 1段目 1[C] 2[Am7] \\\r\n"
      "   3[F] 4[G7]\r\n"
      "Words 1段目 1[la] \\\n"
      "Title[Sung]\n"
      "\n"
      "Rhythm 9小節目 3/4\n"
      "Track 2 1stName[" + std::string(300, 'x') + "] SlurOn junk\n"
      "Words 1段目 1[a] \\\n"
      " mumble\n");
  std::vector<OptionWarning> warnings = apply_miditext(text.data());
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].line, 6);  // the first pass's warning comes in line order
  EXPECT_EQ(warnings[1].line, 7);
  EXPECT_EQ(warnings[1].reason, "unknown Track item");
  // A long line is shown cut.
  EXPECT_EQ(warnings[1].text, "Track 2 1stName[" + std::string(100 - 16, 'x') + "...");
  EXPECT_EQ(warnings[2].line, 8);
  EXPECT_EQ(warnings[2].reason, "bar number and [text] expected");
  EXPECT_STREQ(song()->Title, "Sung");
  EXPECT_EQ(texts_of(MIDI_GetMeasure(2)->ChordNames), std::vector<std::string>{"F"});
}

// read_miditext on a file beside the MIDI file.
class OptionFile : public OptionText {
 protected:
  // The two files differ in the case of both name and extension, Song.MID against song.TXT, so on
  // a case-sensitive file system they are paired only if case is ignored.
  void SetUp() override {
    OptionText::SetUp();
    dir = make_temp_dir();
    write_file(dir + "/Song.MID", "MThd");
    std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/Song.MID", dir.c_str());
  }
  void write_options(const std::string& bytes) { write_file(dir + "/song.TXT", bytes); }
  std::string dir;
};

// read_miditext leaves StartBar as an index from 0: printed bar 5 becomes 4. With no start bar
// given, the count bars are skipped, so 2 of them give index 2. If both are given the start bar
// wins, and with neither printing starts at 0.
TEST_F(OptionFile, FirstBarRule) {
  struct Row {
    const char* text;
    int16_t start_bar;
  };
  const Row rows[] = {
      {"印刷開始小節番号 5\n", 4},
      {"COUNT 2小節\n", 2},
      {"印刷開始小節番号 5\nカウント 2小節\n", 4},
      {"Title[none]\n", 0},
  };
  for (const Row& row : rows) {
    TearDown();
    SetUp();
    write_options(utf8_to_sjis(row.text));
    read_miditext();
    EXPECT_EQ(song()->StartBar, row.start_bar) << row.text;
  }
}

// The warnings go to standard error with the file's name and the line's
// number, unless -q; the file is applied all the same.
TEST_F(OptionFile, WarningsNameTheFileAndLineUnlessQuiet) {
  for (bool quiet : {false, true}) {
    TearDown();
    SetUp();
    write_options(utf8_to_sjis("Titel[Hello]\nTitle[Hello]\nKey 5 Eb\n"));
    // The option is global, so it is set back right after the call; otherwise a true value would
    // silence later tests.
    run_options.quiet = quiet;
    testing::internal::CaptureStderr();
    read_miditext();
    std::string err = testing::internal::GetCapturedStderr();
    run_options.quiet = false;
    EXPECT_STREQ(song()->Title, "Hello");
    const std::string file = dir + "/song.TXT";
    EXPECT_EQ(err, quiet ? "" : file + ":1: unknown keyword: Titel[Hello]\n" + file +
                                    ":3: missing 小節目 after the bar number: Key 5 Eb\n");
  }
}

// An option file that is there but cannot be read is reported the same way;
// a missing or empty one is no error.
TEST_F(OptionFile, UnreadableFileIsReported) {
  // A directory under the option file's name can be found but not read as a file. Unlike removed
  // permissions, this also fails when the tests run as root.
  mkdir((dir + "/song.TXT").c_str(), 0755);
  testing::internal::CaptureStderr();
  read_miditext();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), dir + "/song.TXT: Is a directory\n");
  // The directory has to go before a regular file can be written under the same name.
  rmdir((dir + "/song.TXT").c_str());
  write_options("");
  testing::internal::CaptureStderr();
  read_miditext();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The count of bars is set directly in the model. The rule turning it into a start bar must run
// even though there is no text to read, and the search for the file must leave the MIDI path as it
// was.
TEST_F(OptionFile, MissingFileStillAppliesTheFirstBarRule) {
  song()->CountBars = 1;
  read_miditext();
  EXPECT_EQ(song()->StartBar, 1);
  EXPECT_EQ(std::string(gSystem->MidiFileName), dir + "/Song.MID");
}

// The whole extension is exchanged, not just its last three letters. Song.MID from SetUp lies in
// the same directory, so the text file must be chosen by name.
TEST_F(OptionFile, MidiFileWithAnotherExtensionKeepsItsName) {
  write_file(dir + "/tune.midi", "MThd");
  write_file(dir + "/tune.txt", "Title[Tune]\n");
  std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/tune.midi", dir.c_str());
  read_miditext();
  EXPECT_STREQ(song()->Title, "Tune");
  EXPECT_EQ(std::string(gSystem->MidiFileName), dir + "/tune.midi");
}

// Every field the option file can set, for comparing two runs.
std::string song_summary() {
  // Fields of 8 bits are cast to int, since a stream would print them as characters. Texts stay in
  // Shift-JIS, which is enough for comparing two runs.
  const Song* s = gSystem->Song;
  std::ostringstream out;
  out << s->Title << '|' << s->Credit1 << '|' << s->Credit2 << '|' << s->Credit3 << '|' << s->WheelRange << ','
      << int(gSystem->DrumsCh) << ',' << s->StartBar << ',' << s->CountBars << ',' << s->Minimum << ','
      << gSystem->DanCount << '\n';
  for (const Rhythm* r = s->RhythmList; r != nullptr; r = r->Next)
    out << 'R' << r->Time << '/' << int(r->Numerator) << '/' << int(r->Denominator) << '\n';
  for (const Key* k = s->KeyList; k != nullptr; k = k->Next)
    out << 'K' << k->Time << '/' << int(k->KeyNo) << '/' << int(k->Minor) << '\n';
  for (const Track* t = gSystem->TrackList; t != nullptr; t = t->Next)
    out << 'T' << t->Name1 << '/' << t->Name2 << '/' << int(t->DanNo) << '/' << int(t->DanPosition) << '/'
        << int(t->Octave) << '/' << int(t->TrackFlags) << '/' << int(t->Clef) << '/' << int(t->TabStrings) << '/'
        << int(t->TabChannel) << '/' << int(t->Capo) << '\n';
  int m = 0;
  for (const Measure* measure = s->MeasureList; measure != nullptr; measure = measure->Next, ++m) {
    for (const ChordNameEntry* e = measure->ChordNames; e != nullptr; e = e->Next)
      out << 'C' << m << '/' << e->DanNo << '/' << e->Text << '\n';
    for (const ChordNameEntry* e = measure->Words; e != nullptr; e = e->Next)
      out << 'W' << m << '/' << e->DanNo << '/' << e->Text << '\n';
  }
  return out.str();
}

// Kept in UTF-8 and converted where a test needs Shift-JIS. The lines end in CR LF, so the
// backslash is followed by a CR, and the full-width spaces inside brackets must survive as text
// although they count as blanks elsewhere.
const char* const FullOptionFile =
    "Rhythm 1小節目 4/4拍子\r\n"
    "Rhythm 5小節目 3/4拍子\r\n"
    "Key 1小節目 Eb\r\n"
    "Key 9小節目 F#m\r\n"
    "Title [さくら　さくら]\r\n"
    "Credit1[作詞　不詳]\r\n"
    "Credit2[Music: trad.]\r\n"
    "Credit3[編曲　テスト]\r\n"
    "Track 1 1stName[ピアノ] 2ndName[右手] 1段目の上\r\n"
    "Track 2 1stName[ピアノ] 2ndName[左手] 1段目の下 ベース\r\n"
    "Track 3 1stName[ギター] ギター TAB 6/11 カポ 2 スラーあり\r\n"
    "Track 4 8va 休符なし 3段目\r\n"
    "Drums 11\r\n"
    "BendRange 12\r\n"
    "印刷開始小節番号 3\r\n"
    "カウント 1小節\r\n"
    "最小音符 16\r\n"
    "コードネーム 1段目 1[C] 2[Am7] \\\r\n"
    "   3[F]\r\n"
    "歌詞 2段目 1[さ] 2[く] 3[ら]\r\n";

// The Shift-JIS run gives the reference summary; plain UTF-8 and UTF-8 with a byte order mark must
// match it. The field checks at the end look at the model of the third run.
TEST_F(OptionFile, ShiftJisAndUtf8FilesGiveTheSameSong) {
  write_options(utf8_to_sjis(FullOptionFile));
  read_miditext();
  std::string from_sjis = song_summary();

  TearDown();
  SetUp();
  write_options(FullOptionFile);
  read_miditext();
  EXPECT_EQ(song_summary(), from_sjis);

  TearDown();
  SetUp();
  write_options(std::string("\xEF\xBB\xBF") + FullOptionFile);
  read_miditext();
  EXPECT_EQ(song_summary(), from_sjis);

  // And what the file says, checked field by field.
  EXPECT_EQ(sjis_to_utf8(song()->Title), "さくら　さくら");
  EXPECT_EQ(sjis_to_utf8(song()->Credit3), "編曲　テスト");
  EXPECT_EQ(sjis_to_utf8(track(1)->Name1), "ピアノ");
  EXPECT_EQ(sjis_to_utf8(track(2)->Name2), "左手");
  EXPECT_EQ(track(1)->DanPosition, 1);
  EXPECT_EQ(track(2)->DanPosition, -1);
  EXPECT_EQ(track(2)->Clef, 'F');
  EXPECT_EQ(track(3)->TabStrings, 6);
  EXPECT_EQ(track(3)->TabChannel, 11);
  EXPECT_EQ(track(3)->Capo, 2);
  // 1stName[ギター] marks the track as named by the file.
  EXPECT_EQ(track(3)->TrackFlags, TRACK_GUITAR_OR_BASS | TRACK_SLURS | TRACK_NAMED);
  EXPECT_EQ(track(4)->TrackFlags & TRACK_NAMED, 0);
  EXPECT_EQ(track(4)->Octave, 8);
  EXPECT_EQ(track(4)->DanNo, 2);
  EXPECT_EQ(gSystem->DrumsCh, 11);
  EXPECT_EQ(song()->WheelRange, 12);
  // Start bar 3 becomes index 2, and the one count bar does not override it.
  EXPECT_EQ(song()->StartBar, 2);
  EXPECT_EQ(song()->CountBars, 1);
  EXPECT_EQ(song()->Minimum, 16);
  ASSERT_EQ(song()->KeyCount, 2);
  // Bar 9 follows four bars of 4/4 and four of 3/4: 7680 + 5760 = 13440 ticks.
  EXPECT_EQ(MIDI_GetKey(1)->Time, 4 * 1920 + 4 * 1440);
  EXPECT_EQ(MIDI_GetKey(1)->Minor, 3);
  EXPECT_STREQ(MIDI_GetChordName(0, 2), "F");
  EXPECT_EQ(sjis_to_utf8(MIDI_GetWords(1, 2)), "ら");
}

// The shipped example and a file using every statement are read without a
// warning.
TEST_F(OptionText, WellFormedFilesGiveNoWarning) {
  add_four_four();
  // Taken by value because the elements of an initializer list are const, so data() gives a
  // modifiable buffer. Both texts are applied to the same model.
  for (std::string text : {utf8_to_sjis(read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/demo.txt")),
                           utf8_to_sjis(FullOptionFile)}) {
    std::vector<OptionWarning> warnings = apply_miditext(text.data());
    for (const OptionWarning& warning : warnings)
      ADD_FAILURE() << warning.line << ": " << sjis_to_utf8(warning.reason) << ": " << sjis_to_utf8(warning.text);
  }
}

// The reference of the option file names every keyword, and every example in
// it is read without a warning.
TEST_F(OptionText, ReferenceNamesEveryKeywordAndItsExamplesAreRead) {
  const std::string reference = read_file(std::string(KORVANE_SOURCE_DIR) + "/docs/option-file.md");
  ASSERT_FALSE(reference.empty());
  // The backquotes on both sides make the match exact: a keyword that is only the start of a
  // longer one in the text does not pass.
  for (const MidiTextKeywordRow* row = MidiTextKeyword; row->text != nullptr; ++row)
    EXPECT_NE(reference.find(std::string("`") + row->text + "`"), std::string::npos) << row->text;
  std::string examples;
  for (size_t at = reference.find("```text\n"); at != std::string::npos; at = reference.find("```text\n", at)) {
    // Skips the eight bytes of the opening fence, so the next search starts inside this block and
    // cannot find the same fence again.
    at += 8;
    size_t end = reference.find("```", at);
    ASSERT_NE(end, std::string::npos);
    // All examples are joined into one text, so where two set the same field the later one decides
    // the values checked below, and a reported line number counts within the joined text, not the
    // reference.
    examples += reference.substr(at, end - at);
  }
  add_four_four();
  std::string text = utf8_to_sjis(examples);
  std::vector<OptionWarning> warnings = apply_miditext(text.data());
  for (const OptionWarning& warning : warnings)
    ADD_FAILURE() << warning.line << ": " << sjis_to_utf8(warning.reason) << ": " << sjis_to_utf8(warning.text);
  // A few of the examples, as the reference describes them.
  EXPECT_STREQ(song()->Title, "Evening in G");
  EXPECT_EQ(song()->WheelRange, 2);
  EXPECT_EQ(song()->Minimum, 16);
  EXPECT_EQ(track(4)->TabStrings, 6);
  EXPECT_EQ(track(4)->TabChannel, 11);
  EXPECT_EQ(track(4)->Capo, 2);
  EXPECT_EQ(texts_of(MIDI_GetMeasure(2)->ChordNames), (std::vector<std::string>{"Em", "F"}));
}

}  // namespace
