#include "input/midifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "input/format0.h"
#include "song/notes.h"
#include "support/fixture.h"
#include "support/midi_writer.h"
#include "support/program_run.h"
#include "support/work_count.h"
#include "util/console.h"
#include "util/sjis.h"

namespace {

std::string captured_output;
void capture(std::string_view text) { captured_output += text; }

class MidiReader : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    dir = make_temp_dir();
    path = dir + "/song.mid";
    std::strcpy(gSystem->MidiFileName, path.c_str());
    captured_output.clear();
    set_console_sink(capture);
  }
  void TearDown() override {
    set_console_sink(nullptr);
    std::remove(path.c_str());
    std::remove(dir.c_str());
    SongTest::TearDown();
  }
  // Writes the file and reads the header and every track, as a run does.
  void read_all(const std::string& bytes) {
    write_file(path, bytes);
    read_midifile(0);
    for (int16_t i = 1; i < MIDI_GetTrackCount(); ++i) read_midifile(i);
  }
  void read_tracks(const std::vector<MidiTrackWriter>& tracks) { read_all(midi_file(1, 480, tracks)); }
  std::string run_ending(const std::string& bytes) {
    return expect_qexit([&] { read_all(bytes); });
  }
  // A new song model for the next case, reading the same file name.
  void fresh_model() {
    release_song_model();
    make_song_model();
    std::strcpy(gSystem->MidiFileName, path.c_str());
  }
  static Note* note(int16_t track, int32_t index) { return MIDI_GetNote(MIDI_GetTrack(track), index); }

  std::string dir;
  std::string path;
};

// A conductor track and one track of music, the usual layout of a format-1 file.
std::vector<MidiTrackWriter> conductor_and(const MidiTrackWriter& music) {
  MidiTrackWriter conductor;
  conductor.tempo(0, 500000).time_signature(0, 4, 2).key_signature(0, 0, 0).end_of_track();
  return {conductor, music};
}

TEST_F(MidiReader, HeaderTempoAndConductorTrack) {
  MidiTrackWriter music;
  music.name(0, "Piano").note_on(0, 1, 60, 100).note_off(480, 1, 60).end_of_track();
  MidiTrackWriter more;
  more.note_on(0, 2, 64, 90).note_off(240, 2, 64).end_of_track();
  std::vector<MidiTrackWriter> tracks = conductor_and(music);
  tracks.push_back(more);
  read_tracks(tracks);
  Song* song = gSystem->Song;
  EXPECT_EQ(song->Format, 1);
  EXPECT_EQ(song->TrackCount, 3);
  EXPECT_EQ(song->Division, 480);
  EXPECT_EQ(song->Tempo, 120);
  // The conductor track holds no notes: it is not printed and the others move up.
  EXPECT_EQ(MIDI_GetTrack(0)->DanNo, -1);
  EXPECT_TRUE(MIDI_GetTrack(0)->TrackFlags & TRACK_NO_RESTS);
  EXPECT_EQ(MIDI_GetTrack(1)->DanNo, 0);
  EXPECT_EQ(MIDI_GetTrack(2)->DanNo, 1);
  EXPECT_FALSE(MIDI_GetTrack(1)->TrackFlags & TRACK_NO_RESTS);
  EXPECT_STREQ(MIDI_GetTrack(1)->Name1, "Piano");
  EXPECT_EQ(MIDI_GetTrack(2)->NoteCount, 1);
  EXPECT_EQ(MIDI_GetTrack(2)->NoteList->Channel, 2);
  EXPECT_EQ(MIDI_GetTrack(2)->NoteList->Length, 240);
  EXPECT_TRUE(captured_output.empty()) << captured_output;
}

TEST_F(MidiReader, NoteFieldsFromNoteOnAndOff) {
  MidiTrackWriter music;
  music.note_on(10, 3, 60, 100).note_on(470, 3, 62, 80).note_off(0, 3, 60).channel_event(480, 0x95, {62, 0});
  music.end_of_track();
  read_tracks(conductor_and(music));
  Track* track = MIDI_GetTrack(1);
  ASSERT_EQ(track->NoteCount, 2);
  Note* first = track->NoteList;
  EXPECT_EQ(first->Time, 10);
  EXPECT_EQ(first->Length, 470);
  EXPECT_EQ(first->Channel, 3);
  EXPECT_EQ(first->Pitch, 60);
  EXPECT_EQ(first->Velocity, 100);
  EXPECT_EQ(first->Stem, 70);
  EXPECT_EQ(first->Link, 0);
  EXPECT_EQ(first->Flags, 0);
  // A note-on of velocity 0 ends a note, on any channel.
  EXPECT_EQ(first->Next->Length, 480);
  EXPECT_EQ(first->Next->Velocity, 80);
}

TEST_F(MidiReader, NoteEndedAtItsOwnTickWaitsForTheNextNoteOff) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_off(0, 1, 60);
  music.note_on(480, 1, 60, 100).note_off(240, 1, 60).note_on(0, 1, 67, 100).end_of_track();
  read_tracks(conductor_and(music));
  Track* track = MIDI_GetTrack(1);
  ASSERT_EQ(track->NoteCount, 3);
  EXPECT_EQ(note(1, 0)->Length, 720);
  EXPECT_EQ(note(1, 1)->Length, 240);
  EXPECT_EQ(note(1, 2)->Length, 0);  // never ended
}

TEST_F(MidiReader, RunningStatusAndSkippedMessages) {
  MidiTrackWriter music(true);
  music.note_on(0, 1, 60, 100).note_on(0, 1, 64, 100);
  music.channel_event(0, 0xB0, {64, 127}).channel_event(0, 0xC0, {5}).channel_event(0, 0xD0, {30});
  music.channel_event(0, 0xA0, {60, 10}).sysex(0, 0xF0, "\x43\x10\xF7").sysex(0, 0xF7, "\x01");
  music.note_on(480, 1, 60, 0).note_on(0, 1, 64, 0).end_of_track();
  read_tracks(conductor_and(music));
  Track* track = MIDI_GetTrack(1);
  ASSERT_EQ(track->NoteCount, 2);
  EXPECT_EQ(note(1, 0)->Length, 480);
  EXPECT_EQ(note(1, 1)->Pitch, 64);
  EXPECT_EQ(note(1, 1)->Length, 480);
}

