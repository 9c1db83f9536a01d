// Malformed and extreme MIDI files through the whole program: each run ends
// with the message it must end with, or still writes its score, within the
// time and memory limits, and leaves no work file in TEMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_checks.h"

namespace {

constexpr const char* NOT_FOUND = "Not found MIDI File.\n";
constexpr const char* NOT_STANDARD = "This is NOT standard MIDI file.\n";
constexpr const char* BAD_DIVISION = "This standard MIDI file has an unsupported time division.\n";

MidiTrackWriter conductor() { return conductor_track(); }
MidiTrackWriter melody() { return melody_track(); }
std::string piece(const MidiTrackWriter& music) { return piece_with(music); }

struct EndingCase {
  const char* name;
  std::string midi;
  const char* message;  // null: the score must still come out (else an error end, status 1)
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

std::vector<EndingCase> ending_cases() {
  const std::string whole = piece(melody());
  const std::string header = midi_header(1, 2, 480);
  MidiTrackWriter five_byte_delta;
  five_byte_delta.raw(std::string("\x80\x80\x80\x80\x00", 5)).raw(std::string("\x90\x3C\x64", 3));
  five_byte_delta.note_off(480, 1, 60).end_of_track();
  MidiTrackWriter running_at_start;
  running_at_start.raw(std::string("\x00\x3C", 2));  // a data byte before any status byte
  running_at_start.note_on(0, 1, 62, 100).note_off(480, 1, 62).end_of_track();
  MidiTrackWriter on_without_off;
  on_without_off.note_on(0, 1, 60, 100).note_on(480, 1, 64, 100).note_off(480, 1, 64).end_of_track();
  MidiTrackWriter off_without_on;
  off_without_on.note_off(0, 1, 67).note_on(0, 1, 60, 100).note_off(480, 1, 60).note_off(0, 1, 72).end_of_track();
  auto with_meta = [](auto add) {
    MidiTrackWriter track;
    add(track);
    track.note_on(0, 1, 60, 100).note_off(1920, 1, 60).end_of_track();
    return track;
  };
  MidiTrackWriter zero_numerator = with_meta([](MidiTrackWriter& t) { t.time_signature(0, 0, 2); });
  MidiTrackWriter denominator_256 = with_meta([](MidiTrackWriter& t) { t.time_signature(0, 4, 8); });
  MidiTrackWriter nine_sharps = with_meta([](MidiTrackWriter& t) { t.key_signature(0, 9, 0); });
  MidiTrackWriter zero_tempo = with_meta([](MidiTrackWriter& t) { t.tempo(0, 0); });
  std::string timecode_header = midi_chunk("MThd", midi_be16(1) + midi_be16(2) + midi_be16(0xE728));
  std::string zero_division = midi_header(1, 2, 0) + conductor().chunk() + melody().chunk();
  std::string melody_chunk = melody().chunk();
  return {
      {"EmptyFile", "", NOT_FOUND},
      {"ChunkHeaderCut", whole.substr(0, 5), NOT_FOUND},
      {"HeaderBodyCut", whole.substr(0, 11), NOT_STANDARD},
      {"HeaderOnly", header, NOT_FOUND},
      {"NotMidi", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), NOT_STANDARD},
      {"Format0", midi_file(0, 480, {melody()}), nullptr},
      {"Format2", midi_file(2, 480, {conductor(), melody()}), "This standard MIDI file is NOT format1 BUT format2.\n"},
      {"FewerTracksThanAnnounced", midi_header(1, 3, 480) + conductor().chunk() + melody_chunk, NOT_FOUND},
      {"TrackCutInsideAnEvent", whole.substr(0, whole.size() - 9), nullptr},
      {"TrackCutInsideItsHeader", header + conductor().chunk() + melody_chunk.substr(0, 6), NOT_FOUND},
      {"LengthFieldPastTheEnd",
       header + conductor().chunk() + midi_chunk_with_length("MTrk", 0x7FFFFFF0, melody().body()), nullptr},
      {"LengthFieldOfFourGigabytes",
       header + conductor().chunk() + midi_chunk_with_length("MTrk", 0xFFFFFFFF, melody().body()), nullptr},
      {"HeaderLengthPastTheEnd", midi_chunk_with_length("MThd", 0xFFFFFFF0, midi_be16(1) + midi_be16(2)), NOT_STANDARD},
      {"DeltaOfFiveBytes", piece(five_byte_delta), nullptr},
      {"RunningStatusAtTrackStart", piece(running_at_start), nullptr},
      {"NoteOnWithoutNoteOff", piece(on_without_off), nullptr},
      {"NoteOffWithoutNoteOn", piece(off_without_on), nullptr},
      {"TimeSignatureZeroOverFour", piece(zero_numerator), nullptr},
      {"TimeSignatureFourOver256", piece(denominator_256), nullptr},
      {"KeySignatureOfNineSharps", piece(nine_sharps), nullptr},
      {"TempoOfZero", piece(zero_tempo), nullptr},
      {"DivisionOfZero", zero_division, BAD_DIVISION},
      {"DivisionInTimeCode", timecode_header + conductor().chunk() + melody().chunk(), BAD_DIVISION},
  };
}

class MalformedMidi : public testing::TestWithParam<EndingCase> {};

TEST_P(MalformedMidi, EndsWithItsMessageOrWritesTheScore) {
  const EndingCase& c = GetParam();
  Conversion run = checked_run(c.midi);
  if (c.message == nullptr)
    expect_score(run);
  else
    expect_ending(run, c.message);
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedMidi, testing::ValuesIn(ending_cases()),
                         [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// A delta time of five bytes whose value does not fit in 32 bits: the time
// wraps, the file is still read without a crash and within the limits.
TEST(MalformedMidiLarge, DeltaOverflowingThirtyTwoBits) {
  MidiTrackWriter track;
  track.note_on(0, 1, 60, 100).note_off(480, 1, 60);
  track.raw(std::string("\x8F\xFF\xFF\xFF\x7F", 5)).raw(std::string("\x90\x3E\x64", 3));
  track.note_off(480, 1, 62).end_of_track();
  Conversion run = checked_run(piece(track));
  expect_some_end(run);
}

// A note at the last tick a 32-bit time can hold: the piece would have millions
// of bars; the run must still end within the limits.
TEST(MalformedMidiLarge, NoteAtTheLastTick) {
  MidiTrackWriter track;
  track.note_on(0, 1, 60, 100).note_off(480, 1, 60);
  track.note_on(0x7FFFFFFF - 960, 1, 62, 100).note_off(480, 1, 62).end_of_track();
  Conversion run = checked_run(piece(track));
  expect_some_end(run);
}

// Events past the last tick a signed 32-bit time can hold end their track:
// the notes before them are drawn, and no step counts a time or a length
// past the range (under UBSan an overflow would end the run).
TEST(MalformedMidiLarge, EventsPastTheLastTick) {
  MidiTrackWriter at_two_to_the_31;
  at_two_to_the_31.note_on(0, 1, 60, 100).note_off(480, 1, 60);
  at_two_to_the_31.note_on(0x80000000u - 480, 1, 62, 100).note_off(480, 1, 62).end_of_track();
  MidiTrackWriter wrapping_delta;
  wrapping_delta.note_on(0, 1, 60, 100).note_off(480, 1, 60);
  wrapping_delta.note_on(0xFFFFFFFFu, 1, 62, 100).note_off(480, 1, 62).end_of_track();
  // A note held for 0x90000000 ticks, and one struck a tick after it that
  // could take its start.
  MidiTrackWriter held_past_the_end;
  held_past_the_end.note_on(0, 1, 60, 100).note_on(1, 1, 62, 100).note_off(480, 1, 62);
  held_past_the_end.note_off(0x90000000u - 481, 1, 60).end_of_track();
  for (const MidiTrackWriter& track : {at_two_to_the_31, wrapping_delta, held_past_the_end}) {
    Conversion run = checked_run(piece(track));
    expect_score(run);
  }
}

// More than 80 notes starting at one tick in one track end the run with the
// chord limit's message.
TEST(MalformedMidiLarge, TenThousandNotesAtOneTick) {
  MidiTrackWriter track;
  for (int i = 0; i < 10000; ++i) track.note_on(0, 1 + i % 9, 36 + i % 60, 100);
  for (int i = 0; i < 10000; ++i) track.note_off(i == 0 ? 480 : 0, 1 + i % 9, 36 + i % 60);
  track.end_of_track();
  Conversion run = checked_run(piece(track));
  expect_ending(run, "Off Limit\n");
}

// 200,000 notes in one track, as 2,500 chords of 80 notes (the most one tick
// may hold) so that the score stays at a few dozen pages.
TEST(MalformedMidiLarge, TrackOfTwoHundredThousandNotes) {
  MidiTrackWriter track;
  for (int chord = 0; chord < 2500; ++chord) {
    for (int i = 0; i < 80; ++i) track.note_on(0, 1 + i % 4, 24 + i, 100);
    for (int i = 0; i < 80; ++i) track.note_off(i == 0 ? 120 : 0, 1 + i % 4, 24 + i);
  }
  track.end_of_track();
  Conversion run = checked_run(piece(track), nullptr, "", {"--dump=notes.tsv"});
  expect_score(run);
  // 2,500 sixteenths fill 156 bars and a quarter of the 157th; every note of
  // every chord is drawn.
  int notes = 0;
  int last_measure = -1;
  for (const DumpedNote& note : read_dump(run, "notes.tsv")) {
    if (!note.rest()) ++notes;
    last_measure = std::max(last_measure, note.measure);
  }
  EXPECT_EQ(notes, 200000);
  EXPECT_EQ(last_measure, 156);
}

// A chord of 40 notes held over 30,000 bars is split into a part per bar: more
// notes than memory may hold end the run, quickly.
TEST(MalformedMidiLarge, ChordHeldOverThirtyThousandBars) {
  MidiTrackWriter track;
  for (int i = 0; i < 40; ++i) track.note_on(0, 1, 40 + i, 100);
  for (int i = 0; i < 40; ++i) track.note_off(i == 0 ? 30000u * 1920u : 0u, 1, 40 + i);
  track.end_of_track();
  Conversion run = checked_run(piece(track));
  expect_ending(run, "MIDI_AllocNote : allocation failed\n");
}

TEST(MalformedMidiLarge, TwoThousandBars) {
  MidiTrackWriter track;
  for (int bar = 0; bar < 2000; ++bar)
    for (int beat = 0; beat < 4; ++beat)
      track.note_on(0, 1, 60 + (bar + beat) % 12, 100).note_off(480, 1, 60 + (bar + beat) % 12);
  track.end_of_track();
  Conversion run = checked_run(piece(track), nullptr, "", {"--dump=notes.tsv"});
  expect_score(run);
  // Every quarter of the 2,000 bars is drawn, in its bar.
  std::vector<int> per_measure(2000, 0);
  int notes = 0;
  for (const DumpedNote& note : read_dump(run, "notes.tsv")) {
    if (note.rest()) continue;
    ++notes;
    ASSERT_LT(note.measure, 2000);
    ++per_measure[size_t(note.measure)];
  }
  EXPECT_EQ(notes, 8000);
  EXPECT_EQ(std::count(per_measure.begin(), per_measure.end(), 4), 2000);
  // A bar of four quarter columns (66 dots, 90 with a sign) is 309 to 405
  // dots with its margins: from 64 of 2865 a system takes at most 8 and at
  // least 6 of them, so the 2,000 bars make 250 to 334 systems.
  EXPECT_GE(bmp_file_count(run), 250);
  EXPECT_LE(bmp_file_count(run), 334);
}

// More staves than the page can hold end the run with the page layout's
// message; past 128 tracks the staff numbers no longer fit 8 bits.
TEST(MalformedMidiLarge, HundredsOfTracksDoNotFitThePage) {
  for (int count : {100, 300}) {
    SCOPED_TRACE(count);
    std::vector<MidiTrackWriter> tracks = {conductor()};
    for (int i = 0; i < count; ++i) {
      MidiTrackWriter track;
      track.note_on(0, 1 + i % 16, 60, 100).note_off(480, 1 + i % 16, 60).end_of_track();
      tracks.push_back(track);
    }
    Conversion run = checked_run(midi_file(1, 480, tracks));
    expect_ending(run, "段数が多過ぎて用紙をはみ出ます。\n");
  }
}

// A held note bent to a new semitone every sixteenth: each bend ends the
// sounding note and continues it in a linked note.
TEST(MalformedMidiLarge, TenThousandBendsOnOneNote) {
  MidiTrackWriter track;
  track.note_on(0, 1, 60, 100);
  for (int i = 0; i < 10000; ++i) track.bend(120, 1, i % 2 == 0 ? 8192 + 2731 : 8192);
  track.note_off(120, 1, 60).end_of_track();
  Conversion run = checked_run(piece(track));
  expect_score(run);
}

// Events whose lengths run past the end of their chunk, and texts longer than
// the fields they go into.
TEST(MalformedMidiLarge, LengthsPastTheChunkEnd) {
  for (const std::string& tail : {std::string("\x00\xFF\x01\x8F\xFF\xFF\x7F", 7),  // text
                                  std::string("\x00\xF0\x8F\xFF\xFF\x7F\x01", 7),  // system exclusive
                                  std::string("\x00\xFF\x7E\x05", 4),              // unknown meta
                                  std::string("\x00\xFF\x51\x8F", 4),              // cut length
                                  std::string("\x00\xFF", 2), std::string("\x83", 1)}) {
    MidiTrackWriter track = melody();
    track.raw(tail);
    Conversion run = checked_run(midi_header(1, 2, 480) + conductor().chunk() + midi_chunk("MTrk", track.body()));
    expect_score(run);
  }
}

TEST(MalformedMidiLarge, LongNamesAreCut) {
  MidiTrackWriter track;
  track.name(0, std::string(70000, 'N')).meta(0, 0x04, std::string(1000, 'I')).meta(0, 0x01, std::string(300, '%'));
  for (int i = 0; i < 4; ++i) track.note_on(0, 1, 60, 100).note_off(480, 1, 60);
  track.end_of_track();
  Conversion run = checked_run(piece(track));
  expect_score(run);
}

}  // namespace
