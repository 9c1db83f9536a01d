/*
 * Reads a note list into a Piece, plays it into a MIDI file with a player's inexact timing, and
 * scores the dump of a conversion against the piece. parse_piece turns quarter notes into ticks
 * and sorts the notes; perform_piece walks them in that order, drawing its variations from a
 * seeded generator, so a piece gives the same file each time. score_dump reads the dump through
 * read_found and pairs its notes with the written ones by exact onset and pitch. Jitter, swing and
 * roll change only the performance, never the times scored against.
 */
#include "support/performance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "support/midi_writer.h"

namespace {

[[noreturn]] void bad_line(const std::string& name, int number, const std::string& why) {
  throw std::runtime_error(name + ":" + std::to_string(number) + ": " + why);
}

// "3", "1/2", "2+1/3" or "0.75" quarter notes, in ticks.
bool parse_quarters(const std::string& word, int division, int32_t* ticks) {
  // With a division of 480, "2+1/3" adds 2 and 0.3333 and gives 1120 ticks. The ticks are stored
  // only on success.
  double value = 0;
  std::string rest = word;
  size_t plus = rest.find('+');
  if (plus != std::string::npos) {
    value = std::atof(rest.substr(0, plus).c_str());
    rest = rest.substr(plus + 1);
  }
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    double denominator = std::atof(rest.substr(slash + 1).c_str());
    if (denominator == 0) return false;
    value += std::atof(rest.substr(0, slash).c_str()) / denominator;
  } else {
    value += std::atof(rest.c_str());
  }
  // atof stops quietly at what it cannot read, so the characters are checked here; signs,
  // exponents and letters are refused.
  if (word.empty() || word.find_first_not_of("0123456789./+") != std::string::npos) return false;
  *ticks = int32_t(std::lround(value * division));
  return true;
}

// "C#4", "Bb2", "E5": key and written letter.
bool parse_pitch(const std::string& word, int* pitch, char* letter) {
  // Semitones above C, indexed by the letter's distance from A.
  constexpr int natural[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (word.size() < 2 || word[0] < 'A' || word[0] > 'G') return false;
  *letter = word[0];
  int key = natural[word[0] - 'A'];
  size_t i = 1;
  // Accidentals add up and may cross the octave: "C#4" is 0 + 1 + 60 = 61, and "B#3" is 11 + 1 +
  // 48 = 60 while its letter stays B.
  for (; i < word.size() && (word[i] == '#' || word[i] == 'b'); ++i) key += word[i] == '#' ? 1 : -1;
  if (i >= word.size()) return false;
  int octave = std::atoi(word.c_str() + i);
  if (word.find_first_not_of("-0123456789", i) != std::string::npos) return false;
  *pitch = key + (octave + 1) * 12;
  // The outputs are already written by now, so they mean something only when the result is true.
  return *pitch >= 0 && *pitch <= 127;
}

void parse_play(const std::string& word, Piece* piece, const std::string& name, int number) {
  size_t equals = word.find('=');
  if (equals == std::string::npos) bad_line(name, number, "expected name=value: " + word);
  std::string key = word.substr(0, equals);
  // Each value is read as a double; the settings held as integers then drop the fraction.
  double value = std::atof(word.c_str() + equals + 1);
  if (key == "jitter") piece->jitter = int(value);
  else if (key == "release") piece->release = value;
  else if (key == "swing") piece->swing = value;
  else if (key == "roll") piece->roll = int(value);
  else if (key == "seed") piece->seed = uint32_t(value);
  else bad_line(name, number, "unknown play setting " + key);
}

// A small deterministic generator, the same on every machine.
struct Dice {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped.
    return state >> 8;
  }
  // Uniform in -range .. range.
  int within(int range) { return range <= 0 ? 0 : int(next() % uint32_t(2 * range + 1)) - range; }
};

// Where a written tick is played: with swing, the second half of each quarter
// starts late and the first half stretches to it.
double swung(const Piece& piece, int32_t tick) {
  const int32_t quarter = piece.division;
  const int32_t beat = tick / quarter * quarter;
  const double within = double(tick - beat) / quarter;
  // With swing 0.62 and 480 ticks per quarter, tick 120 moves to 148.8 and tick 240 to 297.6.
  // Ticks on a quarter stay in place, and swing 0.5 changes nothing.
  const double played = within < 0.5 ? within * 2 * piece.swing : piece.swing + (within - 0.5) * 2 * (1 - piece.swing);
  return beat + played * quarter;
}

struct Event {
  int32_t tick;
  int order;  // note-offs before note-ons at one tick
  int channel, key, velocity;
};

}  // namespace