TEST_F(MidiReader, TrackNamesAndInstrument) {
  MidiTrackWriter music;
  music.name(0, "First").name(0, "Second").name(0, "Third").end_of_track();
  MidiTrackWriter other;
  other.meta(0, 0x04, "Strings").name(0, "A name longer than sixteen").meta(0, 0x01, "text").end_of_track();
  MidiTrackWriter third;
  third.meta(0, 0x01, "Lead").meta(0, 0x04, "Flute").meta(0, 0x04, "Oboe").end_of_track();
  read_tracks({music, other, third});
  EXPECT_STREQ(MIDI_GetTrack(0)->Name1, "Second");
  EXPECT_STREQ(MIDI_GetTrack(0)->Name2, "First");
  EXPECT_STREQ(MIDI_GetTrack(1)->Name1, "A name longer th");
  EXPECT_STREQ(MIDI_GetTrack(1)->Name2, "Strings");
  EXPECT_STREQ(MIDI_GetTrack(2)->Name1, "Lead");
  EXPECT_STREQ(MIDI_GetTrack(2)->Name2, "Flute");
}

TEST_F(MidiReader, LongTrackNameIsKeptWholeForTwoLines) {
  MidiTrackWriter music;
  music.name(0, "note track").name(0, "Little Piano Piece").end_of_track();
  MidiTrackWriter other;
  other.name(0, "Piano").end_of_track();
  // "X" and 40 double-byte characters: the long name keeps what fits in 64
  // bytes without cutting a character, "X" and 31 of them.
  std::string japanese = "X";
  for (int i = 0; i < 40; ++i) japanese += utf8_to_sjis("あ");
  MidiTrackWriter third;
  third.name(0, japanese).end_of_track();
  read_tracks({music, other, third});
  EXPECT_EQ(std::string(MIDI_GetTrack(2)->LongName), japanese.substr(0, 63));
  Track* piano = MIDI_GetTrack(0);
  EXPECT_STREQ(piano->Name1, "Little Piano Pie");
  EXPECT_STREQ(piano->Name2, "note track");
  EXPECT_STREQ(piano->LongName, "Little Piano Piece");
  EXPECT_STREQ(MIDI_GetTrack(1)->LongName, "");
  set_long_name_on_two_lines(piano);
  EXPECT_STREQ(piano->Name1, "Little Piano");
  EXPECT_STREQ(piano->Name2, "Piece");
}

TEST(LongTrackNames, AreBrokenAtABlankOrAfterTheLastWholeCharacterThatFits) {
  struct Row {
    const char* whole;  // UTF-8; the program's text is Shift-JIS
    const char* first;
    const char* second;
  };
  const Row rows[] = {
      {"Little Piano Piece", "Little Piano", "Piece"},
      {"Acoustic Grand Piano", "Acoustic Grand", "Piano"},
      {"Sixteen chars ok then more", "Sixteen chars ok", "then more"},   // the blank right after 16
      {"Supercalifragilistic", "Supercalifragili", "stic"},              // no blank: cut at 16 bytes
      {"Left  hand   of the piano part", "Left  hand   of", "the piano part"},
      {"A very long name of three lines", "A very long name", "of three lines"},
      {"One two three four five six seven", "One two three", "four five six se"},
      {"ピアノ　右手のパート", "ピアノ", "右手のパート"},             // a full-width blank
      {"グランドピアノの右手", "グランドピアノの", "右手"},           // 8 double-byte characters
      {"Xグランドピアノの右", "Xグランドピアノ", "の右"},             // no character cut in two
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.whole);
    Track track{};
    const std::string whole = utf8_to_sjis(row.whole);
    ASSERT_LT(whole.size(), sizeof track.LongName);
    std::memcpy(track.Name1, whole.data(), 16);
    std::strcpy(track.LongName, whole.c_str());
    std::strcpy(track.Name2, "instrument");
    set_long_name_on_two_lines(&track);
    EXPECT_EQ(sjis_to_utf8(track.Name1), row.first);
    EXPECT_EQ(sjis_to_utf8(track.Name2), row.second);
  }
  // A name that the first line no longer holds stays as it is.
  Track renamed{};
  std::strcpy(renamed.Name1, "Right");
  std::strcpy(renamed.Name2, "Piano");
  std::strcpy(renamed.LongName, "Little Piano Piece");
  set_long_name_on_two_lines(&renamed);
  EXPECT_STREQ(renamed.Name1, "Right");
  EXPECT_STREQ(renamed.Name2, "Piano");
}

TEST_F(MidiReader, TimeSignatures) {
  struct Row {
    int numerator;
    int exponent;
    int16_t measure_ticks;
    int16_t beat_ticks;
  };
  // Half and whole notes are counted in quarters: 2/2 and 3/1 bars have
  // quarter-note beats.
  const Row rows[] = {
      {6, 3, 1440, 720}, {3, 4 - 2, 1440, 480}, {9, 3, 2160, 720}, {2, 3, 480, 480},
      {1, 3, 240, 240},  {2, 1, 1920, 480},     {3, 0, 5760, 480}, {7, 4, 840, 120},
      {3, 1, 2880, 480}, {4, 1, 3840, 480},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.numerator * 10 + row.exponent);
    fresh_model();
    MidiTrackWriter conductor;
    conductor.time_signature(0, row.numerator, row.exponent).end_of_track();
    read_tracks({conductor});
    ASSERT_EQ(MIDI_GetRhythmCount(), 1);
    Rhythm* r = MIDI_GetRhythm(0);
    EXPECT_EQ(r->Numerator, row.numerator);
    EXPECT_EQ(r->Denominator, 1 << row.exponent);
    EXPECT_EQ(r->MeasureTicks, row.measure_ticks);
    EXPECT_EQ(r->BeatTicks, row.beat_ticks);
    EXPECT_EQ(r->StartMeasure, 0);
  }
}

TEST_F(MidiReader, LaterTimeSignatureCountsTheBarsBeforeIt) {
  MidiTrackWriter conductor;
  conductor.time_signature(0, 4, 2).time_signature(8 * 4 * 480, 3, 2).time_signature(3 * 1440, 6, 3);
  conductor.end_of_track();
  read_tracks({conductor});
  ASSERT_EQ(MIDI_GetRhythmCount(), 3);
  EXPECT_EQ(MIDI_GetRhythm(1)->Time, 8 * 1920);
  EXPECT_EQ(MIDI_GetRhythm(1)->StartMeasure, 8);
  EXPECT_EQ(MIDI_GetRhythm(2)->StartMeasure, 11);
}

TEST_F(MidiReader, SignatureInsideABarTakesEffectAtTheNextBarLine) {
  // 3/4 written one beat into the second 4/4 bar (tick 2400) starts with the
  // third bar, at tick 3840; one at 2880 would double-count ticks 1920-2879.
  MidiTrackWriter conductor;
  conductor.time_signature(0, 4, 2).time_signature(2400, 3, 2).end_of_track();
  read_tracks({conductor});
  ASSERT_EQ(MIDI_GetRhythmCount(), 2);
  EXPECT_EQ(MIDI_GetRhythm(1)->Time, 3840);
  EXPECT_EQ(MIDI_GetRhythm(1)->StartMeasure, 2);
}

