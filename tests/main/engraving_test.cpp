// End to end: played pieces converted with the classic and the best notation,
// the engraving judged from the --dump file (staff steps, drawing positions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "song/notes.h"
#include "support/fixture.h"
#include "support/midi_writer.h"
#include "support/performance.h"
#include "support/program_run.h"
#include "support/run_checks.h"

namespace {

constexpr int DRUMS = 10;

struct Dumped {
  std::map<std::string, long> field;
  long operator[](const std::string& name) const { return field.at(name); }
  bool rest() const { return (unsigned(field.at("flags")) & FLAG_REST) != 0; }
};

std::vector<Dumped> read_dump(const std::string& text) {
  std::vector<Dumped> rows;
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> header;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream cell_stream(line);
    for (std::string cell; std::getline(cell_stream, cell, '\t');) cells.push_back(cell);
    if (header.empty()) {
      header = cells;
      continue;
    }
    Dumped row;
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i)
      row.field[header[i]] = std::strtol(cells[i].c_str(), nullptr, header[i] == "flags" || header[i] == "beam" ? 16 : 10);
    rows.push_back(row);
  }
  return rows;
}

// Ledger lines of a head at the step: one per line from step 12 up or step 0 down.
int ledger_lines(long step) { return step >= 12 ? int(step - 10) / 2 : step <= 0 ? int(2 - step) / 2 : 0; }

std::vector<Dumped> converted(const std::string& midi, const std::string& notation, Conversion* run) {
  *run = convert_file(midi, nullptr, {"--notation=" + notation, "--dump=song.tsv"});
  EXPECT_EQ(run->result.status, 0) << run->result.out << run->result.err;
  return read_dump(read_file(run->directory + "/song.tsv"));
}

// A piano piece whose left hand (track 2, bass clef by its mean pitch) climbs
// in bar 2 to C#6 and comes down to D2 in bar 4. D major.
constexpr const char* CLIMB = R"(division 480
tempo 80
time 4 4
key 2 major
play jitter=10 release=0.9 seed=5
track 1
0 2 F#5
2 2 E5
4 2 D5 F#5
6 2 E5 G5
8 4 F#5 A5
12 4 D5
track 2
0 1/2 D2
1/2 1/2 A2
1 1/2 D3
3/2 1/2 F#3
2 1/2 A2
5/2 1/2 D3
3 1/2 F#3
7/2 1/2 A3
4 1/2 D4
9/2 1/2 F#4
5 1/2 A4
11/2 1/2 D5
6 1/2 F#5
13/2 1/2 A5
7 1/2 C#6
15/2 1/2 A5
8 1 D3
9 1 A2
10 1 F#2
11 1 A2
12 4 D2
)";

}  // namespace

TEST(Engraving, ClimbingLeftHandStaysWithinFourLedgerLines) {
  const std::string midi = perform_piece(parse_piece("climb", CLIMB));
  Conversion classic_run, best_run;
  std::vector<Dumped> classic = converted(midi, "classic", &classic_run);
  std::vector<Dumped> best = converted(midi, "best", &best_run);
  auto most_ledger_lines = [](const std::vector<Dumped>& rows, int staff) {
    int most = 0;
    for (const Dumped& row : rows)
      if (!row.rest() && row["staff"] == staff) most = std::max(most, ledger_lines(row["step"]));
    return most;
  };
  // C#6 is written on C6: step 14 on a treble staff, 26 on the bass staff
  // (eight ledger lines) where the classic rules leave it.
  EXPECT_EQ(most_ledger_lines(classic, 1), 8);
  EXPECT_LE(most_ledger_lines(best, 1), 4);
  for (const Dumped& row : best) {
    if (row["pitch"] == 85) {
      EXPECT_EQ(row["step"], 14);
    }
  }
  // The melody's staff is the same both ways.
  EXPECT_EQ(most_ledger_lines(best, 0), most_ledger_lines(classic, 0));
}

TEST(Engraving, RestsOfTheDrumVoicesClearTheOtherVoicesHeads) {
  // Bass drum and snare on the beats, a closed hi-hat on the off-beats, in
  // D major: the drums split into a lower and an upper voice on one staff.
  MidiTrackWriter conductor;
  conductor.tempo(0, 500000).time_signature(0, 4, 2).key_signature(0, 2, 0).end_of_track();
  MidiTrackWriter drums;
  for (int beat = 0; beat < 16; ++beat) {
    const int key = beat % 2 == 0 ? 36 : 38;
    drums.note_on(0, DRUMS, key, 100).note_off(240, DRUMS, key);
    drums.note_on(0, DRUMS, 42, 80).note_off(240, DRUMS, 42);
  }
  drums.end_of_track();
  const std::string midi = midi_file(1, 480, {conductor, drums});
  // Rests as the note drawing places them: quarter and eighth rests centred
  // on their step, 48 wide and 60 or 40 high; heads 24 by 20.
  auto overlaps = [](const std::vector<Dumped>& rows) {
    int count = 0;
    for (const Dumped& rest : rows) {
      if (!rest.rest() || (rest["head"] != 9 && rest["head"] != 10)) continue;
      const long half_height = rest["head"] == 9 ? 30 : 20;
      for (const Dumped& head : rows) {
        if (head.rest() || head["track"] == rest["track"] || head["system"] != rest["system"]) continue;
        const bool across = head["drawx"] + 12 >= rest["drawx"] - 24 && head["drawx"] - 12 <= rest["drawx"] + 24;
        const bool along =
            head["drawy"] + 10 >= rest["drawy"] - half_height && head["drawy"] - 10 <= rest["drawy"] + half_height;
        count += across && along ? 1 : 0;
      }
    }
    return count;
  };
  Conversion classic_run, best_run;
  std::vector<Dumped> classic = converted(midi, "classic", &classic_run);
  std::vector<Dumped> best = converted(midi, "best", &best_run);
  // Classic: each hi-hat rest (a quarter rest centred on the top line, step
  // 10, 30 dots either way) sits on the snare and the bass drum's heads of
  // their beat (steps 7 and 3 under the bass clef).
  EXPECT_GT(overlaps(classic), 0);
  EXPECT_EQ(overlaps(best), 0);
  int rests = 0;
  for (const Dumped& row : best) rests += row.rest() ? 1 : 0;
  EXPECT_GT(rests, 0);
}
