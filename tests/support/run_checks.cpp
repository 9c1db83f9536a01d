#include "support/run_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/fixture.h"

namespace {
constexpr const char* NORMAL_END = "Normally End.\n";
}

MidiTrackWriter conductor_track() {
  MidiTrackWriter track;
  track.tempo(0, 500000).time_signature(0, 4, 2).key_signature(0, 0, 0).end_of_track();
  return track;
}

MidiTrackWriter melody_track() {
  MidiTrackWriter track;
  track.name(0, "Melody");
  for (int i = 0; i < 8; ++i) track.note_on(0, 1, 60 + i, 100).note_off(480, 1, 60 + i);
  track.end_of_track();
  return track;
}

std::string piece_with(const MidiTrackWriter& music, uint16_t division) {
  return midi_file(1, division, {conductor_track(), music});
}

Conversion checked_run(const std::string& midi, const std::string* options, const std::string& program) {
  Conversion run = convert_file(midi, options, {}, program);
  const ProgramResult& r = run.result;
  EXPECT_EQ(r.signal, 0) << (r.killed_as_hung ? "killed as hung" : "ended by signal ") << r.signal << "\n" << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_work_files(run.directory), 0);
  EXPECT_LT(r.peak_rss_mb, memory_limit_mb());
  return run;
}

bool is_elapsed_time_line(const std::string& text) {
  size_t at = 0;
  auto literal = [&](const char* expected) {
    size_t n = std::strlen(expected);
    if (text.compare(at, n, expected) != 0) return false;
    at += n;
    return true;
  };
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
  size_t end = out.find(NORMAL_END);
  ASSERT_NE(end, std::string::npos) << out << run.result.err;
  EXPECT_TRUE(is_elapsed_time_line(out.substr(end + std::strlen(NORMAL_END)))) << out;
  std::string first = read_file(run.directory + "/p01.bmp");
  ASSERT_GE(first.size(), 62u);
  EXPECT_EQ(first.substr(0, 2), "BM");
}

void expect_ending(const Conversion& run, const std::string& message) {
  const std::string& out = run.result.out;
  ASSERT_GE(out.size(), message.size()) << out;
  EXPECT_EQ(out.substr(out.size() - message.size()), message) << out;
  EXPECT_EQ(out.find(NORMAL_END), std::string::npos);
}

void clean(const Conversion& run) {
  if (!testing::Test::HasFailure()) std::filesystem::remove_all(run.directory);
}