TEST_F(MidiReader, UnusableSignaturesAndTemposAreIgnored) {
  MidiTrackWriter conductor;
  conductor.time_signature(0, 0, 2).time_signature(0, 4, 7).meta(0, 0x58, std::string("\x03\x02\x18", 3));
  conductor.key_signature(0, 8, 0).key_signature(0, -8, 1).meta(0, 0x59, std::string("\x01", 1));
  conductor.tempo(0, 0).meta(0, 0x51, std::string("\x07\xA1\x20\x00", 4));
  conductor.time_signature(0, 3, 2).tempo(0, 400000).end_of_track();
  read_tracks({conductor});
  EXPECT_EQ(MIDI_GetKeyCount(), 0);
  ASSERT_EQ(MIDI_GetRhythmCount(), 1);
  EXPECT_EQ(MIDI_GetRhythm(0)->Numerator, 3);
  EXPECT_EQ(gSystem->Song->Tempo, 150);
}

TEST_F(MidiReader, KeySignatures) {
  MidiTrackWriter conductor;
  conductor.key_signature(0, -3, 1).key_signature(1920, 2, 0).end_of_track();
  read_tracks({conductor});
  ASSERT_EQ(MIDI_GetKeyCount(), 2);
  Key* minor = MIDI_GetKey(0);
  EXPECT_EQ(minor->KeyNo, 2);
  EXPECT_EQ(minor->Minor, 3);
  EXPECT_EQ(minor->Flats, 3);
  EXPECT_EQ(minor->Sharps, 0);
  Key* major = MIDI_GetKey(1);
  EXPECT_EQ(major->Time, 1920);
  EXPECT_EQ(major->KeyNo, 7);
  EXPECT_EQ(major->Minor, 0);
  EXPECT_EQ(major->Sharps, 2);
  EXPECT_EQ(major->Flats, 0);
}

TEST_F(MidiReader, BendOffsetsAtANotesStart) {
  struct Row {
    int value;
    int8_t bend;
  };
  // One quarter semitone is (8192 / 3) / 4 = 682 steps of the wheel.
  const Row rows[] = {
      {8192, 0}, {16383, 3}, {0, -3}, {8192 + 682, 0}, {8192 + 2 * 682, 1}, {8192 - 2 * 682, 0}, {8192 - 3 * 682, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    fresh_model();
    MidiTrackWriter music;
    music.bend(0, 1, row.value).note_on(10, 1, 60, 100).note_off(10, 1, 60).end_of_track();
    read_tracks({music});
    Note* n = note(0, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Bend, row.bend);
    EXPECT_EQ(n->Pitch, 60 + row.bend);
  }
}

TEST_F(MidiReader, BendWhileSoundingAppendsALinkedContinuation) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_on(0, 2, 50, 100).bend(240, 1, 16383).note_off(240, 1, 60);
  music.note_off(0, 2, 50).end_of_track();
  read_tracks({music});
  Track* track = MIDI_GetTrack(0);
  ASSERT_EQ(track->NoteCount, 3);
  EXPECT_EQ(note(0, 0)->Length, 240);
  EXPECT_EQ(note(0, 0)->Pitch, 60);
  EXPECT_EQ(note(0, 1)->Length, 480);  // the other channel is not touched
  Note* continuation = note(0, 2);
  EXPECT_EQ(continuation->Time, 240);
  EXPECT_EQ(continuation->Length, 240);
  EXPECT_EQ(continuation->Bend, 3);
  EXPECT_EQ(continuation->Pitch, 63);
  EXPECT_EQ(continuation->Link, -2);
  EXPECT_EQ(continuation->Velocity, 100);
}

TEST_F(MidiReader, BendAtTheStartTickOnlyRetunes) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).bend(0, 1, 0).note_off(480, 1, 60).end_of_track();
  read_tracks({music});
  ASSERT_EQ(MIDI_GetTrack(0)->NoteCount, 1);
  EXPECT_EQ(note(0, 0)->Bend, -3);
  EXPECT_EQ(note(0, 0)->Pitch, 57);
  EXPECT_EQ(note(0, 0)->Length, 480);
}

TEST_F(MidiReader, BendBetweenSemitonesMarksTheNote) {
  // 13 quarter semitones from the bottom: offset 0, a quarter semitone above it.
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).bend(100, 1, 13 * 682).note_off(380, 1, 60);
  music.note_on(0, 1, 62, 100).bend(100, 1, 17 * 682).note_off(380, 1, 62).end_of_track();
  read_tracks({music});
  ASSERT_EQ(MIDI_GetTrack(0)->NoteCount, 3);
  EXPECT_EQ(note(0, 0)->Flags, FLAG_BEND_BETWEEN);
  EXPECT_EQ(note(0, 0)->Length, 480);
  // 17 quarters: offset 1 and between: the continuation carries the mark.
  EXPECT_EQ(note(0, 1)->Flags, 0);
  EXPECT_EQ(note(0, 2)->Flags, FLAG_BEND_BETWEEN);
  EXPECT_EQ(note(0, 2)->Bend, 1);
}

// A note at offset 0 (12 quarter semitones from the bottom of a range of 3)
// bent at tick 100 to q quarter semitones: the offset (q + 2) / 4 - 3 and the
// mark for 1 or 2 quarters above a semitone. The offset in force only marks
// the note; a new one ends it and continues it in a linked note.
TEST_F(MidiReader, BendQuartersGiveTheOffsetAndTheBetweenMark) {
  struct Row {
    int quarters;
    int notes;
    int first_flags;
    int continuation_bend;
    int continuation_flags;
  };
  const Row rows[] = {
      {12, 1, 0, 0, 0},        // offset 0, on the semitone
      {13, 1, 0x2000, 0, 0},   // offset 0, a quarter above
      {10, 1, 0x2000, 0, 0},   // rounds up to offset 0, half a semitone above -1
      {11, 1, 0, 0, 0},        // offset 0, three quarters above -1: not between
      {14, 2, 0, 1, 0x2000},   // rounds up to offset 1, half above 0
      {15, 2, 0, 1, 0},        // offset 1, three quarters above 0
      {9, 2, 0, -1, 0x2000},   // offset -1, a quarter above it
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quarters);
    fresh_model();
    MidiTrackWriter music;
    music.note_on(0, 1, 60, 100).bend(100, 1, row.quarters * 682).note_off(380, 1, 60).end_of_track();
    read_tracks({music});
    Track* track = MIDI_GetTrack(0);
    ASSERT_EQ(track->NoteCount, row.notes);
    EXPECT_EQ(note(0, 0)->Flags, row.first_flags);
    EXPECT_EQ(note(0, 0)->Length, row.notes == 1 ? 480 : 100);
    if (row.notes == 2) {
      EXPECT_EQ(note(0, 1)->Bend, row.continuation_bend);
      EXPECT_EQ(note(0, 1)->Pitch, 60 + row.continuation_bend);
      EXPECT_EQ(note(0, 1)->Flags, row.continuation_flags);
      EXPECT_EQ(note(0, 1)->Link, -1);
    }
  }
}

