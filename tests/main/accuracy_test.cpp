// The accuracy harness: pieces written here as note lists are played into
// MIDI files with a player's timing, converted with the classic notation and
// with every remedy, and the dumps are scored against the written notes.
// With KORVANE_ACCURACY_DIR set, the MIDI files and dumps are kept there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/midi_writer.h"
#include "support/performance.h"
#include "support/program_run.h"

namespace {

constexpr const char* PIECES[] = {"held_bass", "rolled", "swing", "run32", "dminor", "eminor"};

Piece load_piece(const std::string& name) {
  std::string path = std::string(KORVANE_SOURCE_DIR) + "/tests/data/notation/" + name + ".notes";
  return parse_piece(name, read_file(path));
}

// The dump of one conversion of the piece's performance.
std::string converted_dump(const Piece& piece, const std::string& notation) {
  const std::string midi = perform_piece(piece);
  Conversion run = convert_file(midi, nullptr, {"--notation=" + notation, "--dump=song.tsv"});
  EXPECT_EQ(run.result.status, 0) << piece.name << " " << notation << "\n" << run.result.err;
  std::string dump = read_file(run.directory + "/song.tsv");
  if (const char* keep = std::getenv("KORVANE_ACCURACY_DIR")) {
    write_file(std::string(keep) + "/" + piece.name + ".mid", midi);
    write_file(std::string(keep) + "/" + piece.name + "." + notation + ".tsv", dump);
  }
  return dump;
}

struct Figures {
  Score classic, best;
};

// Every piece converted both ways, once for all the tests of this file.
const std::map<std::string, Figures>& figures() {
  static const std::map<std::string, Figures> all = [] {
    std::map<std::string, Figures> result;
    for (const char* name : PIECES) {
      Piece piece = load_piece(name);
      result[name] = {score_dump(piece, converted_dump(piece, "classic")),
                      score_dump(piece, converted_dump(piece, "best"))};
    }
    return result;
  }();
  return all;
}

void print_row(const char* name, const Score& classic, const Score& best) {
  std::printf("%-10s %4d | %4d %5.3f %5.3f %5.3f | %4d %5.3f %5.3f %5.3f\n", name, classic.written, classic.matched,
              classic.f1(), classic.spelling(), classic.duration(), best.matched, best.f1(), best.spelling(),
              best.duration());
}

// A dump with the columns the scorer reads; rows are "track pitch step time
// length link flags value".
std::string dump_of(const std::vector<std::string>& rows) {
  std::string text = "# note grid: shortest 16, straight\ntrack\tpitch\tstep\ttime\tsounding\tlink\tflags\tvalue\n";
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

}  // namespace

TEST(AccuracyScorer, JoinsTiesSkipsRestsAndReadsTheSpelling) {
  Piece piece = parse_piece("t", "track 1\n0 4 C#4\n4 1 Bb2\n5 1/2 D4\n");
  ASSERT_EQ(piece.notes.size(), 3u);
  EXPECT_EQ(piece.notes[0].length, 1920);
  EXPECT_EQ(piece.notes[1].pitch, 46);
  EXPECT_EQ(piece.notes[1].letter, 'B');
  // C#4 (step 0: written on C) as a half tied to a half; a rest; Bb2 on an
  // F-clef staff (written B2, step -8 + 12 = 4); D4 a grace note, which
  // stands at 2400 with no length.
  Score score = score_dump(piece, dump_of({
                                      "1\t61\t0\t0\t960\t0\t0000\t1/2",
                                      "1\t61\t0\t960\t960\t-1\t0000\t1/2",
                                      "1\t0\t6\t1920\t0\t0\t8000\t1/4",
                                      "2\t46\t4\t1920\t480\t0\t0002\t1/4",
                                      "1\t62\t1\t2399\t0\t0\t0000\tgrace",
                                  }));
  EXPECT_EQ(score.written, 3);
  EXPECT_EQ(score.found, 3);
  EXPECT_EQ(score.matched, 3);
  EXPECT_EQ(score.spelled, 3);
  EXPECT_EQ(score.timed, 2);
}

TEST(AccuracyScorer, WrongLettersLengthsAndOnsetsCount) {
  Piece piece = parse_piece("t", "0 1 C#4 F4\n1 1 G4\n");
  // C#4 written as D flat (step 1), F4 cut to an eighth, G4 an eighth late,
  // and an extra note.
  Score score = score_dump(piece, dump_of({
                                      "1\t61\t1\t0\t480\t0\t0002\t1/4",
                                      "1\t65\t3\t0\t240\t0\t0000\t1/8",
                                      "1\t67\t4\t720\t240\t0\t0000\t1/8",
                                      "1\t72\t7\t960\t240\t0\t0000\t1/8",
                                  }));
  EXPECT_EQ(score.written, 3);
  EXPECT_EQ(score.found, 4);
  EXPECT_EQ(score.matched, 2);
  EXPECT_EQ(score.spelled, 1);
  EXPECT_EQ(score.timed, 1);
  EXPECT_DOUBLE_EQ(score.f1(), 4.0 / 7);
  EXPECT_DOUBLE_EQ(score.spelling(), 0.5);
}

TEST(AccuracyScorer, PerformanceSwingsRollsAndShortens) {
  Piece piece = parse_piece("t", "play release=0.5 swing=0.75 roll=10\n0 1/2 C4\n1/2 1/2 D4\n2 1 C4 E4 G4 roll\n");
  const std::string midi = perform_piece(piece);
  // Conductor and one track; the off-beat eighth at 0.75 of the quarter (360
  // ticks), the roll's notes 10 ticks apart, each note sounding half its
  // written length (the swung first eighth is 360 long, sounding 180).
  const std::string on_d = std::string("\x90\x3E", 2);
  EXPECT_EQ(midi.substr(0, 4), "MThd");
  std::string expected_track = midi_vlq(0) + std::string("\xFF\x03\x07", 3) + "Track 1" +  //
                               midi_vlq(0) + std::string("\x90\x3C", 2);
  EXPECT_NE(midi.find(expected_track), std::string::npos);
  // Note-on times: 0, 360, 960, 970, 980 (deltas: 0; C off at 180; D at 360 ...).
  EXPECT_NE(midi.find(midi_vlq(180) + std::string("\x80\x3C", 2)), std::string::npos);
  EXPECT_NE(midi.find(midi_vlq(180) + on_d), std::string::npos);
  EXPECT_NE(midi.find(midi_vlq(10) + std::string("\x90\x40", 2)), std::string::npos);
  EXPECT_NE(midi.find(midi_vlq(10) + std::string("\x90\x43", 2)), std::string::npos);
}

TEST(Accuracy, BestNotationReadsThePiecesAsWritten) {
  Score classic_total, best_total;
  std::printf("%-10s %4s | %-22s | %-22s\n", "piece", "n", "classic: match F1 sp dur", "best: match F1 sp dur");
  for (const char* name : PIECES) {
    const Figures& f = figures().at(name);
    print_row(name, f.classic, f.best);
    classic_total += f.classic;
    best_total += f.best;
    SCOPED_TRACE(name);
    // Every remedy keeps or improves every figure of every piece.
    EXPECT_GE(f.best.f1(), f.classic.f1());
    EXPECT_GE(f.best.spelling(), f.classic.spelling());
    EXPECT_GE(f.best.duration(), f.classic.duration());
  }
  print_row("all", classic_total, best_total);
  EXPECT_GE(best_total.f1(), 0.97);
  EXPECT_GE(best_total.spelling(), 0.93);
  EXPECT_GE(best_total.duration(), 0.90);
}

TEST(Accuracy, EachPieceShowsTheFaultItsRemedyMends) {
  // What the classic rules lose on each piece, counted by hand from the
  // pieces, and what every remedy gives back.
  const Figures& held = figures().at("held_bass");
  // The six held basses (C3 B2 C3 B2 whole, A2 F2 half) are cut at the next eighth.
  EXPECT_EQ(held.classic.timed, held.classic.matched - 6);
  EXPECT_EQ(held.best.timed, held.best.written);
  const Figures& rolled = figures().at("rolled");
  // The top notes of the two four-note rolls, struck 48 ticks late, lie
  // nearer the sixteenth triplet at 80 than the sixteenth at 0.
  EXPECT_EQ(rolled.classic.matched, rolled.classic.written - 2);
  EXPECT_EQ(rolled.best.timed, rolled.best.written);
  const Figures& swing = figures().at("swing");
  // The 18 off-beat eighths, played at 288 ticks give or take 8, lie nearer
  // the triplet at 320 than the eighth at 240, except at a tie.
  EXPECT_LE(swing.classic.matched, swing.classic.written - 15);
  EXPECT_EQ(swing.best.timed, swing.best.written);
  const Figures& runs = figures().at("run32");
  // The eight 32nds at odd 32nd places lie 20 ticks from a sixteenth
  // triplet and 60 from a sixteenth.
  EXPECT_EQ(runs.classic.matched, runs.classic.written - 8);
  EXPECT_EQ(runs.best.timed, runs.best.written);
  const Figures& minor = figures().at("dminor");
  // C sharp written D flat: the four that leap away with no chord, and the
  // one in the A major chord, whose members are spelled before all of them
  // are snapped.
  EXPECT_EQ(minor.classic.spelled, minor.classic.matched - 5);
  EXPECT_EQ(minor.best.spelled, minor.best.written);
}

TEST(Accuracy, TheOptionFileCarriesTheChoiceAndTheCommandLineOverridesIt) {
  Piece piece = load_piece("held_bass");
  const std::string midi = perform_piece(piece);
  auto dump_with = [&midi](const std::string* options, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = arguments;
    all.push_back("--dump=song.tsv");
    Conversion run = convert_file(midi, options, all);
    EXPECT_EQ(run.result.status, 0);
    return read_file(run.directory + "/song.tsv");
  };
  const std::string best = dump_with(nullptr, {"--notation=best"});
  const std::string classic = dump_with(nullptr, {});
  ASSERT_NE(best, classic);
  EXPECT_EQ(best.rfind("# note grid: shortest 16, straight\n", 0), 0u);
  const std::string file_best = "Notation best\n";
  EXPECT_EQ(dump_with(&file_best, {}), best);
  EXPECT_EQ(dump_with(&file_best, {"--notation=classic"}), classic);
  // The held bass alone comes back with the second voice, nothing else.
  const std::string voices_only = "SecondVoices\n";
  Score voices = score_dump(piece, dump_with(&voices_only, {}));
  EXPECT_EQ(voices.timed, voices.written);
  EXPECT_EQ(dump_with(&voices_only, {"--second-voices=off"}), classic);
}
