// Runs the program on MIDI files written by abc2midi and LilyPond (see
// tests/data/realfiles/README.md) and checks that each comes out whole: a
// normal end, one BMP file per staff system, no work file left, and a dump in
// which every staff holds every measure with drawable values.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

struct RealFile {
  const char* name;
  bool option_file;  // NAME.txt beside the MIDI file
  int systems;       // BMP files written
  int measures;
  int staves;
  int accidentals;  // notes written with a sharp, flat or natural sign
  int ties;         // notes tied to the one before
  // Pitch and staff step of the first notes of the first measure, per printed
  // track in dump order (at most two tracks, four notes each).
  const char* opening[2];
  // Ticks of the shortest note or rest of the source: no drawn part is
  // shorter (0: not checked).
  int shortest = 0;
  // Notes and rests written as triplets: waltz bars 2 and 5, mixed bar 9.
  int triplets = 0;
};

// Counted by hand from the sources and the drawn pages. Accidentals are the
// notes outside the key in force (guitar: D sharp; runs: D sharp before E;
// mixed: F sharp, G flat, A sharp, D sharp; minor: A, B, B, B naturals in C
// minor, C sharp twice, G sharp and G natural in D minor). Ties: waltz bars 2, 4, 7; jig bars
// 3, 7; mixed bars 5, 6, 12; cut bar 7. Steps: 0 is middle C on a treble staff, 2 the
// bottom line of either clef (E4, or G2 on a bass staff); the guitar clef
// writes an octave up; a tablature note stands on its string (10 - 2 x string).
constexpr RealFile kFiles[] = {
    {"piano", false, 2, 8, 2, 0, 0, {"72:7 76:9 79:11 76:9", "48:5 43:2"}},
    {"waltz", false, 1, 8, 1, 0, 3, {"67:4 71:6 74:8", nullptr}, 0, 6},
    {"jig", false, 1, 7, 1, 0, 2, {"74:8 76:9 78:10 74:8", nullptr}},
    {"guitar", true, 1, 4, 1, 1, 0, {"64:2 67:4 71:6 76:9", nullptr}},
    {"drums", false, 1, 4, 1, 0, 0, {"36:3 38:7 36:3 36:3", "42:11 42:11 42:11 42:11"}},
    {"runs", false, 1, 6, 1, 1, 0, {"72:7 74:8 76:9 77:10", nullptr}},
    {"mixed", false, 2, 13, 1, 4, 3, {"66:3 67:4 66:3 66:3", nullptr}, 0, 3},
    {"minor", false, 1, 5, 1, 8, 0, {"72:7 74:8 75:9 77:10", nullptr}},
    {"odd", false, 1, 6, 1, 0, 0, {"67:4 69:5 71:6 72:7", nullptr}},
    {"duet", true, 1, 4, 1, 0, 0, {"84:14 81:12 77:10 81:12", "69:5 72:7"}},
    {"long", false, 31, 300, 1, 0, 0, {"60:0 64:2", nullptr}},
    {"sonatina", false, 2, 8, 2, 0, 0, {"67:4 69:5 71:6 72:7", "43:2 50:6 43:2 47:4"}},
    {"tabline", true, 1, 2, 2, 0, 0, {"76:9 67:4 72:7 79:11", "76:10 67:6 72:8 79:10"}},
    {"cut", false, 2, 10, 1, 0, 1, {"65:3 69:5", nullptr}, 240},
    {"halves", false, 2, 10, 1, 0, 0, {"67:4 71:6 74:8", nullptr}, 480},
    {"band", false, 1, 4, 3, 0, 0, {"74:8 71:6 67:4 71:6", "43:2 50:6"}},
    // Format 0: the same music as the format-1 files above.
    {"cut0", false, 2, 10, 1, 0, 1, {"65:3 69:5", nullptr}, 240},
    {"piano0", false, 2, 8, 2, 0, 0, {"72:7 76:9 79:11 76:9", "48:5 43:2"}},
    {"sonatina0", false, 2, 8, 2, 0, 0, {"67:4 69:5 71:6 72:7", "43:2 50:6 43:2 47:4"}},
    {"band0", false, 1, 4, 3, 0, 0, {"74:8 71:6 67:4 71:6", "43:2 50:6"}},
};

void PrintTo(const RealFile& file, std::ostream* out) { *out << file.name; }

std::string data_path(const std::string& file) {
  return std::string(KORVANE_SOURCE_DIR) + "/tests/data/realfiles/" + file;
}

struct ProgramRun {
  int status;
  std::string out;
};