// Staff numbers are 8 bits wide: of 129 tracks with music, the 128th (index
// 127) is printed on staff 127 and the 129th is not printed and collects no
// notes.
TEST_F(MidiReader, TracksPastThe128thAreNotPrinted) {
  std::vector<MidiTrackWriter> tracks;
  for (int i = 0; i < 129; ++i) {
    MidiTrackWriter music;
    music.note_on(0, 1, 60, 100).note_off(480, 1, 60).end_of_track();
    tracks.push_back(music);
  }
  read_tracks(tracks);
  ASSERT_EQ(MIDI_GetTrackCount(), 129);
  EXPECT_EQ(MIDI_GetTrack(126)->DanNo, 126);
  EXPECT_EQ(MIDI_GetTrack(127)->DanNo, 127);
  EXPECT_EQ(MIDI_GetTrack(127)->NoteCount, 1);
  EXPECT_EQ(MIDI_GetTrack(128)->DanNo, -1);
  EXPECT_EQ(MIDI_GetTrack(128)->NoteCount, 0);
}

TEST_F(MidiReader, ContinuationThatNeverSoundsIsDropped) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).bend(240, 1, 16383).note_off(0, 1, 60);
  music.note_on(240, 1, 62, 100).note_off(240, 1, 62).end_of_track();
  read_tracks({music});
  Track* track = MIDI_GetTrack(0);
  ASSERT_EQ(track->NoteCount, 2);
  EXPECT_EQ(note(0, 0)->Length, 240);
  EXPECT_EQ(note(0, 1)->Time, 480);
  EXPECT_EQ(note(0, 1)->Pitch, 65);  // the later note starts under the bend
  EXPECT_EQ(note(0, 1)->Link, 0);
}

// The fields a track's reading gives a note, for comparing whole lists.
struct NoteRow {
  int32_t time;
  int32_t length;
  int channel;
  int pitch;
  int bend;
  int flags;
  int link;
};

void expect_notes(Track* track, const std::vector<NoteRow>& rows) {
  ASSERT_EQ(track->NoteCount, int32_t(rows.size()));
  const Note* note = track->NoteList;
  for (size_t i = 0; i < rows.size(); ++i, note = note->Next) {
    SCOPED_TRACE(i);
    ASSERT_NE(note, nullptr);
    const NoteRow& row = rows[i];
    EXPECT_EQ(note->Time, row.time);
    EXPECT_EQ(note->Length, row.length);
    EXPECT_EQ(note->Channel, row.channel);
    EXPECT_EQ(note->Pitch, row.pitch);
    EXPECT_EQ(note->Bend, row.bend);
    EXPECT_EQ(note->Flags, row.flags);
    EXPECT_EQ(note->Link, row.link);
  }
  EXPECT_EQ(note, nullptr);
}

TEST_F(MidiReader, ContinuationsFollowTheChannelsNotesFromLastToFirst) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_on(0, 2, 50, 100).note_on(0, 1, 62, 100).note_on(0, 1, 64, 100);
  // Continues 64, 62 and 60 in that order; the one of 62 never sounds.
  music.bend(100, 1, 16383).note_off(0, 1, 62);
  // The continuations of 60 and 64 are continued in turn, the later first.
  music.bend(100, 1, 8192);
  music.note_off(100, 1, 60).note_off(0, 1, 64).note_off(0, 2, 50).end_of_track();
  read_tracks({music});
  expect_notes(MIDI_GetTrack(0), {
                                     {0, 100, 1, 60, 0, 0, 0},
                                     {0, 300, 2, 50, 0, 0, 0},
                                     {0, 100, 1, 62, 0, 0, 0},
                                     {0, 100, 1, 64, 0, 0, 0},
                                     {100, 100, 1, 67, 3, 0, -1},
                                     {100, 100, 1, 63, 3, 0, -5},  // one shorter for the dropped note
                                     {200, 100, 1, 60, 0, 0, -1},
                                     {200, 100, 1, 64, 0, 0, -3},
                                 });
}

TEST_F(MidiReader, ContinuationsKeepTheirPlacesAfterThousandsOfEndedNotes) {
  // A held note is continued before and after 3,000 short notes that end
  // meanwhile; each time a continuation that never sounds is dropped as well.
  constexpr int kShort = 3000;
  MidiTrackWriter music(true);
  music.note_on(0, 1, 50, 100).note_on(0, 1, 52, 100);
  music.bend(100, 1, 16383).note_off(0, 1, 52);
  for (int i = 0; i < kShort; ++i) music.note_on(i == 0 ? 100 : 10, 2, 70, 100).note_off(10, 2, 70);
  music.note_on(10, 1, 55, 100);
  music.bend(100, 1, 8192).note_off(0, 1, 55);
  music.note_off(100, 1, 50).end_of_track();
  read_tracks({music});
  // The bend at 100 continues 52 and 50 (the later first); the continuation
  // of 52 is dropped, which leaves that of 50 two places after it. The bend
  // at 60300 continues 55 and that continuation of 50, and drops the one of 55.
  std::vector<NoteRow> rows = {{0, 100, 1, 50, 0, 0, 0}, {0, 100, 1, 52, 0, 0, 0}, {100, 60200, 1, 53, 3, 0, -2}};
  for (int i = 0; i < kShort; ++i) rows.push_back({200 + 20 * i, 10, 2, 70, 0, 0, 0});
  rows.push_back({60200, 100, 1, 58, 3, 0, 0});
  rows.push_back({60300, 100, 1, 50, 0, 0, -(kShort + 2)});
  expect_notes(MIDI_GetTrack(0), rows);
}

TEST_F(MidiReader, BendsAtOneTickLeaveTheLastOffset) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_on(100, 1, 62, 100);
  music.bend(0, 1, 16383).bend(0, 1, 0).bend(0, 1, 16383);
  music.note_off(100, 1, 60).note_off(0, 1, 62).end_of_track();
  read_tracks({music});
  // 60 is continued once; its continuation and 62, which both start at the
  // bends' tick, take each offset in turn.
  expect_notes(MIDI_GetTrack(0), {
                                     {0, 100, 1, 60, 0, 0, 0},
                                     {100, 100, 1, 65, 3, 0, 0},
                                     {100, 100, 1, 63, 3, 0, -2},
                                 });
}

TEST_F(MidiReader, NoteOffsAtOneTickKeepTheNotesThatStartedAtIt) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_on(100, 2, 60, 100).note_off(0, 1, 60);
  music.note_on(0, 1, 60, 100).note_off(0, 1, 60);
  music.note_off(50, 1, 60).note_off(10, 1, 60).end_of_track();
  read_tracks({music});
  expect_notes(MIDI_GetTrack(0), {
                                     {0, 100, 1, 60, 0, 0, 0},
                                     {100, 50, 2, 60, 0, 0, 0},
                                     {100, 50, 1, 60, 0, 0, 0},
                                 });
}

