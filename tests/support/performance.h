// Written pieces for the accuracy harness and their performance: a note list
// (times and lengths in quarter notes, pitches with their written spelling)
// is read into a Piece, played into a Standard MIDI File with the timing of
// a player (onset jitter, shortened releases, swing, rolled chords), and the
// --dump of a conversion is scored against it note by note.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct WrittenNote {
  int track;        // 1 for the first music track
  int32_t time;     // written onset in ticks
  int32_t length;   // written length in ticks
  int pitch;        // MIDI key
  char letter;      // written letter 'A'..'G'
  bool rolled;      // struck as part of a rolled chord
};

struct Piece {
  std::string name;
  int division = 480;
  int tempo = 100;  // quarter notes per minute
  int numerator = 4;
  int denominator = 4;
  int sharps = 0;   // key signature: sharps above 0, flats below
  bool minor = false;
  // How it is played.
  int jitter = 0;          // onsets move by up to this many ticks either way
  double release = 0.9;    // a note sounds this part of its written length
  double swing = 0.5;      // where an off-beat eighth is played within the quarter
  int roll = 0;            // ticks between the notes of a rolled chord
  uint32_t seed = 1;
  std::vector<WrittenNote> notes;
};

// Reads a note list. Lines: "division N", "tempo N", "time N D",
// "key SHARPS major|minor", "play jitter=N release=F swing=F roll=N seed=N",
// "track N", and notes "START LENGTH PITCH... [roll]" with START and LENGTH
// in quarter notes ("3", "1/2", "2+1/3", "0.75") and pitches such as C#4 or
// Bb2 (C4 is key 60). '#' at a line's start or after a blank starts a comment. Throws std::runtime_error on a
// line it cannot read.
Piece parse_piece(const std::string& name, const std::string& text);
// The performance as a format 1 file: a conductor track, then one track per
// piece track on the channel of its number.
std::string perform_piece(const Piece& piece);

struct Score {
  int written = 0;   // notes of the piece
  int found = 0;     // notes in the dump (tied parts joined, rests left out)
  int matched = 0;   // same onset and pitch
  int spelled = 0;   // of the matched, written with the piece's letter
  int timed = 0;     // of the matched, with the piece's written length
  double f1() const;
  double spelling() const;
  double duration() const;
  Score& operator+=(const Score& other);
};

// Scores a --dump file against the piece.
Score score_dump(const Piece& piece, const std::string& dump);