// A shell command in the directory, with its output.
ProgramRun shell_in(const std::string& dir, const std::string& line) {
  std::string command = "cd '" + dir + "' && " + line + " </dev/null 2>&1";
  ProgramRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ProgramRun run_in(const std::string& dir, const std::string& arguments) {
  return shell_in(dir, "TEMP='" + dir + "' '" KORVANE_BINARY "' " + arguments);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

void remove_dir(const std::string& dir) {
  for (const std::string& name : names_in(dir)) std::remove((dir + "/" + name).c_str());
  std::remove(dir.c_str());
}

using Row = std::map<std::string, std::string>;

// The dump's lines as column name -> value.
std::vector<Row> read_dump(const std::string& text) {
  std::vector<Row> rows;
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> columns;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    if (columns.empty()) {
      columns = fields;
      continue;
    }
    Row row;
    for (size_t i = 0; i < fields.size() && i < columns.size(); ++i) row[columns[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

int number(const Row& row, const char* column) {
  auto it = row.find(column);
  return it == row.end() ? -9999 : int(std::stol(it->second, nullptr, 0));
}

int hex_number(const Row& row, const char* column) {
  auto it = row.find(column);
  return it == row.end() ? 0 : int(std::stol(it->second, nullptr, 16));
}

class RealFileTest : public testing::TestWithParam<RealFile> {};

TEST_P(RealFileTest, ComesOutAsACompleteScore) {
  const RealFile& file = GetParam();
  const std::string name = file.name;
  std::string dir = make_temp_dir();
  write_file(dir + "/" + name + ".mid", read_file(data_path(name + ".mid")));
  if (file.option_file) write_file(dir + "/" + name + ".txt", read_file(data_path(name + ".txt")));

  ProgramRun run = run_in(dir, "--output=bmp --dump=d.txt " + name + ".mid");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Normally End."), std::string::npos) << run.out;

  int bmps = 0;
  int work_files = 0;
  for (const std::string& entry : names_in(dir)) {
    if (entry.rfind("~QQQ", 0) == 0) ++work_files;
    if (entry.size() == 7 && entry[0] == 'p' && entry.compare(3, 4, ".bmp") == 0) ++bmps;
  }
  EXPECT_EQ(work_files, 0);
  EXPECT_EQ(bmps, file.systems);
  for (int page = 1; page <= file.systems; ++page) {
    char bmp[32];
    std::snprintf(bmp, sizeof bmp, "/p%02d.bmp", page);
    EXPECT_EQ(read_file(dir + bmp).substr(0, 2), "BM") << bmp;
  }

  std::vector<Row> rows = read_dump(read_file(dir + "/d.txt"));
  ASSERT_FALSE(rows.empty());
  std::map<int, std::set<int>> measures_by_track;
  std::vector<int> track_order;
  std::map<int, std::string> opening;
  std::set<int> staves;
  int accidentals = 0;
  int ties = 0;
  int triplets = 0;
  for (const Row& row : rows) {
    int measure = number(row, "measure");
    int track = number(row, "track");
    if (measures_by_track.count(track) == 0) track_order.push_back(track);
    measures_by_track[track].insert(measure);
    bool rest = (hex_number(row, "flags") & 0x8000) != 0;
    std::string& first_notes = opening[track];
    if (measure == 0 && !rest && std::count(first_notes.begin(), first_notes.end(), ':') < 4)
      first_notes += (first_notes.empty() ? "" : " ") + row.at("pitch") + ":" + row.at("step");
    if (number(row, "link") != 0) ++ties;
    if (number(row, "triplet") == 1) {
      ++triplets;
      // Written as an eighth or a sixteenth, sounding two thirds of it.
      EXPECT_TRUE(row.at("value") == "1/8" || row.at("value") == "1/16") << name << " measure " << measure;
      EXPECT_EQ(number(row, "sounding") * 3, number(row, "length") * 2) << name << " measure " << measure;
    }
    EXPECT_GE(number(row, "length"), file.shortest) << name << " measure " << measure;
    staves.insert(number(row, "staff"));
    int head = number(row, "head");
    int tails = number(row, "tails");
    EXPECT_TRUE(head >= 1 && head <= 16) << name << " measure " << measure << " head " << head;
    EXPECT_TRUE(tails >= 0 && tails <= 4) << name << " measure " << measure << " tails " << tails;
    if ((hex_number(row, "flags") & 0x0007) != 0) ++accidentals;
  }
  EXPECT_EQ(int(staves.size()), file.staves);
  EXPECT_EQ(accidentals, file.accidentals);
  EXPECT_EQ(ties, file.ties);
  EXPECT_EQ(triplets, file.triplets);
  for (size_t i = 0; i < 2; ++i) {
    if (file.opening[i] == nullptr) continue;
    ASSERT_LT(i, track_order.size());
    EXPECT_EQ(opening[track_order[i]], file.opening[i]) << name << " track " << track_order[i];
  }
  // Every printed track has a note or rest in every measure of the piece, and
  // none past its end.
  std::set<int> all_measures;
  for (int m = 0; m < file.measures; ++m) all_measures.insert(m);
  for (const auto& [track, measures] : measures_by_track) EXPECT_EQ(measures, all_measures) << name << " track " << track;
  remove_dir(dir);
}

bool have_program(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The MusicXML of the same run as the dump holds the dump's notes: as many
// notes and rests, each sounding as long; xmllint reads it, and MuseScore 3
// (where it is installed) imports it and engraves it to PDF.
TEST_P(RealFileTest, ExportsMusicXmlThatEditorsRead) {
  const RealFile& file = GetParam();
  const std::string name = file.name;
  std::string dir = make_temp_dir();
  write_file(dir + "/" + name + ".mid", read_file(data_path(name + ".mid")));
  if (file.option_file) write_file(dir + "/" + name + ".txt", read_file(data_path(name + ".txt")));
  ProgramRun run = run_in(dir, "--output=musicxml --dump=d.txt " + name + ".mid");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Normally End."), std::string::npos) << run.out;
  const std::string score = dir + "/" + name + ".musicxml";
  ASSERT_TRUE(have_program("xmllint"));
  EXPECT_EQ(shell_in(dir, "xmllint --noout " + name + ".musicxml").status, 0);

  std::vector<Row> rows = read_dump(read_file(dir + "/d.txt"));
  std::multiset<int> dumped;
  for (const Row& row : rows)
    if (number(row, "length") > 0 || (hex_number(row, "flags") & 0x8000) == 0) dumped.insert(number(row, "sounding"));
  // Durations as written, one per note (grace notes have none: 0).
  std::multiset<int> exported;
  const std::string text = read_file(score);
  for (size_t at = text.find("<note>"); at != std::string::npos; at = text.find("<note>", at + 1)) {
    size_t end = text.find("</note>", at);
    size_t duration = text.find("<duration>", at);
    exported.insert(duration < end ? std::atoi(text.c_str() + duration + 10) : 0);
  }
  EXPECT_EQ(exported, dumped) << name;

  if (have_program("mscore3")) {
    // Its lock file and runtime folder go into the test's own folder.
    ProgramRun engraved = shell_in(dir, "mkdir -p tmp && TMPDIR=\"$PWD/tmp\" QT_QPA_PLATFORM=offscreen mscore3 -o x.pdf " +
                                            name + ".musicxml");
    EXPECT_EQ(engraved.status, 0) << engraved.out;
    EXPECT_EQ(read_file(dir + "/x.pdf").substr(0, 5), "%PDF-") << name;
  }
  remove_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, RealFileTest, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<RealFile>& info) { return std::string(info.param.name); });

// The dump of a run on the file.
std::vector<Row> dump_of(const std::string& file) {
  std::string dir = make_temp_dir();
  write_file(dir + "/" + file, read_file(data_path(file)));
  ProgramRun run = run_in(dir, "--output=bmp --dump=d.txt " + file);
  EXPECT_EQ(run.status, 0) << file;
  std::vector<Row> rows = read_dump(read_file(dir + "/d.txt"));
  remove_dir(dir);
  return rows;
}

// Staff, onset and pitch of every note (rests left out).
std::multiset<std::string> notes_of(const std::vector<Row>& rows) {
  std::multiset<std::string> notes;
  for (const Row& row : rows)
    if ((hex_number(row, "flags") & 0x8000) == 0) notes.insert(row.at("staff") + "/" + row.at("time") + "/" + row.at("pitch"));
  return notes;
}

TEST(RealFormat0, SameNotesAsTheFormat1FileTheyWereMergedFrom) {
  for (const char* name : {"cut", "piano", "sonatina", "band"}) {
    SCOPED_TRACE(name);
    std::vector<Row> merged = dump_of(std::string(name) + "0.mid");
    std::multiset<std::string> notes = notes_of(merged);
    EXPECT_FALSE(notes.empty());
    EXPECT_EQ(notes, notes_of(dump_of(std::string(name) + ".mid")));
    // Every channel on staves of its own: the drums (channel 10) apart.
    std::map<std::string, std::set<std::string>> staves_by_channel;
    for (const Row& row : merged)
      if ((hex_number(row, "flags") & 0x8000) == 0) staves_by_channel[row.at("channel")].insert(row.at("staff"));
    std::set<std::string> seen;
    for (const auto& [channel, staves] : staves_by_channel)
      for (const std::string& staff : staves) EXPECT_TRUE(seen.insert(staff).second) << "channel " << channel;
  }
}

}  // namespace