TEST_F(MidiReader, BendBetweenSemitonesMarksTheNotesThatStartedBefore) {
  // 13 quarter semitones from the bottom: the offset in force, 0, and between.
  const int between = 13 * 682;
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_on(0, 2, 62, 100);
  music.note_on(100, 1, 64, 100).bend(0, 1, between).bend(0, 1, between);
  music.note_on(100, 1, 65, 100).bend(0, 1, between);
  music.note_off(100, 1, 60).note_off(0, 1, 62).note_off(0, 1, 64).note_off(0, 1, 65).end_of_track();
  read_tracks({music});
  expect_notes(MIDI_GetTrack(0), {
                                     {0, 300, 1, 60, 0, 0x2000, 0},
                                     {0, 300, 2, 62, 0, 0, 0},
                                     {100, 200, 1, 64, 0, 0x2000, 0},
                                     {200, 100, 1, 65, 0, 0, 0},
                                 });
}

TEST_F(MidiReader, AnEventPastTheLastTickEndsTheTrack) {
  // Times are signed 32-bit: the last tick is 2^31 - 1. An event after it ends
  // the track, as bad data does, instead of wrapping the time around.
  struct Row {
    const char* name;
    std::vector<uint32_t> deltas;  // of the note-on and note-off of pitch 64
  } rows[] = {
      {"one tick past", {1, 10}},
      {"a delta of 2^31", {0x80000000u, 10}},
      {"a delta that would wrap the count to 0", {0x80000001u, 10}},
      {"its note-off past", {0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MidiTrackWriter music;
    music.note_on(0, 1, 60, 100).note_off(480, 1, 60);
    // A note that ends on the last tick is whole.
    music.note_on(0x7FFFFFFF - 480 - 100, 1, 62, 100).note_off(100, 1, 62);
    music.note_on(row.deltas[0], 1, 64, 100).note_off(row.deltas[1], 1, 64).end_of_track();
    read_tracks({music});
    std::vector<NoteRow> expected = {{0, 480, 1, 60, 0, 0, 0}, {0x7FFFFFFF - 100, 100, 1, 62, 0, 0, 0}};
    // A note that starts on the last tick and never ends is still held.
    if (row.deltas[0] == 0) expected.push_back({0x7FFFFFFF, 0, 1, 64, 0, 0, 0});
    expect_notes(MIDI_GetTrack(0), expected);
    fresh_model();
  }
}

TEST_F(MidiReader, ManyHeldNotesAreReadQuickly) {
  constexpr int kNotes = 40000;
  struct Row {
    const char* shape;
    uint32_t step;  // ticks between the note-ons
    std::function<void(MidiTrackWriter*)> events;
    int bend;  // of every note at the end
    int flags;
  };
  // Each of these events once looked at every held note.
  const Row rows[] = {
      {"note-offs of another key", 30,
       [](MidiTrackWriter* m) {
         for (int i = 0; i < kNotes; ++i) m->note_off(1, 1, 61);
       },
       0, 0},
      {"bends on another channel", 30,
       [](MidiTrackWriter* m) {
         for (int i = 0; i < kNotes; ++i) m->bend(1, 2, 16383);
       },
       0, 0},
      {"bends to the offset in force, between semitones", 30,
       [](MidiTrackWriter* m) {
         for (int i = 0; i < kNotes; ++i) m->bend(1, 1, 8192 + 682);
       },
       0, 0x2000},
      {"note-offs at the notes' start", 0,
       [](MidiTrackWriter* m) {
         for (int i = 0; i < kNotes; ++i) m->note_off(0, 1, 60);
       },
       0, 0},
      {"bends at the notes' start", 0,
       [](MidiTrackWriter* m) {
         for (int i = 0; i < kNotes; ++i) m->bend(0, 1, i % 2 == 0 ? 0 : 16383);
       },
       3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    fresh_model();
    MidiTrackWriter music(true);
    for (int i = 0; i < kNotes; ++i) music.note_on(i == 0 ? 0 : row.step, 1, 60, 100);
    row.events(&music);
    music.end_of_track();
    // Each event looks only at the held notes it ends, continues or marks, and
    // each of those once: at most a few steps per note, where looking at
    // every held note would take 40,000 for each event.
    const uint64_t steps = steps_of([&] { read_tracks({music}); });
    EXPECT_LE(steps, 3u * kNotes) << steps;
    Track* track = MIDI_GetTrack(0);
    ASSERT_EQ(track->NoteCount, kNotes);
    for (const Note* note : {track->NoteList, MIDI_GetNote(track, kNotes - 1)}) {
      EXPECT_EQ(note->Length, 0);
      EXPECT_EQ(note->Bend, row.bend);
      EXPECT_EQ(note->Pitch, 60 + row.bend);
      EXPECT_EQ(note->Flags, row.flags);
    }
    EXPECT_EQ(MIDI_GetNote(track, kNotes - 1)->Time, int32_t(row.step) * (kNotes - 1));
  }
}

TEST_F(MidiReader, ContinuationsEndedAtOnceAreDroppedQuickly) {
  // Every held note is continued by one bend, and the note-off at that tick
  // drops all the continuations again.
  constexpr int kNotes = 100000;
  MidiTrackWriter music(true);
  for (int i = 0; i < kNotes; ++i) music.note_on(i == 0 ? 0 : 30, 1, 60, 100);
  music.bend(1, 1, 16383).note_off(0, 1, 60).end_of_track();
  // The continuations lie at the end of the list, and dropping them from the
  // last to the first renumbers only the links after each: a few steps per
  // note, where dropping them from the first would renumber up to 32,768
  // links for each.
  const uint64_t steps = steps_of([&] { read_tracks({music}); });
  EXPECT_LE(steps, 4u * kNotes) << steps;
  Track* track = MIDI_GetTrack(0);
  ASSERT_EQ(track->NoteCount, kNotes);
  const int32_t bend_time = 30 * (kNotes - 1) + 1;
  for (int32_t i : {0, 1, kNotes / 2, kNotes - 1}) {
    const Note* note = MIDI_GetNote(track, i);
    EXPECT_EQ(note->Time, 30 * i);
    EXPECT_EQ(note->Length, bend_time - 30 * i);
    EXPECT_EQ(note->Bend, 0);
    EXPECT_EQ(note->Link, 0);
  }
}

// A time signature at every bar: each one finds the signature in force by a
// search of the list's index (16 halvings of 60,000) and joins the end of the
// list without a walk, where walking the list for each would pass 60,000 x
// 60,000 / 2 signatures.
TEST_F(MidiReader, SixtyThousandTimeSignaturesAreReadInFewStepsEach) {
  constexpr int kSignatures = 60000;
  MidiTrackWriter conductor;
  conductor.tempo(0, 500000).key_signature(0, 0, 0);
  for (int m = 0; m < kSignatures; ++m) conductor.time_signature(m == 0 ? 0 : 1920, 4, 2);
  conductor.end_of_track();
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_off(480, 1, 60).end_of_track();
  const uint64_t steps = steps_of([&] { read_tracks({conductor, music}); });
  EXPECT_EQ(MIDI_GetRhythm(kSignatures), nullptr);
  Rhythm* last = MIDI_GetRhythm(kSignatures - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Time, (kSignatures - 1) * 1920);
  EXPECT_EQ(last->StartMeasure, MeasureIndex(kSignatures - 1));
  EXPECT_LE(steps, uint64_t(kSignatures) * (1 + 17)) << steps;
}

TEST_F(MidiReader, WheelRangeOutOfBoundsCountsAsThree) {
  for (int16_t range : {0, 200, -1}) {
    fresh_model();
    gSystem->Song->WheelRange = range;
    MidiTrackWriter music;
    music.bend(0, 1, 16383).note_on(0, 1, 60, 100).note_off(10, 1, 60).end_of_track();
    read_tracks({music});
    EXPECT_EQ(note(0, 0)->Bend, 3) << range;
  }
  fresh_model();
  gSystem->Song->WheelRange = 12;
  MidiTrackWriter music;
  music.bend(0, 1, 0).note_on(0, 1, 60, 100).note_off(10, 1, 60).end_of_track();
  read_tracks({music});
  EXPECT_EQ(note(0, 0)->Bend, -12);
}

TEST_F(MidiReader, OctaveMarkAndGuitarTransposeLaterTracks) {
  MidiTrackWriter first;
  first.note_on(0, 1, 60, 100).note_off(10, 1, 60).end_of_track();
  MidiTrackWriter second;
  second.bend(0, 2, 16383).note_on(0, 2, 60, 100).note_on(0, 2, 120, 100).note_off(10, 2, 60).end_of_track();
  MidiTrackWriter third;
  third.note_on(0, 3, 10, 100).note_off(10, 3, 10).end_of_track();
  write_file(path, midi_file(1, 480, {first, second, third}));
  read_midifile(0);
  // Settings of the option file apply from track 1 on.
  MIDI_GetTrack(1)->Octave = 8;
  MIDI_GetTrack(1)->TrackFlags |= TRACK_GUITAR_OR_BASS;
  MIDI_GetTrack(2)->Octave = -15;
  read_midifile(1);
  read_midifile(2);
  EXPECT_EQ(note(0, 0)->Pitch, 60);
  EXPECT_EQ(note(1, 0)->Pitch, 60 + 24 + 3);
  EXPECT_EQ(note(1, 1)->Pitch, 127);  // clamped, not wrapped
  EXPECT_EQ(note(2, 0)->Pitch, 0);
}

TEST_F(MidiReader, TrackNotPrintedCollectsNoNotes) {
  MidiTrackWriter first;
  first.note_on(0, 1, 60, 100).note_off(10, 1, 60).end_of_track();
  MidiTrackWriter second;
  second.name(0, "Drums").note_on(0, 10, 36, 100).bend(5, 10, 0).note_off(10, 10, 36).time_signature(0, 3, 2);
  second.end_of_track();
  write_file(path, midi_file(1, 480, {first, second}));
  read_midifile(0);
  MIDI_GetTrack(1)->DanNo = -1;
  read_midifile(1);
  EXPECT_EQ(MIDI_GetTrack(1)->NoteList, nullptr);
  EXPECT_EQ(MIDI_GetTrack(1)->NoteCount, 0);
  EXPECT_STREQ(MIDI_GetTrack(1)->Name1, "Drums");
  EXPECT_EQ(MIDI_GetRhythmCount(), 1);
}

TEST_F(MidiReader, Format2EndsTheRun) {
  MidiTrackWriter track;
  track.end_of_track();
  EXPECT_EQ(run_ending(midi_file(2, 480, {track, track})), "This standard MIDI file is NOT format1 BUT format2.\n");
}

// The notes of a track as "time:length:channel:pitch" in list order.
std::string notes_text(const Track* track) {
  std::string text;
  for (const Note* n = track->NoteList; n != nullptr; n = n->Next) {
    if (!text.empty()) text += " ";
    text += std::to_string(n->Time) + ":" + std::to_string(n->Length) + ":" + std::to_string(n->Channel) + ":" +
            std::to_string(n->Pitch);
  }
  return text;
}

TEST_F(MidiReader, Format0IsSplitByChannel) {
  MidiTrackWriter single(true);  // running status where the writer can use it
  single.name(0, "Song title").tempo(0, 500000).time_signature(0, 3, 2);
  single.channel_event(0, 0xC0, {24});                   // channel 1: nylon guitar
  single.meta(0, 0x20, std::string(1, '\x02')).name(0, "Lead").meta(0, 0x04, "Oboe");  // channel 3's names
  single.channel_event(0, 0xB4, {7, 100});              // channel 5: a controller, no note
  single.note_on(0, 1, 60, 100).note_on(0, 10, 36, 90).note_on(120, 3, 72, 80);
  single.sysex(0, 0xF0, std::string("\x7E\x7F\x09\x01\xF7", 5));
  single.note_off(120, 1, 60).note_off(0, 10, 36).note_on(0, 1, 60, 0);  // a second note-off changes nothing
  single.key_signature(0, -2, 0).note_off(240, 3, 72).end_of_track(480);
  read_all(midi_file(0, 480, {single}));
  Song* song = gSystem->Song;
  EXPECT_EQ(song->Format, 0);
  ASSERT_EQ(MIDI_GetTrackCount(), 4);  // the conductor, then channels 1, 3 and 10
  const Track* conductor = MIDI_GetTrack(0);
  EXPECT_EQ(conductor->NoteList, nullptr);
  EXPECT_STREQ(conductor->Name1, "Song title");
  EXPECT_EQ(conductor->DanNo, -1);
  EXPECT_EQ(song->Tempo, 120);
  ASSERT_EQ(MIDI_GetRhythmCount(), 1);
  EXPECT_EQ(MIDI_GetRhythm(0)->Numerator, 3);
  ASSERT_EQ(song->KeyCount, 1);
  EXPECT_EQ(MIDI_GetKey(0)->Time, 240);
  EXPECT_EQ(MIDI_GetKey(0)->Flats, 2);
  struct Want {
    const char* name1;
    const char* name2;
    const char* notes;
    int8_t staff;
  };
  // A name longer than 16 bytes is cut at a blank into the two names; the
  // first name given for a channel names it; channel 10 is the drums.
  const Want want[] = {
      {"Acoustic Guitar", "(nylon)", "0:240:1:60", 0},
      {"Lead", "", "120:360:3:72", 1},
      {"Drums", "", "0:240:10:36", 2},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Track* track = MIDI_GetTrack(int16_t(i + 1));
    EXPECT_STREQ(track->Name1, want[i].name1);
    EXPECT_STREQ(track->Name2, want[i].name2);
    EXPECT_EQ(notes_text(track), want[i].notes);
    EXPECT_EQ(track->DanNo, want[i].staff);
  }
}

TEST_F(MidiReader, Format0ChannelsWithoutProgramTakeThePiano) {
  MidiTrackWriter single;
  single.note_on(0, 2, 64, 100).note_off(480, 2, 64).end_of_track();
  read_all(midi_file(0, 480, {single}));
  ASSERT_EQ(MIDI_GetTrackCount(), 2);
  EXPECT_STREQ(MIDI_GetTrack(1)->Name1, "Acoustic Grand");
  EXPECT_STREQ(MIDI_GetTrack(1)->Name2, "Piano");
  EXPECT_EQ(notes_text(MIDI_GetTrack(1)), "0:480:2:64");
}

TEST_F(MidiReader, Format0WithoutNotesHasOnlyItsConductor) {
  MidiTrackWriter single;
  single.tempo(0, 600000).channel_event(0, 0xC3, {5}).end_of_track(960);
  read_all(midi_file(0, 480, {single}));
  EXPECT_EQ(MIDI_GetTrackCount(), 1);
  EXPECT_EQ(gSystem->Song->Tempo, 100);
}

TEST(GeneralMidi, ProgramNamesByNumber) {
  EXPECT_STREQ(GeneralMidiPrograms[0], "Acoustic Grand Piano");
  EXPECT_STREQ(GeneralMidiPrograms[24], "Acoustic Guitar (nylon)");
  EXPECT_STREQ(GeneralMidiPrograms[40], "Violin");
  EXPECT_STREQ(GeneralMidiPrograms[73], "Flute");
  EXPECT_STREQ(GeneralMidiPrograms[127], "Gunshot");
}

TEST_F(MidiReader, HeaderFaultsEndTheRun) {
  MidiTrackWriter track;
  track.end_of_track();
  struct Row {
    std::string bytes;
    std::string message;
  };
  const std::string not_standard = "This is NOT standard MIDI file.\n";
  const std::string division = "This standard MIDI file has an unsupported time division.\n";
  const Row rows[] = {
      {"RIFF" + midi_be32(6) + std::string(6, '\0') + track.chunk(), not_standard},
      {midi_chunk("MThd", midi_be16(1) + midi_be16(1)) + track.chunk(), not_standard},
      {"MThd" + midi_be32(6) + midi_be16(1), not_standard},
      {midi_header(1, 0, 480), not_standard},
      {midi_header(1, 1, 0xE728) + track.chunk(), division},
      {midi_header(1, 1, 23) + track.chunk(), division},
      {midi_header(1, 1, 8192) + track.chunk(), division},
      {midi_header(1, 1, 0) + track.chunk(), division},
      {"", "Not found MIDI File.\n"},
      {"MTh", "Not found MIDI File.\n"},
      {midi_header(1, 3, 480) + track.chunk() + track.chunk(), "Not found MIDI File.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    fresh_model();
    EXPECT_EQ(run_ending(row.bytes), row.message);
  }
}

// The end of a run that fails to find its MIDI file: message and status.
RunEnded run_end_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const RunEnded& end) {
    return end;
  }
  ADD_FAILURE() << "the run did not end through qexit";
  return {};
}

TEST_F(MidiReader, MissingFileEndsTheRun) {
  RunEnded end = run_end_of([] { read_midifile(0); });
  EXPECT_EQ(end.message, "Not found MIDI File.\n");
  EXPECT_EQ(end.status, 1);
}

TEST_F(MidiReader, FileNamesAsPeopleWriteThem) {
  struct Row {
    const char* on_disk;
    const char* given;
  };
  const Row rows[] = {
      {"tune.midi", "tune.midi"},  // another extension is kept
      {"TUNE.MIDI", "tune.midi"},  // in any letter case
      {"Piece.MID", "piece.mid"},
      {"plain.mid", "plain"},      // no extension: ".mid" is added
  };
  MidiTrackWriter track;
  track.note_on(0, 1, 60, 100).note_off(10, 1, 60).end_of_track();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    fresh_model();
    std::string on_disk = dir + "/" + row.on_disk;
    write_file(on_disk, midi_file(1, 96, {track}));
    std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s/%s", dir.c_str(), row.given);
    read_midifile(0);
    EXPECT_EQ(std::string(gSystem->MidiFileName), on_disk);
    EXPECT_EQ(gSystem->Song->Division, 96);
    EXPECT_EQ(MIDI_GetTrack(0)->NoteCount, 1);
    std::remove(on_disk.c_str());
  }
}

TEST_F(MidiReader, OnlyARegularFileIsRead) {
  std::string folder = dir + "/folder.mid";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  for (const std::string& name : {folder, dir, std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    fresh_model();
    std::snprintf(gSystem->MidiFileName, PATH_CAPACITY, "%s", name.c_str());
    RunEnded end = run_end_of([] { read_midifile(0); });
    EXPECT_EQ(end.message, "Not found MIDI File.\n");
    EXPECT_EQ(end.status, 1);
  }
  rmdir(folder.c_str());
}

TEST_F(MidiReader, ExtensionIsFoundInAnyLetterCase) {
  std::string upper = dir + "/SONG.MID";
  MidiTrackWriter track;
  track.note_on(0, 1, 60, 100).note_off(10, 1, 60).end_of_track();
  write_file(upper, midi_file(1, 96, {track}));
  std::strcpy(gSystem->MidiFileName, (dir + "/SONG.mid").c_str());
  read_midifile(0);
  EXPECT_EQ(gSystem->Song->Division, 96);
  EXPECT_EQ(MIDI_GetTrack(0)->NoteCount, 1);
  std::remove(upper.c_str());
}

TEST_F(MidiReader, LimitDivisionsAreRead) {
  for (uint16_t division : {24, 8191}) {
    fresh_model();
    MidiTrackWriter track;
    track.end_of_track();
    read_all(midi_file(1, division, {track}));
    EXPECT_EQ(gSystem->Song->Division, division);
  }
}

TEST_F(MidiReader, LongerHeaderIsReadFromItsFirstSixBytes) {
  MidiTrackWriter track;
  track.note_on(0, 1, 60, 100).note_off(10, 1, 60).end_of_track();
  std::string header = midi_chunk("MThd", midi_be16(1) + midi_be16(1) + midi_be16(240) + "extra");
  read_all(header + track.chunk());
  EXPECT_EQ(gSystem->Song->Division, 240);
  EXPECT_EQ(MIDI_GetTrack(0)->NoteCount, 1);
}

TEST_F(MidiReader, ForeignChunkLeavesTheTrackEmpty) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_off(10, 1, 60).end_of_track();
  read_all(midi_header(1, 2, 480) + midi_chunk("XTRA", music.body()) + music.chunk());
  EXPECT_EQ(MIDI_GetTrack(0)->NoteList, nullptr);
  EXPECT_TRUE(MIDI_GetTrack(0)->TrackFlags & TRACK_NO_RESTS);
  EXPECT_EQ(MIDI_GetTrack(0)->DanNo, -1);
  EXPECT_EQ(MIDI_GetTrack(1)->NoteCount, 1);
}

TEST_F(MidiReader, ChunkLargerThanTheBufferIsReadWhole) {
  MidiTrackWriter music;
  music.sysex(0, 0xF0, std::string(100000, '\x11') + "\xF7");
  music.note_on(0, 1, 60, 100).note_off(480, 1, 60).end_of_track();
  MidiTrackWriter second;
  second.note_on(0, 1, 70, 100).note_off(10, 1, 70).end_of_track();
  read_tracks({music, second});
  ASSERT_EQ(MIDI_GetTrack(0)->NoteCount, 1);
  EXPECT_EQ(note(0, 0)->Length, 480);
  EXPECT_EQ(note(1, 0)->Pitch, 70);
}

TEST_F(MidiReader, TruncatedChunkIsParsedAsFarAsTheFileGoes) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_off(480, 1, 60).note_on(0, 1, 62, 100).note_off(480, 1, 62);
  music.note_on(0, 1, 64, 100);
  std::string body = music.body() + "\x00\x80";  // the last message is cut off
  read_all(midi_header(1, 1, 480) + midi_chunk_with_length("MTrk", 5000, body));
  Track* track = MIDI_GetTrack(0);
  ASSERT_EQ(track->NoteCount, 3);
  EXPECT_EQ(note(0, 1)->Length, 480);
  EXPECT_EQ(note(0, 2)->Length, 0);
}