Piece parse_piece(const std::string& name, const std::string& text) {
  Piece piece;
  piece.name = name;
  // Notes that come before any track line belong to track 1.
  int track = 1;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // A comment starts with '#' at the line's start or after a blank (C#4 is a pitch).
    for (size_t hash = line.find('#'); hash != std::string::npos; hash = line.find('#', hash + 1))
      if (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t') {
        line.resize(hash);
        break;
      }
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    // Note times become ticks as their lines are read, so a division line affects only the notes
    // after it.
    if (w[0] == "division" && w.size() == 2) piece.division = std::atoi(w[1].c_str());
    else if (w[0] == "tempo" && w.size() == 2) piece.tempo = std::atoi(w[1].c_str());
    else if (w[0] == "time" && w.size() == 3) {
      piece.numerator = std::atoi(w[1].c_str());
      piece.denominator = std::atoi(w[2].c_str());
    } else if (w[0] == "key" && w.size() == 3) {
      piece.sharps = std::atoi(w[1].c_str());
      piece.minor = w[2] == "minor";
    } else if (w[0] == "play") {
      for (size_t i = 1; i < w.size(); ++i) parse_play(w[i], &piece, name, number);
    } else if (w[0] == "track" && w.size() == 2) {
      track = std::atoi(w[1].c_str());
      // The number also serves as the MIDI channel in perform_piece.
      if (track < 1 || track > 15) bad_line(name, number, "track out of range");
    } else {
      int32_t start = 0, length = 0;
      // A setting with the wrong number of words also lands here and is reported as unreadable.
      // The size test comes first because it guards w[1].
      if (w.size() < 3 || !parse_quarters(w[0], piece.division, &start) || !parse_quarters(w[1], piece.division, &length))
        bad_line(name, number, "cannot read: " + line);
      bool rolled = w.back() == "roll";
      for (size_t i = 2; i < w.size() - (rolled ? 1 : 0); ++i) {
        // Each pitch of a chord becomes its own note with the same start and length.
        WrittenNote note{track, start, length, 0, 'C', rolled};
        if (!parse_pitch(w[i], &note.pitch, &note.letter)) bad_line(name, number, "bad pitch " + w[i]);
        piece.notes.push_back(note);
      }
    }
  }
  // perform_piece relies on this order: a rolled chord is struck from its lowest pitch up, and the
  // random draws follow the sorted notes instead of the order of the lines.
  std::stable_sort(piece.notes.begin(), piece.notes.end(), [](const WrittenNote& a, const WrittenNote& b) {
    return std::tie(a.track, a.time, a.pitch) < std::tie(b.track, b.time, b.pitch);
  });
  return piece;
}

std::string perform_piece(const Piece& piece) {
  MidiTrackWriter conductor;
  // Finds the power of two for the time signature event: a denominator of 8 gives 3.
  int exponent = 0;
  while ((1 << exponent) < piece.denominator) ++exponent;
  // Converts quarters per minute to microseconds per quarter: tempo 100 gives 600000.
  conductor.tempo(0, uint32_t(60000000 / piece.tempo))
      .time_signature(0, piece.numerator, exponent)
      .key_signature(0, piece.sharps, piece.minor ? 1 : 0)
      .end_of_track();
  std::vector<MidiTrackWriter> tracks{conductor};
  std::map<int, std::vector<Event>> events;
  Dice dice{piece.seed * 2654435761u + 12345u};
  std::map<std::pair<int, int32_t>, int> rolled_so_far;  // notes already struck of each rolled chord
  for (const WrittenNote& note : piece.notes) {
    double start = swung(piece, note.time) + dice.within(piece.jitter);
    // The count is read before it is raised, so with roll 20 the notes of a chord start 0, 20, 40
    // ticks late.
    if (note.rolled) start += piece.roll * rolled_so_far[{note.track, note.time}]++;
    double end = swung(piece, note.time + note.length);
    // The length is measured between the swung positions, without the onset's jitter or roll. An
    // unswung quarter of 480 ticks with release 0.9 sounds for 432, give or take half the jitter.
    double sounding = (end - swung(piece, note.time)) * piece.release + dice.within(piece.jitter / 2);
    // Jitter may pull a note at the start below zero, which a delta time cannot express.
    int32_t on = std::max<int32_t>(0, int32_t(std::lround(start)));
    // Keeps at least one tick between on and off, however short the note or large the jitter.
    int32_t off = std::max<int32_t>(on + 1, int32_t(std::lround(start + sounding)));
    int velocity = 72 + dice.within(12);
    events[note.track].push_back({on, 1, note.track, note.pitch, velocity});
    events[note.track].push_back({off, 0, note.track, note.pitch, 0});
  }
  int last = events.empty() ? 0 : events.rbegin()->first;
  // Runs over every number up to the highest, so a track without notes still gets a chunk and the
  // later ones keep their positions.
  for (int track = 1; track <= last; ++track) {
    std::vector<Event>& list = events[track];
    // A key repeated at the same tick must be released before it is struck again, or the note-off
    // would end the new note.
    std::stable_sort(list.begin(), list.end(),
                     [](const Event& a, const Event& b) { return std::tie(a.tick, a.order) < std::tie(b.tick, b.order); });
    MidiTrackWriter writer;
    writer.name(0, "Track " + std::to_string(track));
    int32_t now = 0;
    for (const Event& e : list) {
      // Never negative, because the list is sorted and its first tick is at least 0.
      uint32_t delta = uint32_t(e.tick - now);
      now = e.tick;
      if (e.order == 1) writer.note_on(delta, e.channel, e.key, e.velocity);
      else writer.note_off(delta, e.channel, e.key);
    }
    writer.end_of_track();
    tracks.push_back(writer);
  }
  return midi_file(1, uint16_t(piece.division), tracks);
}

