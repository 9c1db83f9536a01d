// End to end: small pieces made with the MIDI writer are converted with
// --output=musicxml, and the file is read back with libxml2 and checked note
// by note against values worked out by hand from the music.
#include "output/musicxml.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/program_run.h"
#include "support/run_checks.h"
#include "util/sjis.h"

namespace {

constexpr uint16_t DIVISION = 480;

// The file read back, with XPath queries on it.
class Score {
 public:
  explicit Score(const std::string& path) {
    doc_ = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (doc_ != nullptr) context_ = xmlXPathNewContext(doc_);
  }
  ~Score() {
    if (context_ != nullptr) xmlXPathFreeContext(context_);
    if (doc_ != nullptr) xmlFreeDoc(doc_);
  }
  Score(const Score&) = delete;
  Score& operator=(const Score&) = delete;

  bool read() const { return doc_ != nullptr; }

  std::vector<xmlNodePtr> nodes(const std::string& path, xmlNodePtr from = nullptr) const {
    std::vector<xmlNodePtr> found;
    if (context_ == nullptr) return found;
    context_->node = from != nullptr ? from : xmlDocGetRootElement(doc_);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context_);
    if (result != nullptr && result->nodesetval != nullptr)
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) found.push_back(result->nodesetval->nodeTab[i]);
    xmlXPathFreeObject(result);
    return found;
  }

  std::vector<std::string> texts(const std::string& path, xmlNodePtr from = nullptr) const {
    std::vector<std::string> values;
    for (xmlNodePtr node : nodes(path, from)) values.push_back(text(node));
    return values;
  }

  // The text of the first match, "" when there is none.
  std::string value(const std::string& path, xmlNodePtr from = nullptr) const {
    std::vector<std::string> values = texts(path, from);
    return values.empty() ? "" : values.front();
  }

  static std::string text(xmlNodePtr node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string value = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return value;
  }

  // One line per note of the measure: what a reader of the page sees of it.
  std::vector<std::string> notes(const std::string& part, int measure) const {
    std::vector<std::string> lines;
    const std::string path = "/score-partwise/part[@id='" + part + "']/measure[@number='" + std::to_string(measure) + "']/note";
    for (xmlNodePtr note : nodes(path)) lines.push_back(describe(note));
    return lines;
  }

  std::string describe(xmlNodePtr note) const {
    std::string line;
    auto add = [&](const std::string& token) {
      if (!token.empty()) line += (line.empty() ? "" : " ") + token;
    };
    auto joined = [&](const std::string& path, const std::string& name) {
      std::vector<std::string> values = texts(path, note);
      std::string all;
      for (const std::string& v : values) all += (all.empty() ? "" : ",") + v;
      return all.empty() ? std::string() : name + "=" + all;
    };
    if (!nodes("grace", note).empty()) add("grace");
    std::string where;
    if (!nodes("rest", note).empty()) {
      where = "rest" + value("rest/display-step", note) + value("rest/display-octave", note);
    } else if (!nodes("unpitched", note).empty()) {
      where = "x" + value("unpitched/display-step", note) + value("unpitched/display-octave", note);
    } else {
      const std::string alter = value("pitch/alter", note);
      where = value("pitch/step", note) + (alter == "1" ? "#" : alter == "-1" ? "b" : alter) + value("pitch/octave", note);
    }
    add((nodes("chord", note).empty() ? "" : "+") + where);
    add(value("duration", note));
    std::string type = value("type", note);
    for (size_t i = 0; i < nodes("dot", note).size(); ++i) type += ".";
    add(type);
    if (value("voice", note) != "1") add("voice=" + value("voice", note));
    add(joined("tie/@type", "tie"));
    add(joined("notations/tied/@type", "tied"));
    add(joined("notations/slur/@type", "slur"));
    add(joined("accidental", "acc"));
    if (!nodes("time-modification", note).empty())
      add(value("time-modification/actual-notes", note) + ":" + value("time-modification/normal-notes", note));
    add(joined("notations/tuplet/@type", "tuplet"));
    add(joined("stem", "stem"));
    add(joined("notehead", "head"));
    add(joined("beam", "beam"));
    add(joined("notations/technical/string", "string"));
    add(joined("notations/technical/fret", "fret"));
    add(joined("lyric/text", "lyric"));
    return line;
  }

 private:
  xmlDocPtr doc_ = nullptr;
  xmlXPathContextPtr context_ = nullptr;
};