TEST_F(MidiReader, FileEndingInsideTheFirstTrackEndsAtTheNextRead) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_off(480, 1, 60).end_of_track();
  std::string file = midi_header(1, 2, 480) + music.chunk();
  write_file(path, file.substr(0, file.size() - 4));
  read_midifile(0);
  EXPECT_EQ(MIDI_GetTrack(0)->NoteCount, 1);
  EXPECT_EQ(expect_qexit([] { read_midifile(1); }), "Not found MIDI File.\n");
}

TEST_F(MidiReader, ChunkLengthShorterThanTheEventsStopsAtTheLength) {
  MidiTrackWriter music;
  music.note_on(0, 1, 60, 100).note_off(480, 1, 60).note_on(0, 1, 62, 100).note_off(480, 1, 62).end_of_track();
  std::string chunk = midi_chunk_with_length("MTrk", 9, music.body());
  MidiTrackWriter second;
  second.note_on(0, 1, 70, 100).end_of_track();
  // The second track chunk begins where the first one's length says it ends:
  // inside the first one's events, so it is not an "MTrk" chunk.
  read_all(midi_header(1, 2, 480) + chunk + second.chunk());
  EXPECT_EQ(MIDI_GetTrack(0)->NoteCount, 1);
  EXPECT_EQ(note(0, 0)->Length, 480);
  EXPECT_EQ(MIDI_GetTrack(1)->NoteList, nullptr);
}