namespace {

// The written letter of a dumped note from its pitch and staff step (the step
// is 12 higher on an F-clef staff); '?' when no spelling of the pitch fits.
char letter_of(int pitch, int step) {
  constexpr int degree[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
  constexpr char letters[] = "CDEFGAB";
  for (int clef : {0, 12})
    for (int written : {pitch, pitch - 1, pitch + 1}) {
      // Tries the pitch as a natural, then as a sharp of the note below, then as a flat of the
      // note above. Black keys have no degree, and pitch 0 has nothing below it.
      if (written < 0 || degree[written % 12] < 0) continue;
      // Step 0 is middle C: pitch 61 at step 0 is a C sharp, and at step 1 a D flat.
      if (degree[written % 12] + written / 12 * 7 - 35 + clef == step) return letters[degree[written % 12]];
    }
  return '?';
}

struct Found {
  int track;
  int32_t time, end, length;
  int pitch;
  char letter;
};

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  // Empty cells between tabs are kept, but an empty cell at the very end of the line is not.
  for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
  return cells;
}

// The notes of a dump: rests left out, tied parts (a linked part of the same
// pitch starting where the last part of that pitch ended) joined, grace notes
// at the tick after theirs with no length.
std::vector<Found> read_found(const std::string& dump) {
  std::istringstream lines(dump);
  std::string line;
  std::map<std::string, size_t> column;
  std::vector<Found> found;
  std::map<std::pair<int, int>, size_t> last_of;  // (track, pitch) -> index in found
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells = cells_of(line);
    if (column.empty()) {
      // The first line that is neither empty nor a comment names the columns, so their order is
      // free; a missing one makes at() throw.
      for (size_t i = 0; i < cells.size(); ++i) column[cells[i]] = i;
      continue;
    }
    auto get = [&](const char* name) { return std::stol(cells.at(column.at(name)), nullptr, 10); };
    const long flags = std::stol(cells.at(column.at("flags")), nullptr, 16);
    if ((flags & 0x8000) != 0) continue;
    const int track = int(get("track"));
    const int pitch = int(get("pitch"));
    const int32_t time = int32_t(get("time"));
    const int32_t sounding = int32_t(get("sounding"));
    const bool grace = cells.at(column.at("value")) == "grace";
    auto last = last_of.find({track, pitch});
    if (get("link") != 0 && last != last_of.end() && found[last->second].end == time) {
      // Moving the end forward lets a third tied part join the same note.
      found[last->second].end += sounding;
      found[last->second].length += sounding;
      continue;
    }
    Found note{track, grace ? time + 1 : time, 0, grace ? 0 : sounding, pitch, letter_of(pitch, int(get("step")))};
    note.end = note.time + note.length;
    // An index is kept instead of a pointer because found may reallocate as it grows.
    last_of[{track, pitch}] = found.size();
    found.push_back(note);
  }
  return found;
}

// With nothing to judge the ratio is 1, so an empty case does not count as an error.
double ratio(int part, int whole) { return whole == 0 ? 1.0 : double(part) / whole; }

}  // namespace

// Missed and surplus notes both lower it: 10 written, 8 found and 7 matched give 14/18, about
// 0.78.
double Score::f1() const { return written + found == 0 ? 1.0 : 2.0 * matched / (written + found); }
double Score::spelling() const { return ratio(spelled, matched); }
double Score::duration() const { return ratio(timed, matched); }

// Adds counts, not ratios, so in a total over several pieces each piece weighs by its number of
// notes.
Score& Score::operator+=(const Score& other) {
  written += other.written;
  found += other.found;
  matched += other.matched;
  spelled += other.spelled;
  timed += other.timed;
  return *this;
}

Score score_dump(const Piece& piece, const std::string& dump) {
  std::vector<Found> found = read_found(dump);
  Score score;
  score.written = int(piece.notes.size());
  score.found = int(found.size());
  // Each written note takes the first unused found note of its onset and pitch
  // (on any staff or voice).
  std::multimap<std::pair<int32_t, int>, size_t> by_onset;
  for (size_t i = 0; i < found.size(); ++i) by_onset.insert({{found[i].time, found[i].pitch}, i});
  for (const WrittenNote& note : piece.notes) {
    auto it = by_onset.find({note.time, note.pitch});
    if (it == by_onset.end()) continue;
    const Found& match = found[it->second];
    // A found note can be used only once, so a pitch written twice at one onset needs two notes in
    // the dump.
    by_onset.erase(it);
    ++score.matched;
    if (match.letter == note.letter) ++score.spelled;
    if (match.length == note.length) ++score.timed;
  }
  return score;
}
