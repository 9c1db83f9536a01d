/*
 * Builds small MIDI pieces, runs the program on them and judges the outcome from its exit status,
 * its output and the files it left. A test makes a piece with the track builders and piece_with,
 * passes it to checked_run, and hands the returned Conversion to one of the expect functions or to
 * the readers of the BMP files and the dump. The functions keep no state between calls; the run's
 * directory in the Conversion links the later checks to the files. A failed check is recorded
 * through GoogleTest and the calling test goes on.
 */
#include "support/run_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "support/fixture.h"
#include "util/endian.h"

namespace {
// The newline belongs to the text, so its length is also the offset at which the elapsed-time line
// begins.
constexpr const char* NORMAL_END = "Normally End.\n";
}

MidiTrackWriter conductor_track() {
  MidiTrackWriter track;
  // 500000 microseconds a quarter note is 120 a minute; the time signature's denominator is a
  // power of two, so 4 and 2 mean 4/4.
  track.tempo(0, 500000).time_signature(0, 4, 2).key_signature(0, 0, 0).end_of_track();
  return track;
}

MidiTrackWriter melody_track() {
  MidiTrackWriter track;
  track.name(0, "Melody");
  // The times count from the previous event, so each note starts where the last one ended, on
  // pitches 60 to 67. 480 ticks are a quarter note only at division 480; at 240 they make a half
  // note.
  for (int i = 0; i < 8; ++i) track.note_on(0, 1, 60 + i, 100).note_off(480, 1, 60 + i);
  track.end_of_track();
  return track;
}

std::string piece_with(const MidiTrackWriter& music, uint16_t division) {
  return midi_file(1, division, {conductor_track(), music});
}

// The checks are EXPECT ones because GoogleTest's ASSERT macros need a function returning void;
// the run is thus returned even after a failure. Note that program and extra_arguments change
// places in the call of convert_file.
Conversion checked_run(const std::string& midi, const std::string* options, const std::string& program,
                       const std::vector<std::string>& extra_arguments) {
  Conversion run = convert_file(midi, options, extra_arguments, program);
  const ProgramResult& r = run.result;
  EXPECT_EQ(r.signal, 0) << (r.killed_as_hung ? "killed as hung" : "ended by signal ") << r.signal << "\n" << r.err;
  EXPECT_EQ(count_work_files(run.directory), 0);
  EXPECT_LT(r.peak_rss_mb, memory_limit_mb());
  return run;
}

bool is_elapsed_time_line(const std::string& text) {
  size_t at = 0;
  // Moves on only after a match, so `at` never passes the end of the text, where compare would
  // throw.
  auto literal = [&](const char* expected) {
    size_t n = std::strlen(expected);
    if (text.compare(at, n, expected) != 0) return false;
    at += n;
    return true;
  };
  // Stops after `most` digits even when more follow. With digits(3, 3), "1.2345秒" leaves the 5
  // unread and the next literal fails.
  auto digits = [&](size_t least, size_t most) {
    size_t start = at;
    while (at < text.size() && at - start < most && text[at] >= '0' && text[at] <= '9') ++at;
    return at - start >= least;
  };
  return literal("処理時間＝") && digits(1, 10) && literal("分") && digits(1, 10) && literal(".") && digits(3, 3) &&
         literal("秒") && at == text.size();
}

void expect_score(const Conversion& run) {
  const std::string& out = run.result.out;
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  // rfind from position 0 can match only at the start. The match also proves the output is not
  // empty, which back() below needs.
  ASSERT_EQ(out.rfind(NORMAL_END, 0), 0u) << out << run.result.err;
  ASSERT_EQ(out.back(), '\n') << out;
  // The last character, the newline, is cut off. If nothing follows the ending, the count wraps
  // round to npos, substr gives an empty text and the check fails.
  EXPECT_TRUE(is_elapsed_time_line(out.substr(std::strlen(NORMAL_END), out.size() - std::strlen(NORMAL_END) - 1)))
      << out;
  // Every system is a BMP file of the 2880-dot page width: 360 bytes a row
  // after the 62 bytes of headers and palette, one bit a dot.
  std::string first = read_file(run.directory + "/p01.bmp");
  // Must stop a short file here, since the header fields below are read at fixed offsets up to
  // byte 29.
  ASSERT_GE(first.size(), 62u);
  EXPECT_EQ(first.substr(0, 2), "BM");
  const auto* bytes = reinterpret_cast<const uint8_t*>(first.data());
  const uint32_t height = endian::read32le(bytes + 22);
  EXPECT_EQ(endian::read32le(bytes + 18), 2880u);
  EXPECT_GT(height, 0u);
  EXPECT_EQ(endian::read32le(bytes + 10), 62u);
  EXPECT_EQ(endian::read16le(bytes + 28), 1u);
  // 2880 / 8 = 360 is a multiple of 4, so BMP rows need no padding: a height of 100 gives 62 +
  // 36000 = 36062 bytes.
  EXPECT_EQ(first.size(), 62u + 360u * height);
  EXPECT_EQ(endian::read32le(bytes + 2), first.size());
}

void expect_ending(const Conversion& run, const std::string& message) {
  const std::string& err = run.result.err;
  EXPECT_EQ(run.result.status, 1) << err;
  // Without this stop a shorter error text would make the start offset below wrap round, and
  // substr would throw.
  ASSERT_GE(err.size(), message.size()) << err;
  EXPECT_EQ(err.substr(err.size() - message.size()), message) << err;
  EXPECT_EQ(run.result.out.find(NORMAL_END), std::string::npos) << run.result.out;
}

void expect_some_end(const Conversion& run) {
  const ProgramResult& r = run.result;
  // A run ended by a signal has status -1, so it takes the second branch and fails there.
  if (r.status == 0)
    EXPECT_EQ(r.out.rfind(NORMAL_END, 0), 0u) << r.out;
  else
    EXPECT_TRUE(r.status == 1 && !r.err.empty()) << r.status << r.err;
}

int bmp_file_count(const Conversion& run) {
  int count = 0;
  // The first character after "p" that is no digit must be the dot of ".bmp". In "p100.bmp" it is
  // at 4 = 8 - 4 and counts; in "p1x.bmp" it is at 2, not 3, and does not.
  for (const std::string& name : list_files(run.directory))
    if (name.size() >= 7 && name[0] == 'p' && name.compare(name.size() - 4, 4, ".bmp") == 0 &&
        name.find_first_not_of("0123456789", 1) == name.size() - 4)
      ++count;
  return count;
}

std::vector<DumpedNote> read_dump(const Conversion& run, const std::string& name) {
  std::vector<DumpedNote> notes;
  std::istringstream lines(read_file(run.directory + "/" + name));
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    // Column 14, the flags, is the last one used, so 15 cells are enough and further ones are
    // ignored. A shorter line fails the test but the rest is still read.
    if (fields.size() < 15) {
      ADD_FAILURE() << "dump line " << line;
      continue;
    }
    // system track staff measure beat tick96 slot time length channel pitch
    // step head tails flags ...
    notes.push_back({std::stoi(fields[0]), std::stoi(fields[1]), std::stoi(fields[2]), std::stoi(fields[3]),
                     int32_t(std::stol(fields[7])), int32_t(std::stol(fields[8])), std::stoi(fields[10]),
                     uint16_t(std::stoul(fields[14], nullptr, 16))});
  }
  return notes;
}