TEST_F(MidiReader, StrayBytesAreSkippedOrEndTheTrack) {
  MidiTrackWriter music;
  music.raw(std::string("\x00\x3C", 2));  // a data byte with no status in force
  music.note_on(0, 1, 60, 100).meta(0, 0x06, "mark");
  music.raw(std::string("\x00\x40", 2));  // after a meta event there is no running status
  music.note_off(480, 1, 60);
  music.raw(std::string("\x00\xF3\x01", 3));  // a system message: the rest is not parsed
  music.note_on(0, 1, 64, 100).end_of_track();
  read_tracks({music});
  Track* track = MIDI_GetTrack(0);
  ASSERT_EQ(track->NoteCount, 1);
  EXPECT_EQ(note(0, 0)->Pitch, 60);
  EXPECT_EQ(note(0, 0)->Length, 480);
}

TEST_F(MidiReader, UnknownMetaEventIsShownAndSkipped) {
  MidiTrackWriter music;
  music.meta(0, 0x7F, std::string("\x01\x02\x03", 3)).note_on(0, 1, 60, 100).note_off(10, 1, 60).end_of_track();
  read_tracks({music});
  EXPECT_EQ(captured_output, "unexpected data found : ff 7f 3 1 2 3 0 90 3c 64 a 80 3c 40 0 ff 2f 0 ");
  EXPECT_EQ(MIDI_GetTrack(0)->NoteCount, 1);
  captured_output.clear();

  MidiTrackWriter long_one;
  long_one.meta(0, 0x21, std::string(30, 'a')).end_of_track();
  fresh_model();
  read_tracks({long_one});
  std::string expected = "unexpected data found : ff 21 1e";
  for (int i = 0; i < 17; ++i) expected += " 61";
  EXPECT_EQ(captured_output, expected + " ");
}