// A note of `length` ticks after `delta` ticks of silence.
void note(MidiTrackWriter* track, uint32_t delta, int channel, int key, uint32_t length) {
  track->note_on(delta, channel, key, 90).note_off(length, channel, key);
}

// Notes struck together and released together.
void chord(MidiTrackWriter* track, uint32_t delta, int channel, std::initializer_list<int> keys, uint32_t length) {
  uint32_t wait = delta;
  for (int key : keys) {
    track->note_on(wait, channel, key, 90);
    wait = 0;
  }
  wait = length;
  for (int key : keys) {
    track->note_off(wait, channel, key);
    wait = 0;
  }
}

struct Exported {
  Conversion run;
  std::string path;
};

Exported export_piece(const std::string& midi, const std::string* options = nullptr,
                      const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> all = {"--output=musicxml"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  Exported exported{convert_file(midi, options, all), ""};
  exported.path = exported.run.directory + "/song.musicxml";
  return exported;
}

void expect_normal_end(const Exported& exported) {
  EXPECT_EQ(exported.run.result.status, 0) << exported.run.result.out << exported.run.result.err;
  EXPECT_NE(exported.run.result.out.find("Normally End."), std::string::npos) << exported.run.result.out;
  // The score file and the MIDI files, nothing else: no BMP, no work file,
  // no temporary or lock file.
  std::vector<std::string> files = list_files(exported.run.directory);
  std::vector<std::string> expected = {"song.mid", "song.musicxml"};
  if (std::find(files.begin(), files.end(), "song.txt") != files.end()) expected.push_back("song.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
}

class MusicXmlExport : public ::testing::Test {
 protected:
  const Exported& run(const std::string& midi, const std::string* options = nullptr,
                      const std::vector<std::string>& arguments = {}) {
    exports_.push_back(export_piece(midi, options, arguments));
    expect_normal_end(exports_.back());
    return exports_.back();
  }
  std::vector<Exported> exports_;
};

TEST_F(MusicXmlExport, ANoteOverTheBarLineIsTiedToItsSecondPart) {
  // 4/4: three beats of silence, then C5 for a half note across the bar.
  MidiTrackWriter music;
  note(&music, 1440, 1, 72, 960);
  music.end_of_track();
  const Exported& e = run(piece_with(music, DIVISION));
  Score score(e.path);
  ASSERT_TRUE(score.read());
  EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/attributes/divisions"), "480");
  EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/attributes/time/beats"), "4");
  EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/attributes/clef/sign"), "G");
  // Three beats of rest are one dotted half; C5 stands above the middle line,
  // so its stem goes down.
  EXPECT_EQ(score.notes("P1", 1), (std::vector<std::string>{
                                      "rest 1440 half.",
                                      "C5 480 quarter tie=start tied=start stem=down",
                                  }));
  EXPECT_EQ(score.notes("P1", 2), (std::vector<std::string>{
                                      "C5 480 quarter tie=stop tied=stop stem=down",
                                      "rest 1440 half.",
                                  }));
  EXPECT_EQ(score.value("//part[@id='P1']/measure[2]/barline/bar-style"), "light-heavy");
}

TEST_F(MusicXmlExport, TiesReachAcrossTheEndOfAStaffSystem) {
  // One E4 held for 30 bars: every bar line ties two parts, also where a
  // staff system ends and the next begins.
  MidiTrackWriter music;
  note(&music, 0, 1, 64, 30 * 1920);
  music.end_of_track();
  const Exported& e = run(piece_with(music, DIVISION));
  Score score(e.path);
  ASSERT_TRUE(score.read());
  EXPECT_FALSE(score.nodes("//part/measure[print/@new-system='yes']").empty());
  for (int m = 1; m <= 30; ++m) {
    std::vector<std::string> expected = {"E4 1920 whole"};
    if (m > 1) expected[0] += " tie=stop";
    if (m < 30) expected[0] += m > 1 ? ",start" : " tie=start";
    if (m > 1) expected[0] += " tied=stop";
    if (m < 30) expected[0] += m > 1 ? ",start" : " tied=start";
    EXPECT_EQ(score.notes("P1", m), expected) << "measure " << m;
  }
}

TEST_F(MusicXmlExport, EighthTripletsAreOneBracketOfThreeUnderOneBeam) {
  MidiTrackWriter music;
  note(&music, 0, 1, 60, 160);
  note(&music, 0, 1, 62, 160);
  note(&music, 0, 1, 64, 160);
  note(&music, 0, 1, 65, 480);
  note(&music, 0, 1, 67, 960);
  music.end_of_track();
  const Exported& e = run(piece_with(music, DIVISION));
  Score score(e.path);
  ASSERT_TRUE(score.read());
  // Each sounds 160 ticks and is written as an eighth; below the middle
  // line the stems go up.
  EXPECT_EQ(score.notes("P1", 1), (std::vector<std::string>{
                                      "C4 160 eighth 3:2 tuplet=start stem=up beam=begin",
                                      "D4 160 eighth 3:2 stem=up beam=continue",
                                      "E4 160 eighth 3:2 tuplet=stop stem=up beam=end",
                                      "F4 480 quarter stem=up",
                                      "G4 960 half stem=up",
                                  }));
}

TEST_F(MusicXmlExport, ChordsWithASecondShareOneStem) {
  // G4+A4 (a second below the middle line: stem up, A beside the stem), then
  // C5+D5 (above it: stem down, C beside the stem), then a rest of a half.
  MidiTrackWriter music;
  chord(&music, 0, 1, {67, 69}, 480);
  chord(&music, 0, 1, {72, 74}, 480);
  music.end_of_track();
  const Exported& e = run(piece_with(music, DIVISION));
  Score score(e.path);
  ASSERT_TRUE(score.read());
  EXPECT_EQ(score.notes("P1", 1), (std::vector<std::string>{
                                      "G4 480 quarter stem=up",
                                      "+A4 480 quarter stem=up",
                                      "C5 480 quarter stem=down",
                                      "+D5 480 quarter stem=down",
                                      "rest 960 half",
                                  }));
}

TEST_F(MusicXmlExport, ADrumBarIsTwoVoicesOfUnpitchedNotesInThePercussionClef) {
  // Channel 10: closed hi-hat (42) in eighths above, bass drum (36) and snare
  // (38) in quarters below.
  MidiTrackWriter music;
  for (int i = 0; i < 8; ++i) {
    if (i % 2 == 0) music.note_on(0, 10, i % 4 == 0 ? 36 : 38, 100);
    music.note_on(0, 10, 42, 80);
    music.note_off(240, 10, 42);
    if (i % 2 == 1) music.note_off(0, 10, i % 4 == 1 ? 36 : 38);
  }
  music.end_of_track();
  const Exported& e = run(piece_with(music, DIVISION));
  Score score(e.path);
  ASSERT_TRUE(score.read());
  EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/attributes/clef/sign"), "percussion");
  // The hi-hat sits in the space above the staff (G5 on a treble staff) with
  // a cross head, the bass drum in the bottom space (F4), the snare in the
  // third (C5).
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) {
    expected.push_back("xG5 240 eighth stem=up head=x beam=begin");
    expected.push_back("xG5 240 eighth stem=up head=x beam=end");
  }
  for (const char* lower : {"xF4", "xC5", "xF4", "xC5"}) expected.push_back(std::string(lower) + " 480 quarter voice=2 stem=down");
  EXPECT_EQ(score.notes("P1", 1), expected);
  // Every drum key is an instrument of the part, sounding that key.
  EXPECT_EQ(score.texts("//score-part[@id='P1']/midi-instrument/midi-unpitched"),
            (std::vector<std::string>{"37", "39", "43"}));
  for (xmlNodePtr instrument : score.nodes("//part[@id='P1']//note/instrument")) {
    xmlChar* property = xmlGetProp(instrument, BAD_CAST "id");
    const std::string id = property != nullptr ? reinterpret_cast<const char*>(property) : "";
    xmlFree(property);
    EXPECT_EQ(score.nodes("//score-part[@id='P1']/score-instrument[@id='" + id + "']").size(), 1u) << id;
  }
}

TEST_F(MusicXmlExport, BestNotationGivesTheDrumPartThePercussionClefAndNoKey) {
  // D major; channel 10: bass drum and snare in quarters.
  MidiTrackWriter conductor;
  conductor.tempo(0, 500000).time_signature(0, 4, 2).key_signature(0, 2, 0).end_of_track();
  MidiTrackWriter drums;
  for (int i = 0; i < 8; ++i) note(&drums, 0, 10, i % 2 == 0 ? 36 : 38, 480);
  drums.end_of_track();
  const std::string midi = midi_file(1, DIVISION, {conductor, drums});
  for (const char* notation : {"classic", "best"}) {
    SCOPED_TRACE(notation);
    const Exported& e = run(midi, nullptr, {std::string("--notation=") + notation});
    Score score(e.path);
    ASSERT_TRUE(score.read());
    EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/attributes/clef/sign"), "percussion");
    EXPECT_EQ(score.nodes("//part[@id='P1']//key").size(), std::string(notation) == "best" ? 0u : 1u);
    EXPECT_EQ(score.notes("P1", 1).front(), "xF4 480 quarter stem=down");
  }
}

TEST_F(MusicXmlExport, BestNotationWritesTheBassStaffsClefChangesAndOctaveMarks) {
  // A bass line (its mean below middle C: the F clef): D2 A2 D3 A2, then
  // A4 B4 C5 D5 above the staff's third ledger line, D2 A2 D3 A2 again, and a
  // whole C8, beyond four ledger lines of either clef. Its name is longer
  // than a name line.
  MidiTrackWriter bass;
  bass.name(0, "Left hand of the piano part");
  for (int key : {38, 45, 50, 45, 69, 71, 72, 74, 38, 45, 50, 45}) note(&bass, 0, 1, key, 480);
  note(&bass, 0, 1, 108, 1920);
  bass.end_of_track();
  const std::string midi = piece_with(bass, DIVISION);
  const std::vector<std::string> rest_of_second = {"B4 480 quarter stem=down", "C5 480 quarter stem=down",
                                                   "D5 480 quarter stem=down"};
  for (const char* notation : {"classic", "best"}) {
    SCOPED_TRACE(notation);
    const bool best = std::string(notation) == "best";
    const Exported& e = run(midi, nullptr, {std::string("--notation=") + notation});
    Score score(e.path);
    ASSERT_TRUE(score.read());
    // The pitches are the same whatever the clef; the stems follow the heads
    // on the staff: all far above the middle line of the bass staff, but A4
    // in the second space of the treble staff, with its stem up.
    std::vector<std::string> second = {best ? "A4 480 quarter stem=up" : "A4 480 quarter stem=down"};
    second.insert(second.end(), rest_of_second.begin(), rest_of_second.end());
    EXPECT_EQ(score.notes("P1", 2), second);
    EXPECT_EQ(score.notes("P1", 4), (std::vector<std::string>{"C8 1920 whole"}));
    // The part takes the whole name that the staff shows on two lines, or the
    // first line that the classic rules cut.
    EXPECT_EQ(score.value("//score-part[@id='P1']/part-name"), best ? "Left hand of the piano part" : "Left hand of the");
    EXPECT_EQ(score.nodes("//score-part[@id='P1']/part-abbreviation").size(), 0u);
    const std::vector<std::string> signs = score.texts("//part[@id='P1']/measure/attributes/clef/sign");
    const std::vector<std::string> measures = score.texts("//part[@id='P1']/measure[attributes/clef]/@number");
    if (best) {
      EXPECT_EQ(signs, (std::vector<std::string>{"F", "G", "F", "G"}));
      EXPECT_EQ(measures, (std::vector<std::string>{"1", "2", "3", "4"}));
      // C8 stands two octaves low (C6) under a 15ma that the part opens before
      // it and closes after it.
      EXPECT_EQ(score.texts("//part[@id='P1']/measure[4]/direction/direction-type/octave-shift/@type"),
                (std::vector<std::string>{"down", "stop"}));
      EXPECT_EQ(score.texts("//part[@id='P1']/measure[4]/direction/direction-type/octave-shift/@size"),
                (std::vector<std::string>{"15", "15"}));
      EXPECT_EQ(score.nodes("//part[@id='P1']/measure[4]/direction[1]/following-sibling::note").size(), 1u);
    } else {
      EXPECT_EQ(signs, (std::vector<std::string>{"F"}));
      EXPECT_EQ(score.nodes("//octave-shift").size(), 0u);
    }
  }
}

TEST_F(MusicXmlExport, ATablatureBarGivesStringsAndFretsBelowTheGuitarStaff) {
  // A guitar with a capo at the second fret, one string per channel: G4 on
  // the first string, D4 on the second, B3 on the third.
  MidiTrackWriter music;
  note(&music, 0, 1, 67, 480);
  note(&music, 0, 2, 62, 480);
  note(&music, 0, 3, 59, 960);
  music.end_of_track();
  const std::string options = "Track 1 GUITAR TAB 6/1 CAPO 2\n";
  const Exported& e = run(piece_with(music, DIVISION), &options);
  Score score(e.path);
  ASSERT_TRUE(score.read());
  ASSERT_EQ(score.nodes("//score-part").size(), 2u);
  // The guitar staff: a treble clef an octave down; the notes are written an
  // octave above their sound.
  EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/attributes/clef/sign"), "G");
  EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/attributes/clef/clef-octave-change"), "-1");
  // The tablature: six lines tuned E2 A2 D3 G3 B3 E4 from the bottom, the
  // capo, and each note's string and fret above the capo.
  const std::string attributes = "//part[@id='P2']/measure[1]/attributes/";
  EXPECT_EQ(score.value(attributes + "clef/sign"), "TAB");
  EXPECT_EQ(score.value(attributes + "staff-details/staff-lines"), "6");
  std::vector<std::string> tuning;
  for (xmlNodePtr line : score.nodes(attributes + "staff-details/staff-tuning"))
    tuning.push_back(score.value("tuning-step", line) + score.value("tuning-octave", line));
  EXPECT_EQ(tuning, (std::vector<std::string>{"E2", "A2", "D3", "G3", "B3", "E4"}));
  EXPECT_EQ(score.value(attributes + "staff-details/capo"), "2");
  const std::vector<std::string> tab = score.notes("P2", 1);
  ASSERT_EQ(tab.size(), 3u);
  EXPECT_EQ(tab[0].substr(0, tab[0].find(" stem")), "G4 480 quarter");
  EXPECT_NE(tab[0].find("string=1 fret=1"), std::string::npos) << tab[0];
  EXPECT_NE(tab[1].find("string=2 fret=1"), std::string::npos) << tab[1];
  EXPECT_NE(tab[2].find("string=3 fret=2"), std::string::npos) << tab[2];
  EXPECT_EQ(tab[2].substr(0, tab[2].find(" stem")), "B3 960 half");
}

TEST_F(MusicXmlExport, JapaneseLyricsAndChordNamesStayReadable) {
  // さくら さくら over C D E F, the chord Am7 above, a Japanese title.
  MidiTrackWriter music;
  for (int key : {60, 62, 64, 65}) note(&music, 0, 1, key, 480);
  music.end_of_track();
  const std::string options = utf8_to_sjis(
      "Title[日本の歌]\n"
      "Credit1[作曲 山田]\n"
      "Track 1 1stName[歌]\n"
      "ChordName 1段目 1[Am7]\n"
      "Words 1段目 1[さくら　さくら]\n");
  const Exported& e = run(piece_with(music, DIVISION), &options);
  Score score(e.path);
  ASSERT_TRUE(score.read());
  EXPECT_EQ(score.value("/score-partwise/work/work-title"), "日本の歌");
  EXPECT_EQ(score.value("/score-partwise/identification/creator"), "作曲 山田");
  EXPECT_EQ(score.texts("//credit/credit-words"), (std::vector<std::string>{"日本の歌", "作曲 山田"}));
  EXPECT_EQ(score.value("//score-part[@id='P1']/part-name"), "歌");
  const std::vector<std::string> notes = score.notes("P1", 1);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0], "C4 480 quarter stem=up lyric=さくら");
  EXPECT_EQ(notes[1], "D4 480 quarter stem=up lyric=さくら");
  EXPECT_EQ(notes[2], "E4 480 quarter stem=up");
  EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/harmony/root/root-step"), "A");
  EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/harmony/kind"), "minor-seventh");
  EXPECT_EQ(score.value("//part[@id='P1']/measure[1]/harmony/kind/@text"), "m7");
}

TEST_F(MusicXmlExport, AFileThatCannotBeWrittenEndsTheRunWithAnError) {
  // The score's name is taken by a directory.
  MidiTrackWriter music = melody_track();
  Conversion blocked;
  {
    std::string scratch = make_temp_dir();
    write_file(scratch + "/song.mid", piece_with(music));
    ASSERT_EQ(::mkdir((scratch + "/song.musicxml").c_str(), 0755), 0);
    ProgramRun again;
    again.arguments = {"--output=musicxml", "song.mid"};
    again.directory = scratch;
    again.temp = scratch;
    again.binary = program_with_test_font();
    blocked.result = run_program(again);
    blocked.directory = scratch;
  }
  EXPECT_NE(blocked.result.status, 0);
  EXPECT_NE((blocked.result.out + blocked.result.err).find("song.musicxml"), std::string::npos)
      << blocked.result.out << blocked.result.err;
  EXPECT_EQ(blocked.result.out.find("Normally End."), std::string::npos);
  EXPECT_EQ(count_work_files(blocked.directory), 0);
  EXPECT_EQ(list_files(blocked.directory), (std::vector<std::string>{"song.mid", "song.musicxml"}));
}

}  // namespace