TEST_F(MidiReader, GarbageNeverReadsOutsideTheChunk) {
  uint32_t seed = 12345;
  auto next_byte = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return char((seed >> 16) & 0xFF);
  };
  for (int round = 0; round < 400; ++round) {
    fresh_model();
    std::string body;
    int size = 1 + round * 5;
    for (int i = 0; i < size; ++i) body += next_byte();
    std::string bytes = midi_header(1, 2, 480) + midi_chunk("MTrk", body) + midi_chunk("MTrk", body.substr(size / 2));
    try {
      read_all(bytes);
    } catch (const RunEnded& end) {
      ADD_FAILURE() << "round " << round << " ended: " << end.message;
    }
  }
}

TEST(MidiCursor, ReadsBoundedIntegers) {
  const uint8_t bytes[] = {0x81, 0x80, 0x00, 0x7F, 0x12, 0x34, 0x56, 0xFF};
  ChunkCursor cursor{bytes, bytes + sizeof bytes};
  EXPECT_EQ(ReadIntMidi(&cursor), 0x4000u);
  EXPECT_EQ(ReadIntMidi(&cursor), 0x7Fu);
  EXPECT_EQ(ReadInt68(&cursor, 3), 0x123456u);
  // Past the end only the bytes that are there are read.
  EXPECT_EQ(ReadInt68(&cursor, 4), 0xFFu);
  EXPECT_EQ(cursor.next, cursor.end);
  EXPECT_EQ(ReadIntMidi(&cursor), 0u);
  const uint8_t open[] = {0xFF, 0xFF};
  ChunkCursor unfinished{open, open + 2};
  EXPECT_EQ(ReadIntMidi(&unfinished), 0x3FFFu);
  EXPECT_EQ(unfinished.next, unfinished.end);
}

}  // namespace
